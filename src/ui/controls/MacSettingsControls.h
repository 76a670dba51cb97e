#pragma once

// The kit of the settings pages (and of other forms that share their look):
//
//   auto *group = new MacSettingsGroup(L("通用"));
//   group->addRow(new MacSettingsRow(L("语言"), picker));
//   group->addRow(new MacSettingsRow(L("外观"), segmented, {L("跟随系统设置")}, /*last*/ true));
//
//   new MacSettingsButton(L("退出登录"), {}, [] { ... });   // setDestructive(true) ...
//   new MacSettingsSegmented({{"light", L("浅色")}, {"dark", L("深色")}}, binding);
//   new MacSettingsToggle(Binding<bool>::to(&flag));
//   new MacSettingsLinkRow(L("隐私政策"), {}, {}, "https://…", true);
//   new MacSettingsPicker({{"en", "English"}, ...}, binding, /*minWidth*/ 140);
//
// Texts arrive localised; the controls add none of their own. Choices go
// through bindings, actions through callbacks.

#include "ui/controls/Binding.h"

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
class MacFloatingMenuHandle;

using MacSettingsOption = std::pair<QVariant, QString>; // value, label

// A block of rows under an optional heading; no chrome of its own.
class MacSettingsGroup : public QWidget
{
    Q_OBJECT
public:
    explicit MacSettingsGroup(const std::optional<QString> &title = std::nullopt, QWidget *parent = nullptr);
    void addRow(QWidget *row);
    QVBoxLayout *contentLayout() const { return m_content; }

private:
    QVBoxLayout *m_content;
};

// A row: title with an optional detail block under it, a flexible space and
// the trailing control. At least 54 pt tall; a 1-pt divider along the bottom
// unless `last`.
class MacSettingsRow : public QWidget
{
    Q_OBJECT
public:
    MacSettingsRow(const QString &title, QWidget *trailing, const QStringList &detail = {}, bool last = false,
                   QWidget *parent = nullptr);
    void setDetailWidget(QWidget *detail);
    bool isLast() const { return m_last; }
    void setLast(bool last);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QVBoxLayout *m_detail;
    bool m_last;
};

// Compact button: 28 pt high, padded 11 pt; prominent (accent fill),
// destructive (danger text) or plain; busy shows a spinner in place of the icon.
class MacSettingsButton : public QAbstractButton
{
    Q_OBJECT
public:
    MacSettingsButton(const QString &label, const std::optional<QString> &icon = std::nullopt,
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
class MacSettingsSegmented : public QWidget
{
    Q_OBJECT
public:
    MacSettingsSegmented(QList<MacSettingsOption> options, Binding<QVariant> selection, QWidget *parent = nullptr);
    void setSelectionBinding(Binding<QVariant> selection);
    QSize sizeHint() const override;
    QRectF segmentRect(int index) const;
    void click(int index);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    QList<MacSettingsOption> m_options;
    Binding<QVariant> m_selection;
    QVariantAnimation *m_anim = nullptr;
    qreal m_pillX = -1;
    qreal m_pillW = 0;
};

// Small on/off switch bound to a Bool.
class MacSettingsToggle : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MacSettingsToggle(Binding<bool> isOn, QWidget *parent = nullptr);
    void setBinding(Binding<bool> isOn);
    bool isOn() const { return m_isOn.value(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void nextCheckState() override;
    void checkStateSet() override;

private:
    Binding<bool> m_isOn;
};

// A settings row that opens a web address; the whole row is the click target.
class MacSettingsLinkRow : public MacSettingsRow
{
    Q_OBJECT
public:
    MacSettingsLinkRow(const QString &title, const std::optional<QString> &subtitle,
                       const std::optional<QString> &value, const QString &url, bool last = false,
                       QWidget *parent = nullptr);
    // Opens the row's address: false when it is not a valid URL.
    bool activate();
    // Replaces the system opener (tests).
    static void setUrlOpener(std::function<void(const QUrl &)> opener);

protected:
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    QString m_url;
};

// Drop-down picker: the selected label with a chevron; the options open in a
// floating menu under the button.
class MacSettingsPicker : public QWidget
{
    Q_OBJECT
public:
    MacSettingsPicker(QList<MacSettingsOption> options, Binding<QVariant> selection, qreal minWidth = 0,
                      QWidget *parent = nullptr);
    ~MacSettingsPicker() override;
    void setSelectionBinding(Binding<QVariant> selection);
    void setOptions(QList<MacSettingsOption> options);

    QString selectedTitle() const;
    bool isMenuOpen() const;
    MacFloatingMenuHandle *menuHandle() const { return m_handle; }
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
    void mouseReleaseEvent(QMouseEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void closeMenu();

    QList<MacSettingsOption> m_options;
    Binding<QVariant> m_selection;
    qreal m_minWidth;
    bool m_hover = false;
    qreal m_turn = 0; // chevron turn, 0..1
    QVariantAnimation *m_anim = nullptr;
    QPointer<MacFloatingMenuHandle> m_handle;
};

// The menu content of MacSettingsPicker: one row per option, a tick at the
// selection it was opened with.
class MacSettingsPickerMenu : public QWidget
{
    Q_OBJECT
public:
    MacSettingsPickerMenu(QList<MacSettingsOption> options, QVariant selection,
                          std::function<void(const QVariant &)> onPick, QWidget *parent = nullptr);
    QRectF rowRect(int index) const;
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
    QList<MacSettingsOption> m_options;
    QVariant m_selection;
    std::function<void(const QVariant &)> m_onPick;
    std::optional<int> m_hovered;
};
