#pragma once

// The settings panel: its pages listed on the left, the chosen page on the
// right. This form carries the pages' list, the profile page's name and
// picture and the appearance choice; the other pages' controls come with the
// settings screens themselves.

#include "settings/SettingsSection.h"

#include <QImage>
#include <QWidget>
#include <functional>

class QLabel;
class QStackedLayout;

namespace settings {

class SettingsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWidth = 1040;
    static constexpr int maxHeight = 720;

    SettingsView(const QString &initialName, const QImage &initialAvatar, SettingsSection initialSection,
                 std::function<void()> onClose, std::function<void()> onProfileChanged, QWidget *parent = nullptr);

    SettingsSection section() const { return m_section; }
    void setSection(SettingsSection section);
    QString pageTitle() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *makePage(SettingsSection section);

    SettingsSection m_section;
    QString m_name;
    QImage m_avatar;
    std::function<void()> m_onClose;
    std::function<void()> m_onProfileChanged;
    QLabel *m_title = nullptr;
    QStackedLayout *m_pages = nullptr;
    QList<QWidget *> m_sectionButtons;
};

} // namespace settings
