#pragma once

// The contrast ratio of two colours as the accessibility guidelines define
// it (relative luminance, 1 to 21): text reads at 4.5 and more, large text
// and symbols at 3.

#include <QColor>

#include <algorithm>
#include <cmath>

namespace testsupport {

inline double relativeLuminance(const QColor &c)
{
    const auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

inline double contrastRatio(const QColor &a, const QColor &b)
{
    const double x = relativeLuminance(a), y = relativeLuminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace testsupport
