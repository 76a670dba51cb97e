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

namespace {

// As scripts/run does for the application, tests against the fixture build
// their web links to its stand-in pages: KORVANA_WEB_URL becomes the
// fixture's "web" origin before main() runs (unless the run names one).
void pointWebLinksAtFixture()
{
    if (qEnvironmentVariableIsSet("KORVANA_WEB_URL"))
        return;
    const QString web = backendFixture().value(QLatin1String("web")).toString();
    if (!web.isEmpty())
        qputenv("KORVANA_WEB_URL", web.toUtf8());
}
Q_CONSTRUCTOR_FUNCTION(pointWebLinksAtFixture)

} // namespace

} // namespace testsupport
