#pragma once

// The settings row that chooses the interface language: title "界面语言",
// the detail "不改变项目内容。" and a compact picker of the four choices
// (跟随系统, 简体中文, 繁體中文, English). Picking writes the choice into the
// language preference (stored under "app.language"); every screen follows at
// its next redraw. The row re-reads its texts when the language changes.
//
//   group->addRow(new MacLanguageSettingsRow(/*last*/ true, LanguagePreferences::shared()));

#include <QList>
#include <QPointer>
#include <QWidget>

#include "ui/controls/MacSettingsControls.h"
#include "ui/theme/MacFloatingMenuHandle.h"

class LanguagePreferences;
class MacSettingsRow;
class MacSettingsPicker;

class MacLanguageSettingsRow : public QWidget
{
    Q_OBJECT
public:
    MacLanguageSettingsRow(bool last, LanguagePreferences &preferences, QWidget *parent = nullptr);

    // The options in picker order: raw value of the AppLanguage case, label.
    // "跟随系统" is looked up in the current language; the language names
    // are their own and never change.
    static QList<MacSettingsOption> options();

    bool isLast() const { return m_last; }
    MacSettingsRow *row() const { return m_row; }
    MacSettingsPicker *picker() const { return m_picker; }

protected:
    void changeEvent(QEvent *) override;

private:
    void scheduleRebuild();
    void rebuild();

    bool m_last;
    LanguagePreferences &m_preferences;
    QPointer<MacSettingsRow> m_row;
    QPointer<MacSettingsPicker> m_picker;
    bool m_rebuildPending = false;
};
