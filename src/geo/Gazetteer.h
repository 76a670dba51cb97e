#pragma once

// The cities of the world (about 25,000 with their coordinates, province,
// country, time zone and population) from libgeonames, searched by name
// and by position. Names come in the language asked for: "zh-Hans",
// "zh-Hant" or "en" (the interface's codes); the library translates through
// gettext, so every call sets the process's LANGUAGE for its duration
// (serialised; the calls are thread-safe). Its catalogues give most names in
// Simplified script under Traditional Chinese too: those are turned into
// Traditional script, and a Traditional query finds them.
//
//   auto &g = Gazetteer::shared();
//   for (int i : g.search(u"上海"_s, "zh-Hans")) g.city(i, "zh-Hans").name;   // "上海"
//   const auto near = g.nearest({48.85, 2.35}, 50);                          // Paris

#include "geo/GeoPoint.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace geo {

struct City
{
    int index = -1;
    QString name;
    QString state;
    QString country;
    QString countryCode;
    QString timeZone;
    GeoPoint point;
    quint32 population = 0;
};

class Gazetteer
{
public:
    static Gazetteer &shared();

    bool isAvailable() const { return m_count > 0; }
    int count() const { return m_count; }

    // Indexes of the cities whose names in that language (or in English)
    // begin with the words of the query, in the library's order.
    QList<int> search(const QString &query, const QString &languageCode) const;
    City city(int index, const QString &languageCode) const;
    // The city's name alone (cached per language).
    QString name(int index, const QString &languageCode) const;
    // Names of several cities at once (one switch of language for all).
    QStringList names(const QList<int> &indexes, const QString &languageCode) const;
    GeoPoint position(int index) const;
    quint32 population(int index) const;

    // The nearest city within maxKm, if any.
    std::optional<int> nearest(const GeoPoint &point, double maxKm) const;
    // Cities inside a box of the unit square (x may run past 0 or 1: the
    // world repeats), with at least minPopulation, most populous first.
    QList<int> citiesIn(const QRectF &world, quint32 minPopulation, int limit) const;

    // The gettext language list for an interface code ("zh-Hans" -> "zh_CN").
    static QByteArray gettextLanguage(const QString &languageCode);

private:
    Gazetteer();
    struct Entry
    {
        float lat, lon;
        float wx, wy;
        quint32 population;
    };
    static constexpr int gridSize = 64;
    std::vector<Entry> m_entries;
    std::vector<std::vector<int>> m_grid; // unit-square cells, most populous first
    int m_count = 0;
    mutable QMutex m_nameMutex;
    mutable QHash<QString, QHash<int, QString>> m_names;
};

} // namespace geo
