#pragma once

// Which shots of a project the shot list shows, and in which order: one
// status, any of some tags, options of custom select columns, a search text,
// and one of four sort orders with its direction. A plain value; apply()
// is pure.
//
//   const QList<Shot *> shown = state.apply(project->orderedShots());

#include "model/ShotStatus.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace model {
class Project;
class Shot;
} // namespace model

namespace shots::columns {

class ShotSortMode
{
public:
    enum Value : quint8 { shotNumber, updated, shootingTime, shootingScene };

    constexpr ShotSortMode(Value v = shotNumber) : m_value(v) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    QString rawValue() const;
    QString id() const { return rawValue(); }
    // Localised title: "镜号", "最近更新", "场景时段", "拍摄场景".
    QString title() const;
    const char *titleKey() const;

    static std::optional<ShotSortMode> fromRawValue(QStringView raw);
    static const QList<ShotSortMode> &allCases();

private:
    Value m_value;
};

struct ShotFilterState
{
    std::optional<model::ShotStatus> status;       // none: every status
    QStringList tags;                              // a shot passes with any of them
    QHash<QString, QSet<QString>> customSelects;   // select column id -> chosen option ids
    QString search;                                // as typed
    ShotSortMode sortMode = ShotSortMode::shotNumber;
    bool ascending = true;

    bool operator==(const ShotFilterState &) const = default;

    // Anything differs from the plain list: a status, a tag, a chosen option
    // (also of a column the project no longer has), a search text that is
    // not only white space, or a sort other than shot number ascending.
    bool isActive() const;

    // The shots that pass, in the order of the sort mode and direction. The
    // input order is kept among shots that compare equal. The custom columns
    // are those of the first shot's project.
    QList<model::Shot *> apply(const QList<model::Shot *> &shots) const;

    // ---- the filter panel's edits
    // A chosen tag (compared without regard to case).
    bool isTagChosen(const QString &tag) const;
    // Chosen: removes every form of it; else appends it as given.
    void toggleTag(const QString &tag);
    bool isOptionChosen(const QString &columnId, const QString &optionId) const;
    // Adds or removes the option; a column without options left loses its key.
    void toggleOption(const QString &columnId, const QString &optionId);
    // The current mode flips its direction; another mode starts ascending
    // for shot number and descending for the others.
    void pickSort(ShotSortMode mode);
    // The available tags, then the chosen ones none of them matches
    // (ignoring case), so a chosen tag no shot carries can be switched off.
    QStringList tagChoices(const QStringList &availableTags) const;
};

// The display texts of a shot's custom values, in the order of its
// project's active custom columns (select columns show the option's name,
// the empty text when the option is gone).
QStringList customFieldTexts(const model::Shot *shot);

// A filter state prepared for one set of custom columns: what apply() does,
// usable shot by shot (by an item model's filter and sort, say).
class PreparedShotFilter
{
public:
    PreparedShotFilter(const ShotFilterState &state, const model::Project *project);
    ~PreparedShotFilter();
    PreparedShotFilter(const PreparedShotFilter &) = delete;
    PreparedShotFilter &operator=(const PreparedShotFilter &) = delete;

    bool passes(const model::Shot *shot) const;
    // Sort keys are read from the shots at each call (scene order by the
    // system locale's collation).
    bool lessThan(const model::Shot *l, const model::Shot *r) const;

private:
    friend struct ShotFilterState;
    struct Data;
    Data *d;
};

} // namespace shots::columns
