#pragma once

// What the sources of ShotUndo share (ShotUndo.cpp, ShotUndoOrdering.cpp,
// ShotUndoDeletion.cpp, ShotUndoCopying.cpp); not for callers.

#include <QSet>
#include <QString>
#include <QStringList>

namespace model { class Project; }
namespace store { class Store; }

namespace shots::editing {

namespace undosupport {

// The shot number of a display position (from 1): "%02d".
QString numberText(int position);
// The highest order among the project's live shots; 0 when it has none.
int highestOrder(const model::Project *project);
// Saves without a report: the push that follows saves again and reports a failure.
void saveQuietly(store::Store *context);

// The list the undo of one change gives, when the change took the list from
// `before` to `applied` and it is `now` after other members changed it
// since: what the change took off comes back in its old place unless
// another member took it off since, what the change put on goes, and what
// another member put on stays (after). Entries are one when their key() is;
// clean() turns the result into a list the shot holds.
template <typename Key, typename Clean>
QStringList undoOwnChange(const QStringList &before, const QStringList &applied, const QStringList &now, Key key,
                          Clean clean)
{
    QSet<QString> appliedKeys;
    for (const QString &e : applied)
        appliedKeys.insert(key(e));
    QSet<QString> nowKeys;
    for (const QString &e : now)
        nowKeys.insert(key(e));
    QStringList out;
    QSet<QString> outKeys;
    for (const QString &e : before) {
        const QString k = key(e);
        // Kept by the change but taken off by someone else since: stays off.
        if ((appliedKeys.contains(k) && !nowKeys.contains(k)) || outKeys.contains(k))
            continue;
        outKeys.insert(k);
        out.append(e);
    }
    for (const QString &e : now) {
        const QString k = key(e);
        // Put on by someone else since the change.
        if (appliedKeys.contains(k) || outKeys.contains(k))
            continue;
        outKeys.insert(k);
        out.append(e);
    }
    return clean(out);
}

} // namespace undosupport

} // namespace shots::editing
