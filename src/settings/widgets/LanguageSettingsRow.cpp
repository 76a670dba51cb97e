/*
 * Builds one settings row around a language picker and rebuilds it whenever its wording may have
 * changed. The picker reads and writes the shared preferences through a binding, so a change of
 * selection only needs a repaint. A change of language, from the preferences or from Qt's
 * LanguageChange event, goes through scheduleRebuild(), which queues a fresh row for a later event
 * loop turn.
 */
#include "settings/widgets/LanguageSettingsRow.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"

#include <QEvent>
#include <QVBoxLayout>

using namespace ui;
using namespace foundation;

namespace settings {

QList<SettingsOption> LanguageSettingsRow::options()
{
    QList<SettingsOption> out;
    for (AppLanguage l : appLanguage::allCases()) {
        QString label;
        switch (l) {
        case AppLanguage::System: label = L("跟随系统"); break;
        case AppLanguage::Simplified: label = QStringLiteral("简体中文"); break;
        case AppLanguage::Traditional: label = QStringLiteral("繁體中文"); break;
        case AppLanguage::English: label = QStringLiteral("English"); break;
        }
        out.append({appLanguage::rawValue(l), label});
    }
    return out;
}

LanguageSettingsRow::LanguageSettingsRow(bool last, LanguagePreferences &preferences, QWidget *parent)
    : QWidget(parent), m_last(last), m_preferences(preferences)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    rebuild();
    // The picker shows the preference wherever it is changed.
    connect(&m_preferences, &LanguagePreferences::selectionChanged, this, [this] {
        if (m_picker)
            m_picker->update();
    });
    // Texts follow the interface language.
    connect(&m_preferences, &LanguagePreferences::languageChanged, this, [this] { scheduleRebuild(); });
}

void LanguageSettingsRow::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        scheduleRebuild();
    QWidget::changeEvent(e);
}

void LanguageSettingsRow::scheduleRebuild()
{
    // Later, not now: the change may come from a pick inside the picker's own
    // menu, which must not be destroyed under its feet.
    if (m_rebuildPending)
        return;
    // One change can arrive both as languageChanged and as a LanguageChange event; the flag folds
    // them into a single queued rebuild. rebuild() clears it first, so a later change can queue
    // another.
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void LanguageSettingsRow::rebuild()
{
    m_rebuildPending = false;
    LanguagePreferences *prefs = &m_preferences;
    Binding<QVariant> selection{
        [prefs] { return QVariant(appLanguage::rawValue(prefs->selection())); },
        [prefs](const QVariant &v) {
            // The picker hands back the raw value that options() stored; a value matching no
            // language leaves the preference as it is.
            if (const auto l = appLanguage::fromRawValue(v.toString()))
                prefs->setSelection(*l);
        }};
    auto *picker = new SettingsPicker(options(), selection, 150);
    auto *row = new SettingsRow(L("界面语言"), picker, {L("不改变项目内容。")}, m_last, this);
    row->setObjectName(QStringLiteral("languageRow"));
    if (m_row) {
        // The new row takes the old one's place in the layout. The old one stays a child of this
        // widget until deleteLater() takes effect, so it is hidden at once to keep it from showing
        // alongside the new row.
        layout()->replaceWidget(m_row, row);
        m_row->hide();
        m_row->deleteLater();
    } else {
        layout()->addWidget(row);
    }
    m_row = row;
    m_picker = picker;
    row->show();
    layout()->activate();
}

} // namespace settings

#include "moc_LanguageSettingsRow.cpp"
