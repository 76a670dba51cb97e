#pragma once

// The machine's time zone, switched for a test:
//
//   ZoneHere here("America/Los_Angeles"); // local time is Los Angeles time
//   ZoneHere::set("Asia/Shanghai");       // ... now Shanghai's
//   // back to what it was when `here` goes

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace testsupport {

class ZoneHere
{
public:
    explicit ZoneHere(const QByteArray &zone) : m_before(qgetenv("TZ")), m_wasSet(qEnvironmentVariableIsSet("TZ"))
    {
        set(zone);
    }
    ~ZoneHere()
    {
        if (m_wasSet)
            set(m_before);
        else {
            qunsetenv("TZ");
            tzset();
        }
    }
    ZoneHere(const ZoneHere &) = delete;
    ZoneHere &operator=(const ZoneHere &) = delete;

    static void set(const QByteArray &zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private:
    QByteArray m_before;
    bool m_wasSet = false;
};

} // namespace testsupport
