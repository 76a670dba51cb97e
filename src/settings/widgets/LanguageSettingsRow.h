#pragma once

// The settings row that chooses the interface language: title "界面语言",
// the detail "不改变项目内容。" and a compact picker of the four choices
// (跟随系统, 简体中文, 繁體中文, English). Picking writes the choice into the
// language preference (stored under "app.language"); every screen follows at
// its next redraw. The row re-reads its texts when the language changes.
//
//   group->addRow(new LanguageSettingsRow(/*last*/ true, LanguagePreferences::shared()));

#include <QList>
#include <QPointer>
#include <QWidget>

#include "ui/controls/SettingsControls.h"
#include "ui/theme/FloatingMenuHandle.h"
namespace foundation { class LanguagePreferences; }
namespace ui { class SettingsRow; class SettingsPicker; }

namespace settings {

class LanguageSettingsRow : public QWidget
{
    Q_OBJECT
public:
    LanguageSettingsRow(bool last, foundation::LanguagePreferences &preferences, QWidget *parent = nullptr);

    // The options in picker order: raw value of the AppLanguage case, label.
    // "跟随系统" is looked up in the current language; the language names
    // are their own and never change.
    static QList<ui::SettingsOption> options();

    bool isLast() const { return m_last; }
    ui::SettingsRow *row() const { return m_row; }
    ui::SettingsPicker *picker() const { return m_picker; }

protected:
    void changeEvent(QEvent *) override;

private:
    void scheduleRebuild();
    void rebuild();

    bool m_last;
    foundation::LanguagePreferences &m_preferences;
    QPointer<ui::SettingsRow> m_row;
    QPointer<ui::SettingsPicker> m_picker;
    bool m_rebuildPending = false;
};

} // namespace settings
