/*
 * Decides which shots a filter state keeps and in what order. apply() first builds a
 * PreparedShotFilter, which resolves the state against the project once: tags become keys, the
 * search is lowered, and choices of vanished columns or options drop out. Each shot then goes
 * through passes(), and the kept ones get a numeric sort key. lessThan() gives the same kind of
 * ordering for a single pair, so a change to one sort must be made in the other too. The toggle
 * and pick methods only edit the state.
 */
#include "shots/columns/ShotFilterState.h"

#include "cloudsync/TagText.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/ProjectCustomColumn.h"
#include "model/Shot.h"
#include "model/ShotFieldOptions.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

using namespace foundation;
using model::Shot;

namespace shots::columns {

// ---- sort modes ------------------------------------------------------------

namespace {
struct ModeInfo
{
    const char *raw;
    const char *title;
};
// Row i belongs to the mode with value i, as the getters index by value and fromRawValue() casts
// the index back.
constexpr ModeInfo kModes[] = {
    {"shotNumber", "镜号"},
    {"updated", "最近更新"},
    {"shootingTime", "场景时段"},
    {"shootingScene", "拍摄场景"},
};
} // namespace

QString ShotSortMode::rawValue() const { return QString::fromLatin1(kModes[m_value].raw); }
const char *ShotSortMode::titleKey() const { return kModes[m_value].title; }
QString ShotSortMode::title() const { return L(kModes[m_value].title); }

std::optional<ShotSortMode> ShotSortMode::fromRawValue(QStringView raw)
{
    for (int i = 0; i < int(std::size(kModes)); ++i) {
        if (raw == QLatin1String(kModes[i].raw))
            return ShotSortMode(Value(i));
    }
    return std::nullopt;
}

const QList<ShotSortMode> &ShotSortMode::allCases()
{
    static const QList<ShotSortMode> all{shotNumber, updated, shootingTime, shootingScene};
    return all;
}

// ---- the state --------------------------------------------------------------

bool ShotFilterState::isActive() const
{
    if (status || !tags.isEmpty())
        return true;
    // A column mapped to an empty set restricts nothing, so its mere presence must not make the
    // filter active.
    for (auto it = customSelects.cbegin(); it != customSelects.cend(); ++it) {
        if (!it.value().isEmpty())
            return true;
    }
    if (!text::trimWhitespace(search).isEmpty())
        return true;
    // A changed sort alone counts as active, even when no shot is filtered out.
    return sortMode != ShotSortMode::shotNumber || !ascending;
}

namespace {

// The time-of-day rank of a shot: presets 0…3, anything else (none and
// empty included) 4.
int timeRank(const Shot *shot)
{
    const auto &time = shot->shootingTime();
    if (!time)
        return 4;
    const QString trimmed = text::trimWhitespaceAndNewlines(*time);
    return trimmed.isEmpty() ? 4 : model::ShotFieldOptions::shootingTimeRank(trimmed);
}

QString sceneOf(const Shot *shot) { return shot->shootingScene().value_or(QString()); }

// A shot's custom values, decoded once per distinct JSON text: every
// keystroke of the search reads the same values again.
const QMap<QString, QString> &customValues(const Shot *shot)
{
    // Keyed by the JSON text and not by the shot, so an edited shot simply looks up a new text and
    // nothing has to be invalidated. Each thread has its own cache, which avoids locking. The
    // returned reference points into the hash and is good only until the next call, which may
    // insert or clear.
    thread_local QHash<QString, QMap<QString, QString>> decoded;
    const QString &json = shot->customFieldsJSON();
    const auto it = decoded.constFind(json);
    if (it != decoded.constEnd())
        return *it;
    // Texts of past edits stay behind as unused entries, so the cache is emptied completely on
    // reaching 50000 to bound its memory.
    if (decoded.size() >= 50000)
        decoded.clear();
    return *decoded.insert(json, shot->customFields());
}

// Scenes sort in the user's system locale; a process without one (the C
// locale compares code points) uses the interface language's.
QLocale sceneLocale()
{
    const QLocale system = QLocale::system();
    return system.language() == QLocale::C ? localization::currentLocale() : system;
}

} // namespace

// The state in the form the per-shot tests need, filled once by the constructor and only read
// afterwards.
struct PreparedShotFilter::Data
{
    std::optional<model::ShotStatus> status;
    QSet<QString> tagSet;
    struct Column
    {
        QString id;
        bool select = false;
        QHash<QString, QString> optionNames; // option id -> name (first option of an id)
    };
    QList<Column> columns;
    // Column id with its accepted option ids. Entries here are never empty, because an empty set
    // would reject every shot.
    QList<std::pair<QString, QSet<QString>>> selects;
    QString query;
    bool plainQuery = true;
    // Indexed by the status value, so the values must stay within 0 to 3.
    QString statusLabels[4];
    // The stored presets of framing, movement and time of day whose shown
    // text (in the interface language) holds the search: the table and the
    // board show a preset translated, so "Close-up" finds "特写".
    QSet<QString> presetsShownMatching;
    ShotSortMode mode = ShotSortMode::shotNumber;
    bool ascending = true;
    QCollator collator{sceneLocale()};

