/*
 * Reads and writes single shot fields for editors, in the form an editor shows. A setter first
 * brings the input into its stored form and compares it with the present value; equal values end
 * there, without a callback, sync mark or commit. A real change is written, and then the callback,
 * the sync mark and the scheduled commit follow in that order. The bind functions wrap a getter
 * and a setter in closures that may outlive the shot, the store and the undo object.
 */
#include "shots/editing/ShotFieldBinding.h"

#include "cloudsync/TagText.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Shot.h"
#include "shots/editing/ShotUndo.h"
#include "store/Store.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <locale.h>

using model::Shot;

namespace shots::editing {

namespace {

editing::ShotUndo &undoOf(editing::ShotUndo *undo)
{
    return undo ? *undo : editing::ShotUndo::instance();
}

// The common tail of every write: onChange, needsSync, the scheduled commit.
// A write can end the editing it came from (the edited shot leaves the
// filtered rows and its cell editor closes), releasing the binding whose
// onChange was passed in: the setters hand in a copy taken before the write.
void afterWrite(Shot *shot, store::Store *context, const ShotFieldBinding::OnChange &onChange,
                editing::ShotUndo *undo)
{
    // Runs before the commit is scheduled, so anything the callback changes on the shot is already
    // in place by then.
    if (onChange)
        onChange();
    shot->setNeedsSync(true);
    undoOf(undo).scheduleCommit(shot, context);
}

// Returns a reference into the shot, so callers compare with it before they write and do not use
// it afterwards. Movement leaves the switch and is answered by the last line, which gives the
// function a return on every path.
const QString &textOf(const Shot *shot, TextField field)
{
    switch (field) {
    case TextField::Content: return shot->content();
    case TextField::ShotNumber: return shot->shotNumber();
    case TextField::Size: return shot->size();
    case TextField::Movement: break;
    }
    return shot->movement();
}

void writeText(Shot *shot, TextField field, const QString &value)
{
    switch (field) {
    case TextField::Content: shot->setContent(value); return;
    case TextField::ShotNumber: shot->setShotNumber(value); return;
    case TextField::Size: shot->setSize(value); return;
    case TextField::Movement: shot->setMovement(value); return;
    }
}

const std::optional<QString> &optionalOf(const Shot *shot, OptionalTextField field)
{
    switch (field) {
    case OptionalTextField::FocalLength: return shot->focalLength();
    case OptionalTextField::ShootingTime: return shot->shootingTime();
    case OptionalTextField::ShootingScene: return shot->shootingScene();
    case OptionalTextField::Dialogue: return shot->dialogue();
    case OptionalTextField::Note: return shot->note();
    case OptionalTextField::TakeNote: break;
    }
    return shot->takeNote();
}

void writeOptional(Shot *shot, OptionalTextField field, const std::optional<QString> &value)
{
    switch (field) {
    case OptionalTextField::FocalLength: shot->setFocalLength(value); return;
    case OptionalTextField::ShootingTime: shot->setShootingTime(value); return;
    case OptionalTextField::ShootingScene: shot->setShootingScene(value); return;
    case OptionalTextField::Dialogue: shot->setDialogue(value); return;
    case OptionalTextField::Note: shot->setNote(value); return;
    case OptionalTextField::TakeNote: shot->setTakeNote(value); return;
    }
}

// strtod in the C locale, whatever locale the process runs in.
locale_t cLocale()
{
    // Created once on first use and kept for the life of the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return loc;
}

// The characters that strtod skips at the start of its input. The duration reader uses this to
// reject them instead.
bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::optional<double> DurationReading::parsed() const
{
    switch (kind) {
    case Kind::Number: return value;
    case Kind::OutOfRange: return value; // what the parser reads (nan, ±inf, ±HUGE_VAL)
    case Kind::Empty:
    case Kind::Unreadable: break;
    }
    return std::nullopt;
}

// Treats canonically equivalent spellings as equal: "é" as one code point matches "e" followed by
// a combining accent. Retyping such text therefore neither rewrites the field nor triggers a sync.
// Normalising is left until the cheap tests have failed to decide.
bool ShotFieldBinding::textEqual(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    return foundation::text::nfc(a) == foundation::text::nfc(b);
}

// ---- plain text

QString ShotFieldBinding::getText(const Shot *shot, TextField field)
{
    return shot ? textOf(shot, field) : QString();
}

void ShotFieldBinding::setText(const QString &value, Shot *shot, store::Store *context, const OnChange &onChange,
                               TextField field, editing::ShotUndo *undo)
{
    if (!shot || textEqual(textOf(shot, field), value))
        return;
    // The copy must be made before the write, because the write can destroy the binding that owns
    // onChange.
    const OnChange notify = onChange;
    writeText(shot, field, value);
    afterWrite(shot, context, notify, undo);
}

// ---- optional text

QString ShotFieldBinding::getOptionalText(const Shot *shot, OptionalTextField field)
{
    return shot ? optionalOf(shot, field).value_or(QString()) : QString();
}

void ShotFieldBinding::setOptionalText(const QString &value, Shot *shot, store::Store *context,
                                       const OnChange &onChange, OptionalTextField field, bool trim,
                                       editing::ShotUndo *undo)
{
    if (!shot)
        return;
    // Stays unset for empty input and, with trim, for input of nothing but whitespace; the field
    // is then cleared. Without trim, two spaces are stored as they are.
    std::optional<QString> next;
    if (!value.isEmpty()) {
        if (trim) {
            const QString t = foundation::text::trimWhitespaceAndNewlines(value);
            if (!t.isEmpty())
                next = t;
        } else {
            next = value;
        }
    }
    const std::optional<QString> &stored = optionalOf(shot, field);
    // Unset and empty are different here: a stored empty string against an unset new value counts
    // as a change and is replaced by unset.
    const bool same = (!stored && !next) || (stored && next && textEqual(*stored, *next));
    if (same)
        return;
    const OnChange notify = onChange;
    writeOptional(shot, field, next);
    afterWrite(shot, context, notify, undo);
}

// ---- custom values

QString ShotFieldBinding::getCustomValue(const Shot *shot, const QString &columnId)
{
    return shot ? shot->customFieldValue(columnId) : QString();
}

void ShotFieldBinding::setCustomValue(const QString &value, Shot *shot, store::Store *context,
                                      const OnChange &onChange, const QString &columnId, editing::ShotUndo *undo)
{
    if (!shot || textEqual(shot->customFieldValue(columnId), value))
        return;
    // The shot takes the whole map, so one entry is changed in a copy and the other columns keep
    // their values. An empty value is stored under its column, not removed.
    QMap<QString, QString> fields = shot->customFields();
    fields.insert(columnId, value);
    const OnChange notify = onChange;
    shot->setCustomFields(fields);
    afterWrite(shot, context, notify, undo);
}

// ---- tags

QStringList ShotFieldBinding::getTags(const Shot *shot)
{
    return shot ? shot->tags() : QStringList();
}

void ShotFieldBinding::setTags(const QStringList &value, Shot *shot, store::Store *context, const OnChange &onChange,
                               editing::ShotUndo *undo)
{
    if (!shot)
        return;
    // The comparison uses the normalised list, so input that differs only in ways normalising
    // removes writes nothing.
    const QStringList next = cloudsync::normalizeTags(value);
    const QStringList &stored = shot->tags();
    // Order counts: the same tags in another order are a change. The size test comes first and
    // keeps at(i) within both lists.
    bool same = next.size() == stored.size();
    for (qsizetype i = 0; same && i < next.size(); ++i)
        same = textEqual(next.at(i), stored.at(i));
    if (same)
        return;
    const OnChange notify = onChange;
    shot->setTags(next);
    afterWrite(shot, context, notify, undo);
}

// ---- duration

QString ShotFieldBinding::formatDuration(double seconds)
{
    // Whole numbers are shown without a fraction, so 3.0 becomes "3" while 2.5 goes on to the last
    // line. The upper bound is exclusive because 2^63 is itself a double but does not fit in
    // qint64, and casting it would be undefined.
    if (std::isfinite(seconds) && std::trunc(seconds) == seconds && seconds >= -9223372036854775808.0
        && seconds < 9223372036854775808.0)
        return QString::number(qint64(seconds));
    if (std::isnan(seconds))
        return QStringLiteral("nan");
    if (std::isinf(seconds))
        return seconds < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    return QString::number(seconds, 'g', QLocale::FloatingPointShortest);
}

QString ShotFieldBinding::getDurationText(const Shot *shot)
{
    // No duration shows as empty text, while a duration of 0 shows as "0".
    if (!shot || !shot->durationSec())
        return QString();
    return formatDuration(*shot->durationSec());
}

DurationReading ShotFieldBinding::readDurationText(const QString &text)
{
    QString t = text;
    // The unit of the current language is removed wherever it stands, and a plain "s" works in
    // every language. The localised unit goes first: if it contained an "s", removing that letter
    // earlier would leave the rest of the unit behind. "12.5 s" becomes "12.5" after trimming.
    const QString unit = foundation::L("秒");
    if (!unit.isEmpty())
        t.remove(unit);
    t.remove(QLatin1Char('s'));
    qsizetype b = 0;
    qsizetype e = t.size();
    while (b < e && (t.at(b) == QLatin1Char(' ') || t.at(b) == QLatin1Char('\t')))
        ++b;
    while (e > b && (t.at(e - 1) == QLatin1Char(' ') || t.at(e - 1) == QLatin1Char('\t')))
        --e;
    t = t.mid(b, e - b);
    if (t.isEmpty())
        return {DurationReading::Kind::Empty, 0};
    const QByteArray bytes = t.toUtf8();
    // Spaces and tabs are already gone, but a line break could still lead the text, and strtod
    // would skip it silently.
    if (bytes.contains('\0') || isCSpace(bytes.at(0)))
        return {DurationReading::Kind::Unreadable, 0};
    const char *begin = bytes.constData();
    char *end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // spoil a good number. It is read right after the call, before other code can change it.
    errno = 0;
    const double v = strtod_l(begin, &end, cLocale());
    const int err = errno;
    // The whole text must be consumed. "12abc" stops at the "a", and "1,5" stops at the comma
    // because the C locale has only the point as decimal separator.
    if (end == begin || end != begin + bytes.size())
        return {DurationReading::Kind::Unreadable, 0};
    // "inf" and "nan" parse but are not finite, and "1e999" overflows. The value is passed on, so
    // a caller can still see what was read.
    if (!std::isfinite(v) || err == ERANGE)
        return {DurationReading::Kind::OutOfRange, v};
    return {DurationReading::Kind::Number, v};
}

std::optional<double> ShotFieldBinding::parseDurationText(const QString &text)
{
    return readDurationText(text).parsed();
}

void ShotFieldBinding::setDurationText(const QString &value, Shot *shot, store::Store *context,
                                       const OnChange &onChange, editing::ShotUndo *undo)
{
    if (!shot)
        return;
    const DurationReading reading = readDurationText(value);
    if (!reading.isStorable())
        return; // the cell keeps the previous value
    const std::optional<double> next = reading.parsed();
    const std::optional<double> stored = shot->durationSec();
    // Compares numbers, not text, so typing "2.50" over a stored 2.5 writes nothing.
    if ((!stored && !next) || (stored && next && *stored == *next))
        return;
    const OnChange notify = onChange;
    shot->setDurationSec(next);
    afterWrite(shot, context, notify, undo);
}

// ---- bound pairs

TextBinding bindText(Shot *shot, store::Store *context, TextField field, ShotFieldBinding::OnChange onChange, editing::ShotUndo *undo)
{
    // The closures hold guarded pointers. Once the shot is deleted the getter gives empty text and
    // the setter does nothing; once the undo object is gone, commits go to the shared one.
    QPointer<Shot> s(shot);
    QPointer<store::Store> c(context);
    QPointer<editing::ShotUndo> u(undo);
    return {[s, field] { return ShotFieldBinding::getText(s.data(), field); },
            [s, c, u, field, onChange](const QString &v) {
                ShotFieldBinding::setText(v, s.data(), c.data(), onChange, field, u.data());
            }};
}

TextBinding bindOptionalText(Shot *shot, store::Store *context, OptionalTextField field, bool trim,
                             ShotFieldBinding::OnChange onChange, editing::ShotUndo *undo)
{
    QPointer<Shot> s(shot);
    QPointer<store::Store> c(context);
    QPointer<editing::ShotUndo> u(undo);
    return {[s, field] { return ShotFieldBinding::getOptionalText(s.data(), field); },
            [s, c, u, field, trim, onChange](const QString &v) {
                ShotFieldBinding::setOptionalText(v, s.data(), c.data(), onChange, field, trim, u.data());
            }};
}

TextBinding bindCustomValue(Shot *shot, store::Store *context, const QString &columnId,
                            ShotFieldBinding::OnChange onChange, editing::ShotUndo *undo)
{
    QPointer<Shot> s(shot);
    QPointer<store::Store> c(context);
    QPointer<editing::ShotUndo> u(undo);
    // columnId is captured by value, as the caller's string may be gone when the closures run.
    return {[s, columnId] { return ShotFieldBinding::getCustomValue(s.data(), columnId); },
            [s, c, u, columnId, onChange](const QString &v) {
                ShotFieldBinding::setCustomValue(v, s.data(), c.data(), onChange, columnId, u.data());
            }};
}

TextBinding bindDuration(Shot *shot, store::Store *context, ShotFieldBinding::OnChange onChange, editing::ShotUndo *undo)
{
    QPointer<Shot> s(shot);
    QPointer<store::Store> c(context);
    QPointer<editing::ShotUndo> u(undo);
    return {[s] { return ShotFieldBinding::getDurationText(s.data()); },
            [s, c, u, onChange](const QString &v) {
                ShotFieldBinding::setDurationText(v, s.data(), c.data(), onChange, u.data());
            }};
}

TagsBinding bindTags(Shot *shot, store::Store *context, ShotFieldBinding::OnChange onChange, editing::ShotUndo *undo)
{
    QPointer<Shot> s(shot);
    QPointer<store::Store> c(context);
    QPointer<editing::ShotUndo> u(undo);
    // After the shot is deleted the getter gives an empty list and the setter returns at once.
    return {[s] { return ShotFieldBinding::getTags(s.data()); },
            [s, c, u, onChange](const QStringList &v) { ShotFieldBinding::setTags(v, s.data(), c.data(), onChange, u.data()); }};
}

} // namespace shots::editing
