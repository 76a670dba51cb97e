#pragma once

// One user-defined column of the shot table, kept as JSON text inside the
// project (Project::customColumnsJSON) and exchanged with the backend in the
// same JSON form: an array of {"id","name","type"[,"deleted"][,"options"]}.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace model {

struct ProjectCustomColumn
{
    // One choice of a "select" column.
    struct Option
    {
        QString id;
        QString name;
        QString color; // one of colorNames(); other names show as grey

        static const QStringList &colorNames();

        bool operator==(const Option &o) const = default;

        QJsonObject toJson() const;
        // None when a key is missing or not a string.
        static std::optional<Option> fromJson(const QJsonObject &o);
    };

    QString id;   // unique within the project; key of the column's values in each shot
    QString name; // column title
    QString type; // "text" or "select"
    std::optional<bool> deleted;
    std::optional<QList<Option>> options;

    // Absent `deleted` differs from false; absent options differ from an empty list.
    bool operator==(const ProjectCustomColumn &o) const = default;

    // For a "select" column the name of the chosen option (none when nothing
    // matches); for any other type the value itself.
    std::optional<QString> displayText(const QString &value) const;
    // The first option with this id.
    std::optional<Option> option(const QString &optionId) const;
    // Colour for an option about to be added: red, orange, ... pink, by option count modulo 7.
    QString nextOptionColor() const;
    bool isDeleted() const { return deleted.value_or(false); }

    QJsonObject toJson() const;
    static std::optional<ProjectCustomColumn> fromJson(const QJsonObject &o);

    // Compact JSON array with keys in declaration order, UTF-8.
    static QByteArray encodeList(const QList<ProjectCustomColumn> &columns);
    // None when the bytes are not a JSON array of valid column objects: one
    // bad column spoils the whole list.
    static std::optional<QList<ProjectCustomColumn>> decodeList(const QByteArray &json);
    static std::optional<QList<ProjectCustomColumn>> decodeList(const QJsonArray &array);
};

} // namespace model
