#pragma once

// Widths of the shot table's columns: defaults, limits, automatic widths
// fitted to the project's texts, manual widths kept as a multiple of the
// default, and their storage per project (version-2 JSON, legacy widths).
//
// Stored in the settings, per project key (the project id in lower case):
//   "mac.shotTable.columnPreferences." + key  JSON bytes
//       {"version":2,"preferences":{"size":{"mode":"manual","scale":1.25},"content":{"mode":"auto"}}}
//   "mac.shotTable.columnWidths." + key       map width key -> width in points
// The widths map is read only when the JSON is missing or unusable.

#include "shots/columns/TableArrangement.h"

#include <QByteArray>
#include <QFont>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

namespace foundation { class Settings; }
namespace model {
class Shot;
struct ProjectCustomColumn;
} // namespace model

namespace shots::table {

struct WidthPref
{
    enum class Mode { automatic, manual };
    Mode mode = Mode::automatic;
    std::optional<double> scale; // manual: multiple of the default width

    static WidthPref automatic() { return {Mode::automatic, std::nullopt}; }
    static WidthPref manual(double scale) { return {Mode::manual, scale}; }
    bool operator==(const WidthPref &) const = default;
};

using WidthPrefs = QMap<QString, WidthPref>;

struct WidthPayload
{
    int version = 2;
    WidthPrefs preferences;

    QByteArray toJson() const;
    // None unless the bytes are a JSON object with an integer "version" and
    // a "preferences" object whose entries all have a known "mode".
    static std::optional<WidthPayload> fromJson(const QByteArray &json);
};

QString columnPreferencesKey(const QString &projectKey);
QString columnWidthsKey(const QString &projectKey);

// Default width of a width key for the project's aspect ratio.
double defaultWidth(const QString &key, double ratio);
// The thumbnail column's own width for the project's aspect ratio.
double thumbnailColumnWidth(double ratio);
// The least width the thumbnail column gives way to before the table scrolls
// sideways: frames 60 pt high (the rows get lower with them).
double thumbnailFloorWidth(double ratio);
struct WidthLimits
{
    double min;
    double max;
    double clamp(double w) const { return qBound(min, w, max); }
};
// Limits of a column id ("spacer" is 0 … 100000).
WidthLimits widthLimits(const QString &id, double ratio);

// Measured single-line widths, rounded up, cached by font and text; the
// cache is emptied when it would grow beyond 20000 entries.
class TextWidths
{
public:
    static constexpr int limit = 20000;
    double width(const QString &text, const QFont &font);
    int count() const { return int(m_cache.size()); }
    void clear() { m_cache.clear(); }

private:
    QHash<QString, double> m_cache;
};

// What automatic widths are computed from.
struct WidthInputs
{
    QList<model::Shot *> shots;
    QList<model::ProjectCustomColumn> customColumns;
    QMap<QString, QString> titles; // the arrangement's titles
    double ratio = 16.0 / 9.0;
};

// Automatic width of a column id (see the rules in ColumnWidths.cpp).
double autoWidth(const QString &id, const WidthInputs &inputs, TextWidths &texts);
// Rounds half away from zero.
double roundPoints(double v);

// Width preferences of a project: the version-2 JSON, else the legacy widths
// as manual scales (0.2 … 8), else none.
WidthPrefs loadWidthPreferences(foundation::Settings &settings, const QString &projectKey, double ratio);
// Writes both forms.
void saveWidthPreferences(foundation::Settings &settings, const QString &projectKey, const WidthPrefs &prefs,
                          const QMap<QString, double> &widths);

} // namespace shots::table
