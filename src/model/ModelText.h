#pragma once

// Small text helpers shared by the models.

#include <QString>

namespace modeltext {

// White space and line breaks removed at both ends (Unicode separators,
// U+0009..U+000D and U+0085), which is what QString::trimmed removes.
inline QString trimmed(const QString &s) { return s.trimmed(); }

// Only spaces (any Unicode space separator) and tabs removed at both ends;
// line breaks stay.
inline QString trimmedSpacesAndTabs(const QString &s)
{
    qsizetype b = 0, e = s.size();
    auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    while (b < e && blank(s.at(b)))
        ++b;
    while (e > b && blank(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

} // namespace modeltext
