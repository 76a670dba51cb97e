#pragma once

// The kit of the settings pages (and of other forms that share their look):
//
//   auto *group = new SettingsGroup(L("通用"));
//   group->addRow(new SettingsRow(L("语言"), picker));
//   group->addRow(new SettingsRow(L("外观"), segmented, {L("跟随系统设置")}, /*last*/ true));
//
//   new SettingsButton(L("退出登录"), {}, [] { ... });   // setDestructive(true) ...
//   new SettingsSegmented({{"light", L("浅色")}, {"dark", L("深色")}}, binding);
//   new SettingsToggle(Binding<bool>::to(&flag));
//   new SettingsLinkRow(L("隐私政策"), {}, {}, "https://…", true);
//   new SettingsPicker({{"en", "English"}, ...}, binding, /*minWidth*/ 140);
//
// Texts arrive localised; the controls add none of their own. Choices go
// through bindings, actions through callbacks.
//
// Keyboard: the controls join the Tab chain (a click does not take the focus
// from a field) and show a ring while focused. Space presses a button, flips
// a switch, opens a link row or a picker's menu; Left / Right move a
// segmented choice, Up / Down step a picker's selection. A row hands its title
// to a switch, segmented choice or picker as that control's accessible name.

#include "ui/controls/Binding.h"
#include "ui/theme/FloatingMenuHandle.h"

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace ui {

class LinkOpener;

using SettingsOption = std::pair<QVariant, QString>; // value, label

// A block of rows under an optional heading; no chrome of its own.
class SettingsGroup : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsGroup(const std::optional<QString> &title = std::nullopt, QWidget *parent = nullptr);
    void addRow(QWidget *row);
    QVBoxLayout *contentLayout() const { return m_content; }
    // The heading's text (a group made without a heading keeps none).
    QString title() const;
    void setTitle(const QString &title);

private:
    QVBoxLayout *m_content;
    QLabel *m_title = nullptr;
};

// A row: title with an optional detail block under it, a flexible space and
// the trailing control. At least 54 pt tall; a 1-pt divider along the bottom
// unless `last`.
class SettingsRow : public QWidget
{
    Q_OBJECT
public:
    SettingsRow(const QString &title, QWidget *trailing, const QStringList &detail = {}, bool last = false,
                   QWidget *parent = nullptr);
    void setDetailWidget(QWidget *detail);
    // The title and the detail lines given at construction, in new words
    // (as many lines as were given).
    QString title() const;
    void setTitle(const QString &title);
    void setDetailTexts(const QStringList &detail);
    bool isLast() const { return m_last; }
    void setLast(bool last);
    QWidget *trailing() const { return m_trailing; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVBoxLayout *m_detail;
    QLabel *m_title = nullptr;
    QList<QLabel *> m_detailLabels;
    QWidget *m_trailing;
    bool m_last;
};

// Compact button: 28 pt high, padded 11 pt; prominent (accent fill),
// destructive (danger text) or plain; busy shows a spinner in place of the icon.
class SettingsButton : public QAbstractButton
{
    Q_OBJECT
public:
    SettingsButton(const QString &label, const std::optional<QString> &icon = std::nullopt,
                      std::function<void()> action = {}, QWidget *parent = nullptr);
    void setProminent(bool on);
    void setDestructive(bool on);
    void setBusy(bool on);
    bool isBusy() const { return m_busy; }
    bool isHovered() const { return m_hover; }
    void setIconName(const std::optional<QString> &icon);

    QSize sizeHint() const override;
    // Colours of the current state (text, fill, border), for tests.
    QColor textColor() const;
    QColor fillColor() const;
    QColor borderColor() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    std::optional<QString> m_icon;
    bool m_prominent = false;
    bool m_destructive = false;
    bool m_busy = false;
    bool m_hover = false;
    QVariantAnimation *m_spin = nullptr;
};

// Segmented choice on a track; the selected segment carries a pill.
class SettingsSegmented : public QWidget
{
    Q_OBJECT
public:
    SettingsSegmented(QList<SettingsOption> options, Binding<QVariant> selection, QWidget *parent = nullptr);
    void setSelectionBinding(Binding<QVariant> selection);
    // Other labels for the segments (the interface language changed).
    void setOptions(QList<SettingsOption> options);
    QSize sizeHint() const override;
    QRectF segmentRect(int index) const;
    void click(int index);
    // The option equal to the selection, or -1.
    int selectedIndex() const;
    // The pill as drawn now (between two segments while it moves); empty
    // without a selected segment.
    QRectF pillRect() const;
    // Label colour of segment i as drawn now.
    QColor labelColor(int index) const;
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    int segmentAt(const QPointF &pos) const;
    // Notices a new selection (a click or a change of the bound value) and
    // starts the move from the segment shown before.
    void followSelection();
    qreal progress() const;

