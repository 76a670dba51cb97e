/*
 * Turns typing, keys, clicks and focus changes into edits of a tag list and of the suggestion
 * panel under it. Typed or picked text goes through addTags, which empties the input, normalises
 * and hands the new list to setTags, where m_tags changes. refreshMenu then recomputes the rows
 * and opens, replaces or closes the panel by comparing them with what the open one was built for.
 * Backend answers come from a cancellable coroutine and are kept under a key of project and query,
 * so they count only while that key still matches. Steps queued through later run after the
 * current event, when focus may have changed.
 */
#include "shots/editing/TagFieldController.h"

#include "cloudsync/ShotTagLibrary.h"
#include "cloudsync/TagText.h"
#include "foundation/Text.h"

#include <QMetaObject>

using namespace foundation;
using namespace cloudsync;

namespace shots::editing {

// ---------------------------------------------------------------- menu model

void TagMenuModel::setItems(const QList<Item> &items)
{
    if (items == m_items)
        return;
    m_items = items;
    Q_EMIT itemsChanged();
}

void TagMenuModel::setActive(int active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
}

// ---------------------------------------------------------------- controller

TagFieldController::TagFieldController(Options options, ShotTagLibrary *library, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_library(library)
    , m_menu(new TagMenuModel(this))
{
}

TagFieldController::~TagFieldController()
{
    m_remoteToken.cancel();
}

ShotTagLibrary &TagFieldController::library() const
{
    // m_library is a QPointer, so a library destroyed before the controller also leads to the
    // shared one.
    return m_library ? *m_library : ShotTagLibrary::instance();
}

void TagFieldController::later(std::function<void()> fn)
{
    // With this as context, Qt drops the queued call if the controller is destroyed first.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

bool TagFieldController::showsInput() const
{
    return m_tags.size() < maxStoredTags && !m_finished;
}

void TagFieldController::setTags(const QStringList &tags)
{
    // Stops a binding that writes the list back on tagsChanged from looping. The list is taken as
    // given; addTags normalises before it calls here.
    if (tags == m_tags)
        return;
    m_tags = tags;
    Q_EMIT tagsChanged(m_tags);
    if (m_focused)
        refreshMenu();
}

QSizeF TagFieldController::menuSize(int rows, qreal fieldWidth)
{
    const qreal width = std::clamp<qreal>(fieldWidth, 170, 260);
    // 28 per row, 2 between rows and 10 around them: 3 rows give 10 + 84 + 4 = 98, while 9 rows
    // would give 278 and are cut to 260.
    const qreal height = std::min<qreal>(260, 10 + 28.0 * rows + 2.0 * std::max(0, rows - 1));
    return QSizeF(width, height);
}

QString TagFieldController::remoteKey() const
{
    const QString project = m_options.projectId ? text::uuidText(*m_options.projectId) : QString();
    return project + u'|' + normalizeTag(m_query).toLower();
}

QList<TagMenuModel::Item> TagFieldController::menuItems() const
{
    const QString q = normalizeTag(m_query);
    const QString key = remoteKey();
    QStringList backend;
    if (m_remote && m_remote->first == key)
        backend = m_remote->second;
    else if (const auto cached = library().cachedSuggestions(m_options.projectId, m_query))
        backend = *cached;
    QStringList second = backend;
    second << QStringLiteral("A-Roll") << QStringLiteral("B-Roll");
    const QStringList candidates = filterTagSuggestions(m_options.projectTags, second, m_tags, m_query);
    const QSet<QString> hidden = library().hidden();
    QList<TagMenuModel::Item> rows;
    QStringList kept;
    for (const QString &c : candidates) {
        if (hidden.contains(tagKey(normalizeTag(c))))
            continue;
        kept.append(c);
        rows.append(TagMenuModel::Item{c, false});
        if (kept.size() >= maxSuggestions)
            break;
    }
    // A hidden tag typed in full is missing from kept, so it can still be added through this row.
    // The row comes on top of the maxSuggestions limit.
    if (!q.isEmpty() && !containsTagIgnoringCase(kept, q) && !containsTagIgnoringCase(m_tags, q))
        rows.append(TagMenuModel::Item{q, true});
    return rows;
}

void TagFieldController::setQuery(const QString &text)
{
    if (text == m_query)
        return;
    m_query = text;
    Q_EMIT queryChanged(m_query);
    queryTextChanged();
}

void TagFieldController::queryTextChanged()
{
    for (const QChar c : m_query) {
        if (isTagSeparator(c)) {
            addTags(parseTagText(m_query));
            return;
        }
    }
    // New text puts the highlight back on the first row, which is the one submit takes unless the
    // arrows move it.
    m_menu->setActive(0);
    refreshMenu();
    scheduleRemoteSuggestions();
}

void TagFieldController::submit()
{
    const auto rows = m_menu->items();
    const int active = m_menu->active();
    if (active >= 0 && active < rows.size()) {
        addTags({rows.at(active).tag});
    } else {
        const QString q = normalizeTag(m_query);
        if (!q.isEmpty())
            addTags({q});
    }
    const bool keep = !m_options.finishAfterAdd;
    // Each Return takes a number and Escape raises it too. If Return takes 5 and Escape follows
    // before the queued call runs, 5 no longer equals 6 and the focus is left as Escape set it.
    const quint64 request = ++m_focusRequest;
    later([this, keep, request] {
        // An Escape (or another request) since then decides.
        if (request == m_focusRequest)
            Q_EMIT focusRequested(keep);
    });
}

bool TagFieldController::moveActive(int delta)
{
    const int rows = int(m_menu->items().size());
    if (rows == 0)
        return true;
    m_menu->setActive(std::clamp(m_menu->active() + delta, 0, rows - 1));
    return true;
}

bool TagFieldController::deleteBackward()
{
    if (!m_query.isEmpty() || m_tags.isEmpty())
        return false;
    removeTag(m_tags.last());
    return true;
}

void TagFieldController::cancelEditing()
{
    // The text has to go before the focus does, otherwise finishBlur would add it as a tag.
    if (!m_query.isEmpty()) {
        m_query.clear();
        Q_EMIT queryChanged(m_query);
    }
    closeMenuNow();
    ++m_focusRequest;
    Q_EMIT focusRequested(false);
}

void TagFieldController::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    if (focused) {
        Q_EMIT focusGained();
        library().loadHidden(false);
        scheduleRemoteSuggestions();
        later([this] {
            if (m_focused)
                refreshMenu();
        });
    } else {
        // Put off by a turn so that a focus that comes straight back does not commit the
        // half-typed text; finishBlur checks for that.
        later([this] { finishBlur(); });
    }
}

void TagFieldController::finishBlur()
{
    if (m_focused)
        return; // the input has focus again
    closeMenuNow();
    if (!normalizeTag(m_query).isEmpty())
        addTags({m_query}); // leaving the field adds the pending text
    Q_EMIT editingEnded();
}

void TagFieldController::clickedInInput()
{
    if (m_focused)
        refreshMenu();
}

void TagFieldController::setFrameInScreen(const QRectF &frame)
{
    if (frame == m_frame)
        return;
    m_frame = frame;
    // The new frame differs from m_menuAnchor, so refreshMenu replaces the panel at the new place.
    if (m_focused && m_menuOpen)
        refreshMenu();
}

void TagFieldController::addTags(const QStringList &texts)
{
    QStringList kept;
    for (const QString &t : texts) {
        const QString n = normalizeTag(t);
        if (!n.isEmpty() && !containsTagIgnoringCase(m_tags, n))
            kept.append(n);
    }
    // Cleared even when nothing is kept, so retyping a present tag just empties the input. It also
    // precedes setTags, whose refreshMenu should see the empty query.
    if (!m_query.isEmpty()) {
        m_query.clear();
        Q_EMIT queryChanged(m_query);
    }
    if (kept.isEmpty())
        return;
    const QStringList next = normalizeTags(m_tags + kept);
    // normalizeTags may drop tags over the limit: with nine present and two new, only the one that
    // fitted is recorded as used.
    QStringList recorded;
    for (const QString &k : kept) {
        if (containsTagIgnoringCase(next, k))
            recorded.append(k);
    }
    setTags(next);
    library().recordUse(recorded);
    if (m_options.finishAfterAdd) {
        if (!m_finished) {
            m_finished = true;
            Q_EMIT finishedChanged();
        }
        closeMenuNow();
        later([this] { Q_EMIT editingEnded(); });
    }
}

void TagFieldController::removeTag(const QString &tag)
{
    QStringList next = m_tags;
    next.removeAll(tag);
    setTags(next);
}

void TagFieldController::pick(const QString &tag, bool)
{
    addTags({tag});
    if (m_options.finishAfterAdd) {
        closeMenuNow();
        Q_EMIT editingEnded();
    } else {
        later([this] { Q_EMIT focusRequested(true); });
    }
}

void TagFieldController::hideSuggestion(const QString &tag)
{
    library().markHidden(tag);
    refreshMenu();
    library().hide(tag);
    later([this] { Q_EMIT focusRequested(true); });
}

void TagFieldController::menuClosedByItself()
{
    m_menuOpen = false;
    // Without a signature the next refreshMenu opens a new panel, even for the same rows.
    m_menuSignature.clear();
}

void TagFieldController::closeMenuNow()
{
    if (m_menuOpen)
        Q_EMIT closeMenu();
    m_menuOpen = false;
    m_menuSignature.clear();
}

void TagFieldController::refreshMenu()
{
    const QList<TagMenuModel::Item> rows = menuItems();
    m_menu->setItems(rows);
    if (m_menu->active() >= rows.size())
        m_menu->setActive(rows.isEmpty() ? 0 : int(rows.size()) - 1);
    const bool show = m_focused && !rows.isEmpty() && (m_options.suggestOnFocus || !m_query.isEmpty());
    if (!show) {
        closeMenuNow();
        return;
    }
    if (m_menuOpen && m_menuSignature == rows && m_menuAnchor == m_frame)
        return; // the open panel follows the model already
    if (m_menuOpen)
        Q_EMIT closeMenu();
    // Stored before openMenu goes out, so a slot that leads back here finds the panel open and
    // matching and opens no second one.
    m_menuSignature = rows;
    m_menuAnchor = m_frame;
    m_menuOpen = true;
    Q_EMIT openMenu(m_frame, menuSize(int(rows.size()), m_frame.width()));
}

void TagFieldController::scheduleRemoteSuggestions()
{
    // A running fetchRemote holds its own copy of the old token and stops at its next check; the
    // new request needs a fresh, uncancelled one.
    m_remoteToken.cancel();
    m_remoteToken = CancellationToken();
    fetchRemote(remoteKey(), m_query, m_options.projectId, m_remoteToken);
}

QCoro::Task<> TagFieldController::fetchRemote(QString key, QString query, std::optional<QUuid> project,
                                              CancellationToken token)
{
    // The controller may be destroyed during either co_await, so members are reached through self
    // after a check. The parameters are values for the same reason: they live on in the coroutine.
    QPointer<TagFieldController> self(this);
    // An empty query, as on gaining focus, is asked for without the delay.
    if (!normalizeTag(query).isEmpty()) {
        if (!co_await sleepFor(suggestionDelay, token))
            co_return;
    }
    if (token.isCancelled() || !self)
        co_return;
    Q_EMIT self->suggestionsRequested(key);
    const std::optional<QStringList> answer = co_await self->library().fetchSuggestions(project, query);
    if (!answer || token.isCancelled() || !self)
        co_return;
    self->m_remote = qMakePair(key, *answer);
    if (self->m_focused)
        self->refreshMenu();
}

} // namespace shots::editing

#include "moc_TagFieldController.cpp"
