#pragma once

// The eleven optional built-in columns of the shot table. Each has a raw
// value (the table's word for it, equal to the case name), a default title
// (looked up at every use) and a backend name (the word the stored layout on
// the backend uses). Raw values never travel to the backend; ColumnIds.h is
// the one place where the two vocabularies meet.
//
// Declaration order is the default column order; the first eight cases are
// visible by default.

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace shots::columns {

class ShotColumn
{
public:
    enum Value : quint8 {
        size,
        movement,
        focalLength,
        shootingTime,
        shootingScene,
        duration,
        status,
        tags,
        dialogue,
        note,
        takeNote
    };

    constexpr ShotColumn(Value v = size) : m_value(v) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    // "size", "movement", "focalLength", ... (also the column's id).
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // Localised default title ("景别", "运镜", ...), looked up at each call.
    QString title() const;
    // Its Chinese wording, the lookup key.
    const char *titleKey() const;
    // "size", "movement", "focal_length", "shooting_time", "shooting_scene",
    // "duration_sec", "status", "tags", "dialogue", "note", "take_note".
    QString backendName() const;

    // Exact, case-sensitive matches; anything else gives none.
    static std::optional<ShotColumn> fromRawValue(QStringView raw);
    static std::optional<ShotColumn> fromBackendName(QStringView name);

    // The eleven cases in declaration order (the default column order).
    static const QList<ShotColumn> &allCases();
    // size … tags: the columns shown until a layout says otherwise.
    static const QList<ShotColumn> &defaultVisible();

private:
    Value m_value;
};

inline size_t qHash(ShotColumn c, size_t seed = 0) noexcept { return ::qHash(int(c.value()), seed); }

} // namespace shots::columns
