// The notes card of the call sheet.

#include "shootdays/callsheet/widgets/CallSheetParts.h"

#include "foundation/Localization.h"
#include "model/TextLimits.h"
#include "shootdays/callsheet/widgets/CallSheetPartKit.h"
#include "ui/theme/DialogChrome.h"
#include "ui/controls/TextEditor.h"

#include <QVBoxLayout>

using foundation::L;

namespace shootdays::callsheet::parts {

// Builds the card once. The section title and the placeholder are registered as functions, so a
// language change rewords them in place without touching the text being edited.
NotesCard::NotesCard(CallSheetController *controller, QWidget *parent) : Card(parent), m_c(controller)
{
    setObjectName(QStringLiteral("notesCard"));
    QLabel *title = nullptr;
    const SectionLayout section =
        layOutSection(this, QMargins(18, 14, 18, 14), QStringLiteral("text.alignleft"), L("拍摄备注"), &title);
    followWording(title, [] { return L("拍摄备注"); });
    auto *body = new QWidget(this);
    auto *brow = new QVBoxLayout(body);
    brow->setContentsMargins(18, 16, 18, 16);
    m_editor = new ui::TextEditor(body);
    m_editor->setObjectName(QStringLiteral("notesEditor"));
    ui::followLanguage(m_editor, [editor = m_editor] { editor->setPlaceholder(L("当天的拍摄重点、注意事项、到场安排…")); });
    m_editor->setFontSpec(14, QFont::Medium);
    m_editor->setTextColor(ui::Palette::secondary);
    m_editor->setLineSpacing(4, false);
    m_editor->setMinHeight(120);
    // A write through this binding reaches the controller only while the active day is still the
    // one whose text was last read.
    m_editor->setTextBinding(activeDayText(controller, CallSheetController::Note));
    m_editor->setLengthLimit(model::textlimits::text);
    brow->addWidget(m_editor);
    section.column->addWidget(body);
}

void NotesCard::refresh()
{
    // Must run after the active day changes: the read through the binding also records the day
    // that later writes belong to, and writes for a different day are dropped.
    m_editor->refresh();
}

} // namespace shootdays::callsheet::parts