    QList<SettingsOption> m_options;
    Binding<QVariant> m_selection;
    QVariantAnimation *m_anim = nullptr;
    int m_shown = -2;  // selected segment last drawn; -2 before the first drawing
    int m_from = -1;   // segment the pill leaves while it moves
    int m_pressed = -1;
};

// Small on/off switch bound to a Bool.
class SettingsToggle : public QAbstractButton
{
    Q_OBJECT
public:
    explicit SettingsToggle(Binding<bool> isOn, QWidget *parent = nullptr);
    void setBinding(Binding<bool> isOn);
    bool isOn() const { return m_isOn.value(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void nextCheckState() override;
    void checkStateSet() override;

private:
    // Keeps the button's own checked state (what assistive technologies read)
    // equal to the bound value.
    void syncChecked();
    Binding<bool> m_isOn;
    bool m_syncing = false;
};

// A settings row that opens a web address; the whole row is the click target.
class SettingsLinkRow : public SettingsRow
{
    Q_OBJECT
public:
    SettingsLinkRow(const QString &title, const std::optional<QString> &subtitle,
                       const std::optional<QString> &value, const QString &url, bool last = false,
                       QWidget *parent = nullptr);
    // Opens the row's address (ui::LinkOpener: when no browser starts, the
    // address is copied and the window says so): false when it is not a
    // valid URL.
    bool activate();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    QString m_url;
    LinkOpener *m_links = nullptr;
    bool m_pressed = false;
};

// Drop-down picker: the selected label with a chevron; the options open in a
// floating menu under the button.
class SettingsPicker : public QWidget
{
    Q_OBJECT
public:
    SettingsPicker(QList<SettingsOption> options, Binding<QVariant> selection, qreal minWidth = 0,
                      QWidget *parent = nullptr);
    ~SettingsPicker() override;
    void setSelectionBinding(Binding<QVariant> selection);
    void setOptions(QList<SettingsOption> options);

    QString selectedTitle() const;
    bool isMenuOpen() const;
    FloatingMenuHandle *menuHandle() const { return m_handle; }
    // The button's frame in global coordinates.
    QRectF anchor() const;
    QSizeF menuSize() const;
    // A press on the button: opens the menu, or closes an open one.
    void press();
    // A pick in the open menu.
    void pick(const QVariant &value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void hideEvent(QHideEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void closeMenu();
    void describe();
    void watchEscape(bool on);
    bool m_pressed = false;
    bool m_watchingEscape = false;

    QList<SettingsOption> m_options;
    Binding<QVariant> m_selection;
    qreal m_minWidth;
    bool m_hover = false;
    qreal m_turn = 0; // chevron turn, 0..1
    QVariantAnimation *m_anim = nullptr;
    QPointer<FloatingMenuHandle> m_handle;
};

// The menu content of SettingsPicker: one row per option, a tick at the
// selection it was opened with.
class SettingsPickerMenu : public QWidget
{
    Q_OBJECT
public:
    SettingsPickerMenu(QList<SettingsOption> options, QVariant selection,
                          std::function<void(const QVariant &)> onPick, QWidget *parent = nullptr);
    QRectF rowRect(int index) const;
    // The width at which every label shows whole beside the tick.
    static qreal fittingWidth(const QList<SettingsOption> &options);
    std::optional<int> hovered() const { return m_hovered; }
    // Pointer entering / leaving row i.
    void enterRow(int i);
    void leaveRow(int i);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    QList<SettingsOption> m_options;
    QVariant m_selection;
    std::function<void(const QVariant &)> m_onPick;
    std::optional<int> m_hovered;
};

} // namespace ui
