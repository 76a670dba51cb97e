/*
 * Maps the five authoring modes to their menu order, translated titles and fixed raw strings, and
 * back again. Both lookups, by raw value and by index, run through allCases(), so the order of
 * that list is the index order.
 */
#include "workspace/AuthoringMode.h"

#include "foundation/Localization.h"

using namespace foundation;

namespace workspace {

namespace authoringMode {

const QList<AuthoringMode> &allCases()
{
    static const QList<AuthoringMode> all{AuthoringMode::Table, AuthoringMode::Board, AuthoringMode::Schedule,
                                          AuthoringMode::CallSheet, AuthoringMode::IdeaBoard};
    return all;
}

namespace {
const char *key(AuthoringMode mode)
{
    switch (mode) {
    case AuthoringMode::Table: return "表格";
    case AuthoringMode::Board: return "分镜板";
    case AuthoringMode::Schedule: return "拍摄计划";
    case AuthoringMode::CallSheet: return "通告单";
    case AuthoringMode::IdeaBoard: return "灵感板";
    }
    return "";
}
} // namespace

QString title(AuthoringMode mode)
{
    switch (mode) {
    case AuthoringMode::Table: return L("表格");
    case AuthoringMode::Board: return L("分镜板");
    case AuthoringMode::Schedule: return L("拍摄计划");
    case AuthoringMode::CallSheet: return L("通告单");
    case AuthoringMode::IdeaBoard: return L("灵感板");
    }
    return {};
}

QString rawValue(AuthoringMode mode)
{
    return QString::fromUtf8(key(mode));
}

std::optional<AuthoringMode> fromRawValue(const QString &raw)
{
    // Compares with the untranslated keys, so a title in another interface language finds no mode.
    for (AuthoringMode m : allCases())
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

std::optional<AuthoringMode> fromIndex(qint64 index)
{
    // The range is checked on the 64-bit value before it is narrowed to int, so a huge index gives
    // none instead of wrapping to a valid one.
    if (index < 0 || index >= allCases().size())
        return std::nullopt;
    return allCases().at(int(index));
}

} // namespace authoringMode

} // namespace workspace
