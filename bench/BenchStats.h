#pragma once

// Median, 95th percentile and maximum of a list of timings (milliseconds).

#include <QList>

#include <algorithm>

namespace bench {

struct Stats
{
    double median = 0, p95 = 0, max = 0;
};

inline Stats stats(QList<double> v)
{
    std::sort(v.begin(), v.end());
    Stats s;
    if (v.isEmpty())
        return s;
    s.median = v[v.size() / 2];
    s.p95 = v[std::min<qsizetype>(v.size() - 1, qsizetype(v.size() * 0.95))];
    s.max = v.last();
    return s;
}

} // namespace bench