    bool contains(QStringView field) const
    {
        if (field.isEmpty())
            return false;
        // A query without cased letters, such as "12" or "特写", can use the cheaper exact search
        // with the same result.
        return plainQuery ? field.contains(query) : field.contains(query, Qt::CaseInsensitive);
    }
    bool contains(const QString &field) const { return contains(QStringView(field)); }
    bool contains(const std::optional<QString> &field) const { return field && contains(QStringView(*field)); }

    bool matchesQuery(const Shot *s) const
    {
        if (contains(s->content()) || contains(s->shotNumber()) || contains(s->size()) || contains(s->movement()))
            return true;
        // Compares the whole stored field with the presets, not a part of it, so free text that
        // merely includes a preset's wording does not match by its translation.
        if (!presetsShownMatching.isEmpty()
            && (presetsShownMatching.contains(s->size()) || presetsShownMatching.contains(s->movement())
                || (s->shootingTime() && presetsShownMatching.contains(*s->shootingTime()))))
            return true;
        if (contains(statusLabels[s->status().value()]))
            return true;
        if (contains(s->focalLength()) || contains(s->shootingTime()) || contains(s->shootingScene())
            || contains(s->dialogue()) || contains(s->note()) || contains(s->takeNote()))
            return true;
        for (const QString &tag : s->tags()) {
            if (contains(tag))
                return true;
        }
        if (columns.isEmpty() || s->customFieldsJSON().isEmpty())
            return false;
        const QMap<QString, QString> &values = customValues(s);
        for (const Column &column : columns) {
            const auto it = values.constFind(column.id);
            if (it == values.constEnd())
                continue;
            // A select column stores an option id, which the user does not see, so the option's
            // name is searched instead. An id without an option yields an empty name, and
            // contains() rejects that.
            if (column.select ? contains(column.optionNames.value(it.value())) : contains(it.value()))
                return true;
        }
        return false;
    }

