/*
 * Lists the project views and gives each its title, looked up through L() on every call instead of
 * being stored.
 */
#include "window/AuthoringMode.h"

#include "foundation/Localization.h"

using namespace foundation;

namespace window {

namespace authoringMode {

const QList<AuthoringMode> &allCases()
{
    // Keep this in the enum's order, so that a position in the list equals the mode's value.
    static const QList<AuthoringMode> all{AuthoringMode::Table, AuthoringMode::Board, AuthoringMode::Schedule,
                                          AuthoringMode::CallSheet, AuthoringMode::IdeaBoard};
    return all;
}

QString title(AuthoringMode mode)
{
    switch (mode) {
    case AuthoringMode::Table: return L("表格");
    case AuthoringMode::Board: return L("分镜板");
    case AuthoringMode::Schedule: return L("拍摄计划");
    case AuthoringMode::CallSheet: return L("通告单");
    case AuthoringMode::IdeaBoard: return L("灵感板");
    }
    // Reached only by a value outside the enum.
    return {};
}

} // namespace authoringMode

} // namespace window
