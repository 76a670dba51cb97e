#pragma once

// JSON rows in which the backend answers table selects and remote procedures.
//
// Every row is a plain value with one field per JSON key; the field names
// are the snake_case keys themselves, declared in the order in which an
// encoded object writes them. Time stamps stay text (parseServerTimestamp
// turns them into instants when a caller needs one).
//
// Decoding rules: a required key must be present and not null; an optional
// key may be absent or null; a value of another JSON type, a UUID text that
// is not a UUID, a list element that is not text or a custom-field value that
// is not text fails the row, and one bad row fails the whole answer. Keys the
// row does not list are ignored.
//
// Encoding writes required fields always and optional fields only when they
// hold a value (never null). toJsonObject() gives a QJsonObject (sorted keys);
// encode() gives compact bytes with the keys in declaration order.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <stdexcept>

#include "foundation/Iso8601.h"

namespace model {

// The reason a backend answer could not be decoded.
class RowDecodeError : public std::runtime_error
{
public:
    explicit RowDecodeError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

struct RowDecodeReport;

struct ProjectRow {
    QUuid id;
    std::optional<QUuid> owner_id;
    QString name;
    QString type;
    QString orientation;
    std::optional<QString> client;
    std::optional<QString> shooting_date;
    std::optional<QString> updated_at;
    std::optional<QUuid> team_id;
    std::optional<QString> visibility;

    static constexpr const char *typeName = "ProjectRow";
    static std::optional<ProjectRow> fromJson(const QJsonObject &o, QString *error = nullptr);
    // Fills row in place; false (and the reason in *error) when o is not a valid row.
    static bool decodeInto(const QJsonObject &o, ProjectRow &row, QString *error = nullptr);
    // Decodes a whole answer straight from its bytes (a JSON array of rows).
    static QList<ProjectRow> decodeAnswer(QByteArrayView json, RowDecodeReport *report = nullptr);
    QJsonObject toJsonObject() const;
    QByteArray encode() const;
    bool operator==(const ProjectRow &) const = default;
};

struct ShotRow {
    QUuid id;
    QUuid project_id;
    qint64 order = 0;
    QString shot_number;
    std::optional<QString> size;
    std::optional<QString> movement;
    std::optional<QString> focal_length;
    std::optional<QString> shooting_time;
    std::optional<QString> shooting_scene;
    std::optional<QString> content;
    std::optional<QString> dialogue;
    std::optional<double> duration_sec;
    std::optional<QString> note;
    std::optional<QString> take_note;
    std::optional<QStringList> tags;
    std::optional<QString> ref_image_path;
    std::optional<QStringList> ref_image_paths;
    QString status;
    std::optional<QUuid> status_updated_by;
    std::optional<QString> updated_at;
    std::optional<QMap<QString, QString>> custom_fields;

    static constexpr const char *typeName = "ShotRow";
    static std::optional<ShotRow> fromJson(const QJsonObject &o, QString *error = nullptr);
    // Fills row in place; false (and the reason in *error) when o is not a valid row.
    static bool decodeInto(const QJsonObject &o, ShotRow &row, QString *error = nullptr);
    // Decodes a whole answer straight from its bytes (a JSON array of rows).
    static QList<ShotRow> decodeAnswer(QByteArrayView json, RowDecodeReport *report = nullptr);
    QJsonObject toJsonObject() const;
    QByteArray encode() const;
    bool operator==(const ShotRow &) const = default;
};

struct TeamRow {
    QUuid id;
    QString name;
    std::optional<QUuid> owner_id;
    QString default_permission;
    std::optional<QString> avatar_path;
    std::optional<QString> created_at;
    std::optional<QString> updated_at;

    static constexpr const char *typeName = "TeamRow";
    static std::optional<TeamRow> fromJson(const QJsonObject &o, QString *error = nullptr);
    // Fills row in place; false (and the reason in *error) when o is not a valid row.
    static bool decodeInto(const QJsonObject &o, TeamRow &row, QString *error = nullptr);
    // Decodes a whole answer straight from its bytes (a JSON array of rows).
    static QList<TeamRow> decodeAnswer(QByteArrayView json, RowDecodeReport *report = nullptr);
    QJsonObject toJsonObject() const;
    QByteArray encode() const;
    bool operator==(const TeamRow &) const = default;
};

struct TeamMemberDirectoryRow {
    QUuid id;
    QUuid team_id;
    QUuid user_id;
    std::optional<QString> display_name;
    std::optional<QString> email;
    std::optional<QString> masked_phone;
    std::optional<QString> avatar_path;
    std::optional<QString> role_label;
    QString team_role;
    std::optional<QString> created_at;