    // The criteria are joined by "and", while the choices inside one criterion are joined by "or".
    // With tags A and B chosen plus a status, a shot needs that status and at least one of the two
    // tags. The text search comes last because it reads the most fields.
    bool passes(const Shot *s) const
    {
        if (status && s->status() != *status)
            return false;
        if (!tagSet.isEmpty()) {
            bool any = false;
            for (const QString &tag : s->tags()) {
                if (tagSet.contains(cloudsync::tagKey(tag))) {
                    any = true;
                    break;
                }
            }
            if (!any)
                return false;
        }
        if (!selects.isEmpty()) {
            const QMap<QString, QString> &values = customValues(s);
            for (const auto &[columnId, chosen] : selects) {
                // With x or y chosen in one column and z in another, a shot holding y and z
                // passes. A shot holding y but nothing in the second column reads as an empty text
                // there and fails, unless an empty id was chosen.
                if (!chosen.contains(values.value(columnId)))
                    return false;
            }
        }
        return query.isEmpty() || matchesQuery(s);
    }
};

PreparedShotFilter::PreparedShotFilter(const ShotFilterState &state, const model::Project *project)
    : d(new Data)
{
    // The query and its plain flag must be set before the presets are tested below, since
    // contains() relies on both. "Ab1" becomes "ab1", which differs from "AB1" and so needs the
    // case-insensitive search; "12" equals its upper-case form and does not.
    d->query = text::trimWhitespace(state.search).toLower();
    d->plainQuery = d->query == d->query.toUpper();
    for (const QString &tag : state.tags)
        d->tagSet.insert(cloudsync::tagKey(tag));
    // Stores indices and not pointers, because appending to the list can move its elements.
    QHash<QString, qsizetype> activeIds; // column id -> index in d->columns
    if (project) {
        for (const model::ProjectCustomColumn &c : project->activeCustomColumns()) {
            Data::Column column{c.id, c.type == QLatin1String("select"), {}};
            for (const auto &option : c.options.value_or(QList<model::ProjectCustomColumn::Option>())) {
                if (!column.optionNames.contains(option.id))
                    column.optionNames.insert(option.id, option.name);
            }
            d->columns.append(column);
            activeIds.insert(c.id, d->columns.size() - 1);
        }
    }
    for (auto it = state.customSelects.cbegin(); it != state.customSelects.cend(); ++it) {
        const auto column = activeIds.constFind(it.key());
        // A choice for a column that is no longer active is skipped; kept, it would test shots
        // against a column the user can no longer see. Without a project no column is known, so
        // every select choice is ignored.
        if (it.value().isEmpty() || column == activeIds.constEnd())
            continue;
        // Of a select column only the options it still has: the panel shows
        // no chip for a removed one, so a choice of it could be neither seen
        // nor switched off. A choice left with none of them chooses nothing.
        QSet<QString> chosen = it.value();
        const Data::Column &c = d->columns.at(*column);
        if (c.select)
            chosen.removeIf([&c](const QString &id) { return !c.optionNames.contains(id); });
        if (!chosen.isEmpty())
            d->selects.append({it.key(), chosen});
    }
    for (model::ShotStatus s : model::ShotStatus::allCases())
        d->statusLabels[s.value()] = s.label();
    if (!d->query.isEmpty()) {
        using model::ShotFieldOptions::Category;
        for (Category c : {Category::size, Category::movement, Category::shootingTime}) {
            for (const QString &preset : model::ShotFieldOptions::presets(c)) {
                const QString shown = model::ShotFieldOptions::displayText(preset, c);
                // A preset shown unchanged is already covered by the search of the stored field,
                // so only those displayed differently are collected.
                if (shown != preset && d->contains(shown))
                    d->presetsShownMatching.insert(preset);
            }
        }
    }
    d->status = state.status;
    d->mode = state.sortMode;
    d->ascending = state.ascending;
}

PreparedShotFilter::~PreparedShotFilter() { delete d; }

bool PreparedShotFilter::passes(const Shot *shot) const { return d->passes(shot); }

bool PreparedShotFilter::lessThan(const Shot *l, const Shot *r) const
{
    int c = 0; // <0: l first by the primary key in ascending order
    switch (d->mode) {
    case ShotSortMode::shotNumber:
        // Swapping the operands, and not negating the result, keeps the comparison strict: two
        // equal orders give false both ways, as sorting requires.
        return d->ascending ? l->order() < r->order() : r->order() < l->order();
    case ShotSortMode::updated:
        c = l->updatedAt() < r->updatedAt() ? -1 : (r->updatedAt() < l->updatedAt() ? 1 : 0);
        break;
    case ShotSortMode::shootingTime:
        c = timeRank(l) - timeRank(r);
        break;
    case ShotSortMode::shootingScene:
        c = d->collator.compare(sceneOf(l), sceneOf(r));
        break;
    }
    // Ties ignore the direction: two shots of the same scene with orders 3 and 5 stay 3, 5 even
    // when the scenes run descending.
    if (c == 0)
        return l->order() < r->order();
    return d->ascending ? c < 0 : c > 0;
}

QList<Shot *> ShotFilterState::apply(const QList<Shot *> &shots) const
{
    // The first shot's project supplies the custom columns for the whole list, so the shots passed
    // in should belong to one project.
    const model::Project *project = shots.isEmpty() ? nullptr : shots.first()->project();
    const PreparedShotFilter prepared(*this, project);
    const PreparedShotFilter::Data &d = *prepared.d;

    // Each kept shot with its keys, read once.
    struct Entry
    {
        Shot *shot;
        qint64 primary;
        int order;
    };
    std::vector<Entry> kept;
    kept.reserve(size_t(shots.size()));
    for (Shot *s : shots) {
        // The primary key starts as 0 and is filled in below, so the cost of reading it falls only
        // on shots that passed.
        if (d.passes(s))
            kept.push_back({s, 0, s->order()});
    }

    switch (d.mode) {
    case ShotSortMode::shotNumber:
        for (Entry &e : kept)
            e.primary = e.order;
        break;
    case ShotSortMode::updated:
        // A shot without a valid time gets the smallest key, so it comes first in ascending order
        // and last in descending order.
        for (Entry &e : kept)
            e.primary = e.shot->updatedAt().isValid() ? e.shot->updatedAt().toMSecsSinceEpoch()
                                                      : std::numeric_limits<qint64>::min();
        break;
    case ShotSortMode::shootingTime:
        for (Entry &e : kept)
            e.primary = timeRank(e.shot);
        break;
    case ShotSortMode::shootingScene: {
        // Rank the distinct scene texts once; texts the collation holds
        // equal share a rank.
        QHash<QString, qint64> rank;
        // Collating is costly, so each distinct text is ranked once and the final sort compares
        // plain integers.
        for (const Entry &e : kept)
            rank.insert(sceneOf(e.shot), 0);
        QStringList scenes = rank.keys();
        std::sort(scenes.begin(), scenes.end(),
                  [&](const QString &a, const QString &b) { return d.collator.compare(a, b) < 0; });
        qint64 r = 0;
        for (qsizetype i = 0; i < scenes.size(); ++i) {
            // Comparing neighbours is enough because the list is sorted. If the second and third
            // of three texts collate as equal, the ranks are 0, 1, 1, and those two scenes fall
            // back to shot order.
            if (i > 0 && d.collator.compare(scenes.at(i - 1), scenes.at(i)) != 0)
                ++r;
            rank[scenes.at(i)] = r;
        }
        for (Entry &e : kept)
            e.primary = rank.value(sceneOf(e.shot));
        break;
    }
    }

    const bool ascending = d.ascending;
    // In shot number mode the primary key is the order itself, so on a tie there is nothing left
    // to compare and the stable sort keeps the incoming sequence.
    const bool tieByOrder = d.mode != ShotSortMode::shotNumber;
    std::stable_sort(kept.begin(), kept.end(), [ascending, tieByOrder](const Entry &l, const Entry &r) {
        if (l.primary != r.primary)
            return ascending ? l.primary < r.primary : r.primary < l.primary;
        return tieByOrder && l.order < r.order;
    });

    QList<Shot *> out;
    out.reserve(qsizetype(kept.size()));
    for (const Entry &e : kept)
        out << e.shot;
    return out;
}

bool ShotFilterState::isTagChosen(const QString &tag) const { return cloudsync::containsTagIgnoringCase(tags, tag); }

void ShotFilterState::toggleTag(const QString &tag)
{
    if (!isTagChosen(tag)) {
        tags << tag;
        return;
    }
    const QString key = cloudsync::tagKey(tag);
    // Removes every entry with the same key, not just the exact spelling, because isTagChosen()
    // would otherwise still report the tag as chosen.
    tags.removeIf([&](const QString &t) { return cloudsync::tagKey(t) == key; });
}

bool ShotFilterState::isOptionChosen(const QString &columnId, const QString &optionId) const
{
    return customSelects.value(columnId).contains(optionId);
}

void ShotFilterState::toggleOption(const QString &columnId, const QString &optionId)
{
    QSet<QString> chosen = customSelects.value(columnId);
    if (chosen.contains(optionId))
        chosen.remove(optionId);
    else
        chosen.insert(optionId);
    // Dropping the emptied set means that switching an option on and off again leaves no trace of
    // the column in the map.
    if (chosen.isEmpty())
        customSelects.remove(columnId);
    else
        customSelects.insert(columnId, chosen);
}

void ShotFilterState::pickSort(ShotSortMode mode)
{
    if (mode == sortMode) {
        // Picking the current mode again reverses it; the first pick of another mode sets a fresh
        // direction. From the default, picking updated gives newest first, picking it again gives
        // oldest first, and returning to shotNumber gives ascending.
        ascending = !ascending;
        return;
    }
    sortMode = mode;
    ascending = mode == ShotSortMode::shotNumber;
}

QStringList ShotFilterState::tagChoices(const QStringList &availableTags) const
{
    QStringList out = availableTags;
    // Chosen tags that no shot carries any more are appended, so the user can still see them and
    // switch them off.
    for (const QString &tag : tags) {
        if (!cloudsync::containsTagIgnoringCase(availableTags, tag))
            out << tag;
    }
    return out;
}

QStringList customFieldTexts(const Shot *shot)
{
    const QMap<QString, QString> values = shot->customFields();
    if (values.isEmpty() || !shot->project())
        return {};
    QStringList out;
    // The texts follow the project's column order. Values of inactive columns are left out, and
    // columns without a value add nothing.
    for (const model::ProjectCustomColumn &column : shot->project()->activeCustomColumns()) {
        const auto it = values.constFind(column.id);
        if (it == values.constEnd())
            continue;
        if (column.type == QLatin1String("select")) {
            const auto option = column.option(it.value());
            // A value whose option no longer exists still adds an entry, an empty one, so callers
            // must expect empty texts in the list.
            out << (option ? option->name : QString());
        } else {
            out << it.value();
        }
    }
    return out;
}

} // namespace shots::columns
