#pragma once

#include <QString>
#include <QJsonObject>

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

} // namespace testsupport
