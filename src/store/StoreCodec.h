#pragma once

// How model values sit in store columns:
//   text -> TEXT, optional text -> TEXT or NULL, integer/bool -> INTEGER,
//   real -> REAL, instant -> INTEGER milliseconds since the epoch (UTC),
//   UUID -> TEXT in canonical upper-case form,
//   list of text -> TEXT of length-prefixed items ("3:abc0:2:xy"), which keeps
//   any character (commas, line breaks) and reads back without a JSON parse.

#include <QDateTime>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <optional>

namespace store {

namespace codec {

QString uuidText(const QUuid &id);
QString encodeList(const QStringList &list);
QStringList decodeList(const QString &text);

// Qt SQL binds a null QString as NULL; an empty text must stay a text.
inline QVariant toSql(const QString &v) { return v.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(v); }
inline QVariant toSql(const std::optional<QString> &v) { return v ? toSql(*v) : QVariant(QMetaType::fromType<QString>()); }
inline QVariant toSql(int v) { return v; }
inline QVariant toSql(bool v) { return int(v); }
inline QVariant toSql(double v) { return v; }
inline QVariant toSql(const std::optional<double> &v) { return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>()); }
inline QVariant toSql(const QDateTime &v) { return v.isValid() ? QVariant(v.toMSecsSinceEpoch()) : QVariant(QMetaType::fromType<qlonglong>()); }
inline QVariant toSql(const std::optional<QDateTime> &v) { return v ? toSql(*v) : QVariant(QMetaType::fromType<qlonglong>()); }
inline QVariant toSql(const QUuid &v) { return uuidText(v); }
inline QVariant toSql(const std::optional<QUuid> &v) { return v ? QVariant(uuidText(*v)) : QVariant(QMetaType::fromType<QString>()); }
inline QVariant toSql(const QStringList &v) { return toSql(encodeList(v)); }

inline void fromSql(const QVariant &s, QString &v) { v = s.toString(); }
inline void fromSql(const QVariant &s, std::optional<QString> &v)
{
    if (s.isNull())
        v.reset();
    else
        v = s.toString();
}
inline void fromSql(const QVariant &s, int &v) { v = int(s.toLongLong()); }
inline void fromSql(const QVariant &s, bool &v) { v = s.toLongLong() != 0; }
inline void fromSql(const QVariant &s, double &v) { v = s.toDouble(); }
inline void fromSql(const QVariant &s, std::optional<double> &v)
{
    if (s.isNull())
        v.reset();
    else
        v = s.toDouble();
}
inline void fromSql(const QVariant &s, QDateTime &v)
{
    v = s.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(s.toLongLong(), Qt::UTC);
}
inline void fromSql(const QVariant &s, std::optional<QDateTime> &v)
{
    if (s.isNull())
        v.reset();
    else
        v = QDateTime::fromMSecsSinceEpoch(s.toLongLong(), Qt::UTC);
}
inline void fromSql(const QVariant &s, QUuid &v) { v = QUuid::fromString(s.toString()); }
inline void fromSql(const QVariant &s, std::optional<QUuid> &v)
{
    if (s.isNull())
        v.reset();
    else
        v = QUuid::fromString(s.toString());
}
inline void fromSql(const QVariant &s, QStringList &v) { v = decodeList(s.toString()); }

} // namespace codec

} // namespace store
