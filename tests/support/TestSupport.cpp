#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace testsupport {

QString outputDir()
{
    QString dir = qEnvironmentVariable("KORVANA_TEST_OUTPUT");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/korvana-test-output");
    QDir().mkpath(dir);
    return dir;
}

QJsonObject backendFixture()
{
    const QString path = qEnvironmentVariable("KORVANA_TEST_BACKEND");
    if (path.isEmpty())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace testsupport
