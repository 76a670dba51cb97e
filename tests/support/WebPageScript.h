#pragma once

// A script run in a web page from a test, waited for:
//
//   QCOMPARE(testsupport::evaluate(view.page(), "document.title").toString(), "…");
//
// For tests that link Qt WebEngine themselves (the support library does not).

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

namespace testsupport {

// The script's value; "<no answer>" when the page gives none in time.
inline QVariant evaluate(QWebEnginePage *page, const QString &script, int timeoutMs = 20000)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, timeoutMs))
        return QStringLiteral("<no answer>");
    return result;
}

} // namespace testsupport