    static constexpr const char *typeName = "TeamMemberDirectoryRow";
    static std::optional<TeamMemberDirectoryRow> fromJson(const QJsonObject &o, QString *error = nullptr);
    // Fills row in place; false (and the reason in *error) when o is not a valid row.
    static bool decodeInto(const QJsonObject &o, TeamMemberDirectoryRow &row, QString *error = nullptr);
    // Decodes a whole answer straight from its bytes (a JSON array of rows).
    static QList<TeamMemberDirectoryRow> decodeAnswer(QByteArrayView json, RowDecodeReport *report = nullptr);
    QJsonObject toJsonObject() const;
    QByteArray encode() const;
    bool operator==(const TeamMemberDirectoryRow &) const = default;
};

struct MembershipRow {
    QUuid id;
    QUuid project_id;
    QUuid user_id;
    std::optional<QString> display_name;
    std::optional<QString> role_label;
    QString permission;
    std::optional<QString> created_at;

    static constexpr const char *typeName = "MembershipRow";
    static std::optional<MembershipRow> fromJson(const QJsonObject &o, QString *error = nullptr);
    // Fills row in place; false (and the reason in *error) when o is not a valid row.
    static bool decodeInto(const QJsonObject &o, MembershipRow &row, QString *error = nullptr);
    // Decodes a whole answer straight from its bytes (a JSON array of rows).
    static QList<MembershipRow> decodeAnswer(QByteArrayView json, RowDecodeReport *report = nullptr);
    QJsonObject toJsonObject() const;
    QByteArray encode() const;
    bool operator==(const MembershipRow &) const = default;
};

struct ProjectInviteRecordRow {
    QUuid id;
    QUuid project_id;
    QString token;
    QString permission;
    std::optional<QString> role_label;
    std::optional<QString> expires_at;
    std::optional<QString> revoked_at;
    QUuid created_by;
    std::optional<QString> created_at;

    static constexpr const char *typeName = "ProjectInviteRecordRow";
    static std::optional<ProjectInviteRecordRow> fromJson(const QJsonObject &o, QString *error = nullptr);
    // Fills row in place; false (and the reason in *error) when o is not a valid row.
    static bool decodeInto(const QJsonObject &o, ProjectInviteRecordRow &row, QString *error = nullptr);
    // Decodes a whole answer straight from its bytes (a JSON array of rows).
    static QList<ProjectInviteRecordRow> decodeAnswer(QByteArrayView json, RowDecodeReport *report = nullptr);
    QJsonObject toJsonObject() const;
    QByteArray encode() const;
    bool operator==(const ProjectInviteRecordRow &) const = default;
};

struct ProjectInviteLinkRow {
    QString token;
    QString permission;
    std::optional<QString> role_label;
    std::optional<QString> expires_at;

    static constexpr const char *typeName = "ProjectInviteLinkRow";
    static std::optional<ProjectInviteLinkRow> fromJson(const QJsonObject &o, QString *error = nullptr);
    // Fills row in place; false (and the reason in *error) when o is not a valid row.
    static bool decodeInto(const QJsonObject &o, ProjectInviteLinkRow &row, QString *error = nullptr);
    // Decodes a whole answer straight from its bytes (a JSON array of rows).
    static QList<ProjectInviteLinkRow> decodeAnswer(QByteArrayView json, RowDecodeReport *report = nullptr);
    QJsonObject toJsonObject() const;
    QByteArray encode() const;
    bool operator==(const ProjectInviteLinkRow &) const = default;
};

struct TeamInviteLinkRow {
    QString token;
    QString team_role;
    std::optional<QString> role_label;
    std::optional<QString> expires_at;

