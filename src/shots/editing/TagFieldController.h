#pragma once

// The rules of the tag field: the tags being edited, the text being typed and
// the suggestion list under the field.
//
// Typed text becomes tags on Return, on a separator ("," "，" "、" ";" "；" or a
// line break), on a click in the list or when the field loses focus; Escape
// drops it. Every addition goes through normalizeTags (single spaces, at most
// 24 characters, no case-insensitive repeats, at most 10 tags) and is
// reported to the tag library (recordUse).
//
// The list offers the project's tags first, then the tags the backend
// suggests for the typed text (asked 150 ms after typing pauses; one request
// per pause, a late answer for an older text is never shown), then "A-Roll"
// and "B-Roll" — without the tags present or hidden by the user, at most 12 —
// and last a row that adds the typed text itself.
//
// The widget binds to it: it shows `tags()` as chips and `query()` in its
// input, forwards keys, clicks and focus, reports its frame on screen, and
// opens or closes the floating list when told (openMenu / closeMenu). Steps
// the rules run "on the next turn" are queued on the event loop.
//
// Main thread only.

#include "foundation/Async.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace cloudsync { class ShotTagLibrary; }

namespace shots::editing {

// The rows of the suggestion list and the highlighted row, shared by the
// field (arrow keys) and the list (pointer).
class TagMenuModel : public QObject
{
    Q_OBJECT
public:
    struct Item
    {
        QString tag;
        bool isNew = false; // the row that adds the typed text
        bool operator==(const Item &) const = default;
    };

    using QObject::QObject;

    const QList<Item> &items() const { return m_items; }
    void setItems(const QList<Item> &items);
    int active() const { return m_active; }
    void setActive(int active);

Q_SIGNALS:
    void itemsChanged();
    void activeChanged();

private:
    QList<Item> m_items;
    int m_active = 0;
};

class TagFieldController : public QObject
{
    Q_OBJECT
public:
    static constexpr int maxSuggestions = 12;
    static constexpr std::chrono::milliseconds suggestionDelay{150};

    struct Options
    {
        QStringList projectTags;
        std::optional<QUuid> projectId;
        bool suggestOnFocus = false;
        bool finishAfterAdd = false;
    };

    // Null library: the shared one.
    explicit TagFieldController(Options options, cloudsync::ShotTagLibrary *library = nullptr,
                                QObject *parent = nullptr);
    ~TagFieldController() override;

    cloudsync::ShotTagLibrary &library() const;
    TagMenuModel *menu() const { return m_menu; }
    const Options &options() const { return m_options; }
    void setProjectTags(const QStringList &tags) { m_options.projectTags = tags; }

    // The edited list (the caller's binding): set from outside, changed by additions and removals.
    const QStringList &tags() const { return m_tags; }
    void setTags(const QStringList &tags);
    const QString &query() const { return m_query; }
    bool isFocused() const { return m_focused; }
    bool isFinished() const { return m_finished; }
    // The text input is shown: fewer than 10 tags and not finished.
    bool showsInput() const;
    QString placeholderShown(const QString &placeholder) const { return m_tags.isEmpty() ? placeholder : QString(); }

    // The list is open (as far as the controller knows) and what it was built for.
    bool isMenuOpen() const { return m_menuOpen; }
    QRectF menuAnchor() const { return m_menuAnchor; }
    // The panel's size for n rows and a field of the given width.
    static QSizeF menuSize(int rows, qreal fieldWidth);

    // ---- events from the widget
    void setQuery(const QString &text);   // typing (also a paste)
    void submit();                        // Return
    bool moveActive(int delta);           // arrows; always consumed
    bool deleteBackward();                // true when it removed a chip
    void cancelEditing();                 // Escape
    void setFocused(bool focused);        // focus gained / lost
    void clickedInInput();                // a click inside the text input
    void setFrameInScreen(const QRectF &frame);
    void pick(const QString &tag, bool isNew);
    void hideSuggestion(const QString &tag);
    void menuClosedByItself();
    void removeTag(const QString &tag);
    void addTags(const QStringList &texts);

    // The rows for the current state.
    QList<TagMenuModel::Item> menuItems() const;
    // "<project id upper case or empty>|<normalised query lower case>"
    QString remoteKey() const;

Q_SIGNALS:
    void tagsChanged(const QStringList &tags);
    void queryChanged(const QString &query);
    // The widget should give the input focus (true) or take it away (false).
    void focusRequested(bool focused);
    void finishedChanged();
    void focusGained(); // onFocus
    void editingEnded(); // onBlur (may come more than once per editing)
    // Open the list (a new panel) at the anchor with that size; close it without notification.
    void openMenu(const QRectF &anchor, const QSizeF &size);
    void closeMenu();
    // A backend request for suggestions went out (tests count them).
    void suggestionsRequested(const QString &key);

private:
    void queryTextChanged();
    void refreshMenu();
    void closeMenuNow();
    void scheduleRemoteSuggestions();
    void later(std::function<void()> fn);
    void finishBlur();
    QCoro::Task<> fetchRemote(QString key, QString query, std::optional<QUuid> project,
                              foundation::CancellationToken token);

    Options m_options;
    QPointer<cloudsync::ShotTagLibrary> m_library;
    TagMenuModel *m_menu;
    QStringList m_tags;
    QString m_query;
    bool m_focused = false;
    bool m_finished = false;
    quint64 m_focusRequest = 0; // the newest focus request after a Return
    std::optional<QPair<QString, QStringList>> m_remote;
    foundation::CancellationToken m_remoteToken;
    bool m_remotePending = false;
    QRectF m_frame;
    bool m_menuOpen = false;
    QList<TagMenuModel::Item> m_menuSignature;
    QRectF m_menuAnchor;
};

} // namespace shots::editing
