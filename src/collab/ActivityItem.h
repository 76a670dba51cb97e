#pragma once

// One entry of a project's activity feed, built from one row of
// "activity_events": who did what, as a sentence of segments that the feed
// row lays out piece by piece, when, and what the entry can undo (a deleted
// shot to restore, the old values of a shot edit to write back).

#include "model/ReferenceImages.h"
#include "model/ShotStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace collab {

// The class of an entry: its badge colour and symbol.
enum class ActType { edit, add, del, comment, status, member, create };

// Raw value of a class ("edit", "add", "delete", …).
QString actTypeRawValue(ActType type);

// A value between the interface language's quotation marks: 「夜景」 in
// Chinese, “Night” in English.
QString quotedValue(const QString &text);

// One piece of a sentence. Texts carry their own spaces.
struct ActSeg
{
    enum class Kind {
        txt,    // connecting words
        bold,   // the actor's name
        chip,   // a shot label or the project's name, drawn apart
        val,    // a value, shown in the language's quotation marks (quotedValue)
        perm,   // a permission or role label
        status, // a shot status, with its colour
    };
    Kind kind = Kind::txt;
    QString text;
    model::ShotStatus status; // for Kind::status

    static ActSeg txt(const QString &t) { return {Kind::txt, t, {}}; }
    static ActSeg bold(const QString &t) { return {Kind::bold, t, {}}; }
    static ActSeg chip(const QString &t) { return {Kind::chip, t, {}}; }
    static ActSeg val(const QString &t) { return {Kind::val, t, {}}; }
    static ActSeg perm(const QString &t) { return {Kind::perm, t, {}}; }
    static ActSeg ofStatus(model::ShotStatus s) { return {Kind::status, QString(), s}; }

    bool operator==(const ActSeg &o) const
    {
        return kind == o.kind && (kind == Kind::status ? status == o.status : text == o.text);
    }
};

// One field a revert writes back: the backend's field key, the old value as
// raw text (none: empty), and for "tags" the old list.
struct ActRevert
{
    QString field;
    std::optional<QString> from;
    std::optional<QStringList> fromList;
    bool operator==(const ActRevert &) const = default;
};

// What an entry's texts were made of (the event as fetched and whom it
// names), so that they are made again in another interface language.
struct ActSource
{
    QString kind;
    QJsonObject metadata;
    QString summary;
    QString projectName;
    // The person's name; none: the project's owner ("创建者") when
    // `ownerActor`, else nobody known ("成员").
    std::optional<QString> actorName;
    bool ownerActor = false;
};

struct ActItem
{
    QUuid id;
    ActType type = ActType::edit;
    QString actorInitial;
    // What the initials' colours are picked by (ui::avatarColorsFor): the
    // actor's id as text, or the shown name when the event has no actor.
    QString avatarKey;
    QList<ActSeg> segs;
    QDateTime date;
    QString timeText;
    std::optional<QString> comment;
    std::optional<QUuid> restoreEventID;
    // The deleted shot that the restore brings back (its remote id).
    std::optional<QUuid> restoreShotID;
    std::optional<QUuid> revertEntityID;
    // The shot a shot event is about (its remote id); none for other events.
    std::optional<QUuid> shotID;
    QList<ActRevert> revertChanges;
    std::optional<model::ReferenceImageHistory::Change> revertImages;
    std::optional<QString> avatarPath;
    // None for an entry made otherwise (its texts stay as they are).
    std::optional<ActSource> source;

    // The entry offers a revert ("撤销"): a shot edit with something to write back.
    bool isRevertable() const { return !revertChanges.isEmpty() || revertImages.has_value(); }
    // The whole sentence as plain text (tests, accessibility).
    QString sentenceText() const;
};

} // namespace collab
