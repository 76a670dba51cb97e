#pragma once

// The getter and setter pairs behind the shot table's in-cell editors: each
// getter shows one field of a shot as text (or a tag list), each setter
// normalises what the editor hands it and, only when that differs from the
// stored value, writes the field, runs the caller's onChange, marks the shot
// needsSync and schedules the shot's commit (ShotUndo::scheduleCommit: one
// save and one push 700 ms after the last change of that shot). Setters
// register no undo step; the table registers "编辑镜头" itself.
//
// Kinds:
//   - plain text (content, shot number, framing, movement): stored as typed;
//   - optional text (focal length, time of day, location, dialogue, note,
//     take note): empty clears the field; with `trim` surrounding white space
//     and line breaks go, and what is left empty clears it;
//   - a custom column's value in the shot's custom map (blank removes the
//     entry);
//   - tags (normalised: at most 10, each at most 24 characters, duplicates
//     ignoring case dropped; a reordering counts as a change);
//   - duration, typed as seconds ("12", "12秒", "1.5s", "90 s", "-3").
//
// A duration text that reads as no number clears the stored duration; a text
// that reads as not-a-number, infinity or a number beyond the range of a
// double is not stored at all (the backend cannot carry it, and the shot
// would never sync again): the cell keeps the previous value.
//
// Main thread only. The shot is held by pointer; a binding made with
// bind...() keeps a QPointer and does nothing once the shot is gone.

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace model { class Shot; }
namespace store { class Store; }
namespace shots::editing { class ShotUndo; }

namespace shots::editing {

// The plain text fields of a shot.
enum class TextField { Content, ShotNumber, Size, Movement };
// The optional text fields of a shot.
enum class OptionalTextField { FocalLength, ShootingTime, ShootingScene, Dialogue, Note, TakeNote };

// What a duration text reads as.
struct DurationReading
{
    enum class Kind {
        Empty,      // nothing left once the unit is removed: no value
        Number,     // a finite number
        Unreadable, // not a number in the C syntax: no value
        OutOfRange, // not-a-number, infinity, or beyond a double's range: refused
    };
    Kind kind = Kind::Empty;
    double value = 0; // Number only

    // The value as the duration parser gives it (none for Empty, Unreadable).
    std::optional<double> parsed() const;
    bool isStorable() const { return kind != Kind::OutOfRange; }
};

class ShotFieldBinding
{
public:
    using OnChange = std::function<void()>;

    // ---- plain text
    static QString getText(const model::Shot *shot, TextField field);
    static void setText(const QString &value, model::Shot *shot, store::Store *context, const OnChange &onChange,
                        TextField field, editing::ShotUndo *undo = nullptr);

    // ---- optional text ("" when the field has no value)
    static QString getOptionalText(const model::Shot *shot, OptionalTextField field);
    static void setOptionalText(const QString &value, model::Shot *shot, store::Store *context,
                                const OnChange &onChange, OptionalTextField field, bool trim,
                                editing::ShotUndo *undo = nullptr);

    // ---- custom column value (bare column id, without "custom:")
    static QString getCustomValue(const model::Shot *shot, const QString &columnId);
    static void setCustomValue(const QString &value, model::Shot *shot, store::Store *context,
                               const OnChange &onChange, const QString &columnId,
                               editing::ShotUndo *undo = nullptr);

    // ---- tags
    static QStringList getTags(const model::Shot *shot);
    static void setTags(const QStringList &value, model::Shot *shot, store::Store *context, const OnChange &onChange,
                        editing::ShotUndo *undo = nullptr);

    // ---- duration
    static QString getDurationText(const model::Shot *shot);
    static void setDurationText(const QString &value, model::Shot *shot, store::Store *context,
                                const OnChange &onChange, editing::ShotUndo *undo = nullptr);
    // Seconds from a typed text: the seconds unit of the interface language
    // ("秒") and every lower-case "s" removed, spaces and tabs trimmed, then
    // one number in the C syntax. None for an empty or unreadable text.
    static std::optional<double> parseDurationText(const QString &text);
    // The same, telling empty, unreadable and out-of-range texts apart.
    static DurationReading readDurationText(const QString &text);
    // A whole number without decimals (12), otherwise the shortest decimal
    // text that reads back as the same double (1.5, 0.25). Infinity and
    // not-a-number read "inf", "-inf" and "nan"; whole numbers beyond the
    // 64-bit range are written in the shortest form ("1e+20").
    static QString formatDuration(double seconds);

    // Texts compare as the platform compares them: canonically equivalent
    // texts are equal.
    static bool textEqual(const QString &a, const QString &b);
};

// Bound getter and setter pairs for one shot, as an editor holds them.
struct TextBinding
{
    std::function<QString()> get;
    std::function<void(const QString &)> set;
};
struct TagsBinding
{
    std::function<QStringList()> get;
    std::function<void(const QStringList &)> set;
};

TextBinding bindText(model::Shot *shot, store::Store *context, TextField field,
                     ShotFieldBinding::OnChange onChange = {}, editing::ShotUndo *undo = nullptr);
TextBinding bindOptionalText(model::Shot *shot, store::Store *context, OptionalTextField field, bool trim,
                             ShotFieldBinding::OnChange onChange = {}, editing::ShotUndo *undo = nullptr);
TextBinding bindCustomValue(model::Shot *shot, store::Store *context, const QString &columnId,
                            ShotFieldBinding::OnChange onChange = {}, editing::ShotUndo *undo = nullptr);
TextBinding bindDuration(model::Shot *shot, store::Store *context, ShotFieldBinding::OnChange onChange = {}, editing::ShotUndo *undo = nullptr);
TagsBinding bindTags(model::Shot *shot, store::Store *context, ShotFieldBinding::OnChange onChange = {}, editing::ShotUndo *undo = nullptr);

} // namespace shots::editing
