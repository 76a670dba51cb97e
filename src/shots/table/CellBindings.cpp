/*
 * Makes the getter and setter closures that tie a cell editor to one value of a shot, and converts
 * durations to and from editable text. The closures hold weak pointers, so they may outlive the
 * shot: getters then return an empty value and setters do nothing. A setter compares the new value
 * with the stored one, writes it if they differ, and ends in changed(), which flags the shot and
 * schedules the commit.
 */
#include "store/Store.h"
#include "shots/table/CellBindings.h"

#include "cloudsync/TagText.h"
#include "foundation/Text.h"
#include "model/Shot.h"
#include "shots/editing/ShotUndo.h"
#include "shots/table/CellText.h"

#include <QPointer>
#include <cmath>

using model::Shot;

namespace shots::table {

namespace {

// Flags the shot without checking, so callers must first make sure that something differed. With a
// null undo the shot is flagged but no commit is scheduled here.
void changed(Shot *shot, store::Store *context, editing::ShotUndo *undo)
{
    shot->setNeedsSync(true);
    if (undo)
        undo->scheduleCommit(shot, context);
}

} // namespace

QString durationEditText(std::optional<double> seconds)
{
    if (!seconds)
        return QString();
    const double v = *seconds;
    // Whole seconds lose their fraction: 12.0 gives "12", while 1.5 goes on to the shortest form,
    // "1.5". The bound keeps the cast to qint64 in range.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15)
        return QString::number(qint64(v));
    return shortestDoubleText(v);
}

std::optional<double> parseDurationText(const QString &text)
{
    QString t = text;
    t.remove(QString::fromUtf8("秒"));
    t.remove(u's');
    t = foundation::text::trimWhitespaceAndNewlines(t);
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

TextBinding fieldBinding(Shot *shot, store::Store *context, editing::ShotUndo *undo, BoundField field, bool trim)
{
    QPointer<Shot> s(shot);
    QPointer<store::Store> ctx(context);
    QPointer<editing::ShotUndo> u(undo);
    TextBinding b;
    b.get = [s, field]() -> QString {
        if (!s)
            return QString();
        switch (field) {
        case BoundField::shotNumber: return s->shotNumber();
        case BoundField::content: return s->content();
        case BoundField::size: return s->size();
        case BoundField::movement: return s->movement();
        case BoundField::focalLength: return s->focalLength().value_or(QString());
        case BoundField::shootingTime: return s->shootingTime().value_or(QString());
        case BoundField::shootingScene: return s->shootingScene().value_or(QString());
        case BoundField::dialogue: return s->dialogue().value_or(QString());
        case BoundField::note: return s->note().value_or(QString());
        case BoundField::takeNote: return s->takeNote().value_or(QString());
        case BoundField::duration: return durationEditText(s->durationSec());
        }
        return QString();
    };
    b.set = [s, ctx, u, field, trim](const QString &value) {
        if (!s || !s->isLive())
            return;
        // `trim` takes effect through opt, hence for the optional fields alone: with it set, "  "
        // becomes empty and is stored as nullopt. The plain text fields and the duration use the
        // raw value.
        const QString v = trim ? foundation::text::trimWhitespaceAndNewlines(value) : value;
        const std::optional<QString> opt = v.isEmpty() ? std::nullopt : std::optional<QString>(v);
        bool did = false;
        auto setText = [&](const QString &now, auto setter) {
            if (now != value) {
                (s.data()->*setter)(value);
                did = true;
            }
        };
        auto setOpt = [&](const std::optional<QString> &now, auto setter) {
            // A stored empty string differs from nullopt, so clearing such a field replaces it and
            // counts as a change.
            if (now != opt) {
                (s.data()->*setter)(opt);
                did = true;
            }
        };
        switch (field) {
        case BoundField::shotNumber: setText(s->shotNumber(), &Shot::setShotNumber); break;
        case BoundField::content: setText(s->content(), &Shot::setContent); break;
        case BoundField::size: setText(s->size(), &Shot::setSize); break;
        case BoundField::movement: setText(s->movement(), &Shot::setMovement); break;
        case BoundField::focalLength: setOpt(s->focalLength(), &Shot::setFocalLength); break;
        case BoundField::shootingTime: setOpt(s->shootingTime(), &Shot::setShootingTime); break;
        case BoundField::shootingScene: setOpt(s->shootingScene(), &Shot::setShootingScene); break;
        case BoundField::dialogue: setOpt(s->dialogue(), &Shot::setDialogue); break;
        case BoundField::note: setOpt(s->note(), &Shot::setNote); break;
        case BoundField::takeNote: setOpt(s->takeNote(), &Shot::setTakeNote); break;
        case BoundField::duration: {
            // Compared as numbers, not as text: with 12 stored, "12.0秒" changes nothing. "秒" alone
            // is neither a number nor blank, so it keeps the stored duration, whereas an empty
            // text clears it.
            const std::optional<double> d = parseDurationText(value);
            // An unreadable text keeps the stored duration until the field is emptied.
            if (!d && !foundation::text::isBlank(value))
                return;
            if (s->durationSec() != d) {
                s->setDurationSec(d);
                did = true;
            }
            break;
        }
        }
        if (did)
            changed(s, ctx, u);
    };
    return b;
}

TextBinding customValueBinding(Shot *shot, store::Store *context, editing::ShotUndo *undo, const QString &columnId)
{
    QPointer<Shot> s(shot);
    QPointer<store::Store> ctx(context);
    QPointer<editing::ShotUndo> u(undo);
    TextBinding b;
    b.get = [s, columnId] { return s ? s->customFieldValue(columnId) : QString(); };
    b.set = [s, ctx, u, columnId](const QString &value) {
        if (!s || !s->isLive() || s->customFieldValue(columnId) == value)
            return;
        // The whole map is copied and set back, so the values of the other columns are kept.
        QMap<QString, QString> fields = s->customFields();
        fields.insert(columnId, value);
        const QString before = s->customFieldsJSON();
        s->setCustomFields(fields);
        // The first comparison is not enough: typing spaces into a column without a value differs
        // from "", yet the blank is dropped on writing. The JSON is then the same as before and
        // the shot is not flagged.
        if (s->customFieldsJSON() != before)
            changed(s, ctx, u);
    };
    return b;
}

TagsBinding tagsBinding(Shot *shot, store::Store *context, editing::ShotUndo *undo)
{
    QPointer<Shot> s(shot);
    QPointer<store::Store> ctx(context);
    QPointer<editing::ShotUndo> u(undo);
    TagsBinding b;
    b.get = [s] { return s ? s->tags() : QStringList(); };
    b.set = [s, ctx, u](const QStringList &tags) {
        if (!s || !s->isLive())
            return;
        // Normalising first means that input which differs only in what normalisation removes
        // causes no write. The lists are compared item by item, so a different order counts as a
        // change.
        const QStringList normalized = cloudsync::normalizeTags(tags);
        if (normalized == s->tags())
            return;
        s->setTags(normalized);
        changed(s, ctx, u);
    };
    return b;
}

} // namespace shots::table
