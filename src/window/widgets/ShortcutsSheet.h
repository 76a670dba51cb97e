#pragma once

// The keyboard-shortcuts reference card of the main window: four titled groups
// of shortcuts in two columns ("通用" on the left, the rest on the right). It
// reads no application data and carries out none of the shortcuts; each
// shortcut is handled where its command lives.
//
// The keycaps show the keys of this platform: Ctrl stands where the Mac
// shows ⌘, Alt where it shows ⌃ (the sidebar toggle is Ctrl+Alt+S), Shift
// where it shows ⇧; arrows, ↩, Tab, Esc and Space stay as they are.
//
//   installShortcutsSheet(rootWidget);   // "kvShortcuts" now opens the card

#include <QStringList>
#include <QWidget>
namespace ui { class Sheet; }

namespace window {

class ShortcutsSheet : public QWidget
{
    Q_OBJECT
public:
    struct Item
    {
        QStringList keys; // keycap texts in display order (never translated)
        QString title;
    };
    struct Group
    {
        QString title;
        QList<Item> items;
    };

    // The fixed table with its titles looked up in the current language.
    static QList<Group> groups();
    // The same table with the untranslated (Simplified Chinese) titles.
    static QList<Group> sourceGroups();

    // The close button closes the in-window sheet that holds the card, and
    // does nothing when the card is shown outside one.
    explicit ShortcutsSheet(QWidget *parent = nullptr);

    // The two body columns (left: the first group; right: the others).
    QWidget *leftColumn() const { return m_left; }
    QWidget *rightColumn() const { return m_right; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *m_left = nullptr;
    QWidget *m_right = nullptr;
};

// One keycap: the glyph text on a rounded surface tile, at least 22 × 22.
class ShortcutKeycap : public QWidget
{
    Q_OBJECT
public:
    explicit ShortcutKeycap(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Baseline of the glyph text, from the keycap's top.
    int baseline() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
};

// Makes "kvShortcuts" open the card as an in-window sheet of `window` (backdrop
// click closes it). A window without a SheetPresenter gets one. The sheet
// binding lives as long as the window; it is returned for inspection.
ui::Sheet *installShortcutsSheet(QWidget *window);

} // namespace window
