/*
 * Answers questions about option colours from one constant table, whose order decides the list of
 * names, the gray fallback and the rotation for new options.
 */
#include "ui/controls/SelectOptionColors.h"

#include "foundation/Localization.h"

using namespace foundation;

namespace ui {

namespace {

struct Entry
{
    const char *name;
    const char *label;
    double r, g, b;
};

// Gray first; then the rotation of new options in order.
constexpr Entry kColors[] = {
    {"gray", "灰", 0.56, 0.56, 0.58},  {"red", "红", 0.90, 0.28, 0.30},   {"orange", "橙", 0.97, 0.42, 0.08},
    {"yellow", "黄", 0.84, 0.63, 0.05}, {"green", "绿", 0.19, 0.64, 0.42}, {"blue", "蓝", 0.24, 0.51, 0.97},
    {"purple", "紫", 0.56, 0.31, 0.78}, {"pink", "粉", 0.84, 0.25, 0.62},
};

const Entry &entryFor(const QString &name)
{
    // Exact, case-sensitive match; everything else is gray.
    for (const Entry &e : kColors)
        if (name == QLatin1String(e.name))
            return e;
    return kColors[0];
}

} // namespace

const QStringList &selectOptionColorNames()
{
    // Built on the first call and kept, so the returned reference stays valid.
    static const QStringList names = [] {
        QStringList l;
        for (const Entry &e : kColors)
            l << QLatin1String(e.name);
        return l;
    }();
    return names;
}

QColor selectOptionColor(const QString &name)
{
    const Entry &e = entryFor(name);
    return QColor::fromRgbF(float(e.r), float(e.g), float(e.b), 1.0f);
}

QString selectOptionColorLabel(const QString &name)
{
    return L(entryFor(name).label);
}

QString newSelectOptionColor(int existingCount)
{
    // A negative count is taken as 0. The 7 is the number of entries after gray: 0 gives red, 6
    // gives pink, 7 gives red again.
    const int n = qMax(0, existingCount) % 7;
    return QLatin1String(kColors[1 + n].name);
}

} // namespace ui