    static constexpr const char *typeName = "TeamInviteLinkRow";
    static std::optional<TeamInviteLinkRow> fromJson(const QJsonObject &o, QString *error = nullptr);
    // Fills row in place; false (and the reason in *error) when o is not a valid row.
    static bool decodeInto(const QJsonObject &o, TeamInviteLinkRow &row, QString *error = nullptr);
    // Decodes a whole answer straight from its bytes (a JSON array of rows).
    static QList<TeamInviteLinkRow> decodeAnswer(QByteArrayView json, RowDecodeReport *report = nullptr);
    QJsonObject toJsonObject() const;
    QByteArray encode() const;
    bool operator==(const TeamInviteLinkRow &) const = default;
};

} // namespace model

// Rows hold only relocatable members (QString, QUuid, Qt containers), so
// lists of them grow by moving memory, not element by element.
Q_DECLARE_TYPEINFO(model::ProjectRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(model::ShotRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(model::TeamRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(model::TeamMemberDirectoryRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(model::MembershipRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(model::ProjectInviteRecordRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(model::ProjectInviteLinkRow, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(model::TeamInviteLinkRow, Q_RELOCATABLE_TYPE);

namespace model {

// Rows of an answer that could not be read (decoding goes on row by row: a
// bad row is skipped, counted and reported, the others are used).
struct RowDecodeReport
{
    // One element that could not be read, with what could be read of it:
    // its "id" and "project_id" when they are UUID texts, its
    // "shot_number" when it is a text (for messages).
    struct Skipped
    {
        std::optional<QUuid> id;
        std::optional<QUuid> projectId;
        QString number;
        QString error;
    };

    qsizetype total = 0; // elements in the answer, read or not
    qsizetype skipped = 0;
    QString firstError;  // "<Row>[index]: …" of the first skipped row
    QList<Skipped> skippedRows;
};

// What can be read of an element that failed to decode as a row.
RowDecodeReport::Skipped skippedElement(const QJsonValue &element, const QString &error);

// The warning line for skipped rows ("<Row>: skipped n of m rows …"); logged
// by the decoders below.
void reportSkippedRows(const char *typeName, qsizetype total, const RowDecodeReport &report);

// Decodes an answer (a JSON array of row objects) row by row: an element
// that is not an object or lacks a required key (or has one of the wrong
// type) is skipped, counted in `report` and in one warning line, and the
// rest are returned.
template <typename Row>
QList<Row> decodeRows(const QJsonArray &answer, RowDecodeReport *report = nullptr)
{
    QList<Row> rows;
    rows.reserve(answer.size());
    RowDecodeReport local;
    QString error;
    qsizetype index = 0;
    for (const QJsonValue &v : answer) {
        QString problem;
        if (!v.isObject()) {
            problem = QStringLiteral("expected an object");
        } else if (!Row::decodeInto(v.toObject(), rows.emplace_back(), &error)) {
            rows.removeLast();
            problem = error;
        }
        if (!problem.isEmpty()) {
            const QString message = QStringLiteral("%1[%2]: %3").arg(QLatin1String(Row::typeName)).arg(index).arg(problem);
            if (local.skipped++ == 0)
                local.firstError = message;
            local.skippedRows.append(skippedElement(v, message));
        }
        ++index;
    }
    local.total = index;
    if (local.skipped)
        reportSkippedRows(Row::typeName, index, local);
    if (report)
        *report = local;
    return rows;
}

// Decodes the bytes of an answer directly, without building a QJsonDocument
// first (the fast path for large answers). Throws RowDecodeError when the
// bytes are not valid JSON or not an array; bad rows are skipped as above.
template <typename Row>
QList<Row> decodeRows(const QByteArray &json, RowDecodeReport *report = nullptr)
{
    return Row::decodeAnswer(QByteArrayView(json), report);
}

// The same for a parsed array (kept for callers that test for failure: an
// array never fails as a whole, so this always has a value).
template <typename Row>
std::optional<QList<Row>> tryDecodeRows(const QJsonArray &answer, QString *error = nullptr)
{
    RowDecodeReport report;
    QList<Row> rows = decodeRows<Row>(answer, &report);
    if (error)
        *error = report.firstError;
    return rows;
}

// Encodes rows as a JSON array, keys of each object in declaration order.
template <typename Row>
QByteArray encodeRows(const QList<Row> &rows)
{
    QByteArray out("[");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i)
            out += ',';
        out += rows.at(i).encode();
    }
    out += ']';
    return out;
}

} // namespace model
