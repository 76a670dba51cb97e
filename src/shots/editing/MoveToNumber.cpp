/*
 * Reads a typed shot number strictly and turns it into the place where the checked shots go,
 * matching by numeric value instead of text. The typed text is trimmed but the shots' own numbers
 * are not, so a shot numbered "05" answers to 5, while one with a space beside its digits matches
 * nothing.
 */
#include "shots/editing/MoveToNumber.h"

#include "foundation/Text.h"
#include "model/Shot.h"

namespace shots::editing {

std::optional<qint64> parseWholeNumber(const QString &input, bool trim)
{
    const QString text = trim ? foundation::text::trimWhitespace(input) : input;
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text.at(0) == u'+' || text.at(0) == u'-') {
        negative = text.at(0) == u'-';
        i = 1;
    }
    if (i >= text.size())
        return std::nullopt;
    // Accumulate negatively: the range is one larger on that side.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = int(c - u'0');
        // Tests before multiplying, so the step below cannot overflow. At -922337203685477580 a
        // digit 8 still fits and gives exactly the minimum; for a digit 9 the bound becomes
        // -922337203685477579 and the text is rejected.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<MoveTarget> moveTargetForNumber(const QString &text, const QList<model::Shot *> &ordered,
                                              const QSet<QUuid> &selection)
{
    const auto number = parseWholeNumber(text, true);
    if (!number || *number <= 0)
        return std::nullopt;
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        const auto own = parseWholeNumber(ordered.at(i)->shotNumber(), false);
        if (!own || *own != *number)
            continue;
        for (qsizetype j = i; j < ordered.size(); ++j) {
            if (!selection.contains(ordered.at(j)->remoteId()))
                return MoveTarget::before(ordered.at(j));
        }
        return MoveTarget::end();
    }
    // With 12 shots and no match, 40 means the end, while 7 gives no target.
    if (qint64(ordered.size()) < *number)
        return MoveTarget::end();
    return std::nullopt;
}

} // namespace shots::editing
