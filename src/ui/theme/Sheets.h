#pragma once

// In-window sheets: each window keeps one stack of sheets drawn over its whole
// content. A carded entry gets a dimmed backdrop (black 22 %) and a rounded card
// (radius 14, 28 pt from the window edges) that closes on Escape; a chromeless
// entry is its bare content, centred, leaving the rest of the window clickable.
//
// The window's root widget owns the presenter:
//
//   auto *presenter = new SheetPresenter(rootWidget);
//
// Any widget below it presents through a Sheet (the "isPresented" binding)
// or a SheetItem (the optional-item binding):
//
//   auto *sheet = new Sheet(this, [=] { return new ShareSheet(project); },
//                              /*dismissOnBackdrop*/ true);
//   sheet->setPresented(true);      // builds the content now and shows it
//   ...  // the sheet's content closes itself with SheetPresenter::dismissSheetOf(this)
//
// The keyboard stays in the card on top while sheets show (a control of it
// that is disabled, hidden or gives the focus up hands it to the card, not to
// the views below); when the last sheet closes it goes back where it was
// before, else to the window itself. Escape anywhere in the card closes the
// sheet, in a text field too, unless the field closes something of its own
// first (ui/theme/EscapeScope.h).
//
// The binding is the single source of truth: every close (backdrop, Escape,
// the content itself, an alert button) sets it back to false, and the binding
// removes the entry. A presenting widget that is hidden removes its entry (the
// binding keeps its value) and presents again when it is shown.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

namespace ui {

class SheetPresenter : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString id;
        QPointer<QWidget> content; // taken over by the presenter
        bool dismissOnBackdrop = false;
        bool chromeless = false;
        std::function<void()> dismiss;
    };

    // Draws its stack over `window` (usually the root widget of a window).
    explicit SheetPresenter(QWidget *window);
    ~SheetPresenter() override;

    // The presenter of the nearest ancestor of `w` that has one (none outside).
    static SheetPresenter *forWidget(const QWidget *w);
    // Closes the sheet whose content holds `w` (runs its entry's dismiss).
    // False when `w` is not inside a sheet.
    static bool dismissSheetOf(const QWidget *w);

    const QList<Entry> &stack() const { return m_stack; }
    QWidget *window() const { return m_window; }

    // Replaces the entry with the same id in place, else appends it on top.
    void present(const Entry &entry);
    // Removes every entry with this id; an unknown id changes nothing.
    void dismiss(const QString &id);

    // The widgets drawn for an entry: the full-window layer (backdrop) of a
    // carded entry, and its card; for a chromeless entry both are null.
    QWidget *layerOf(const QString &id) const;
    QWidget *cardOf(const QString &id) const;

signals:
    void stackChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Shown;
    void relayout();
    void removeShown(int index);
    void restack();
    QPointer<QWidget> m_window;
    QList<Entry> m_stack;
    QList<Shown *> m_shown;
};

// The isPresented form. Parented to the presenting widget; its id is made once
// and kept for the widget's life, so presenting again replaces its entry.
class Sheet : public QObject
{
    Q_OBJECT
public:
    // content: built each time the binding turns true while the presenting
    // widget is shown (and when it is shown with the binding already true).
    // A builder that returns nullptr presents nothing and sets the binding
    // back to false (no backdrop without a card).
    Sheet(QWidget *presentingView, std::function<QWidget *()> content,
             bool dismissOnBackdrop = false, bool chromeless = false);
    ~Sheet() override;

    bool isPresented() const { return m_presented; }
    void setPresented(bool presented);
    void setContentBuilder(std::function<QWidget *()> content) { m_content = std::move(content); }
    QString id() const { return m_id; }
    QWidget *presentingView() const { return m_view; }

signals:
    void presentedChanged(bool presented);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync();
    QPointer<QWidget> m_view;
    QPointer<SheetPresenter> m_presenter;
    std::function<QWidget *()> m_content;
    bool m_dismissOnBackdrop;
    bool m_chromeless;
    bool m_presented = false;
    QString m_id;
};

// The optional-item form: shows content for the current item; an item with
// another identity swaps the content in place; clearing the item closes it.
class SheetItem : public QObject
{
    Q_OBJECT
public:
    // identity: the item's identity (default: its text form).
    SheetItem(QWidget *presentingView, std::function<QWidget *(const QVariant &)> content,
                 bool dismissOnBackdrop = false,
                 std::function<QString(const QVariant &)> identity = nullptr);
    ~SheetItem() override;

    std::optional<QVariant> item() const { return m_item; }
    void setItem(const std::optional<QVariant> &item);
    QString id() const { return m_id; }

signals:
    void itemChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sync(bool force);
    QPointer<QWidget> m_view;
    QPointer<SheetPresenter> m_presenter;
    std::function<QWidget *(const QVariant &)> m_content;
    std::function<QString(const QVariant &)> m_identity;
    bool m_dismissOnBackdrop;
    std::optional<QVariant> m_item;
    std::optional<QString> m_shownIdentity;
    QString m_id;
};

// Shortcuts.
inline Sheet *showSheet(QWidget *view, std::function<QWidget *()> content,
                          bool dismissOnBackdrop = false)
{
    return new Sheet(view, std::move(content), dismissOnBackdrop, false);
}
inline SheetItem *showSheetItem(QWidget *view,
                                  std::function<QWidget *(const QVariant &)> content,
                                  bool dismissOnBackdrop = false)
{
    return new SheetItem(view, std::move(content), dismissOnBackdrop);
}

} // namespace ui
