#pragma once

#include <QByteArray>
#include <QString>
#include <QJsonObject>

#include <optional>

namespace testsupport {

// Folder for pictures and other artefacts that tests write for inspection
// (KORVANA_TEST_OUTPUT, else a temporary folder). Created on demand.
QString outputDir();

// Connection facts of the local backend fixture, read from the JSON file the
// fixture writes (KORVANA_TEST_BACKEND): api, anon, service_key, web, ... An
// empty object when the test runs without the fixture. A test run with the
// fixture has KORVANA_WEB_URL set to its "web" origin before main() (the
// application's web links then lead to the fixture's stand-in pages).
QJsonObject backendFixture();

// Sets (or, given no value, unsets) an environment variable for its
// lifetime and puts the previous state back after.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *name, const std::optional<QByteArray> &value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_before(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_wasSet)
            qputenv(m_name, m_before);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    bool m_wasSet;
    QByteArray m_before;
};

} // namespace testsupport
