#pragma once

// Preset choices of five shot text fields (framing, camera movement, focal
// length, time of day, shooting location), the mapping between shown and
// stored texts, the normal form of a focal length, the rank of a time of
// day, and the option list of a field for a set of shots.
//
// The presets are Chinese base texts that double as lookup keys: a shot
// stores the preset itself and the interface shows its translation, so a
// project reads the same in every interface language. Focal lengths are the
// same text in every language.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace model {

class Shot;

namespace ShotFieldOptions {

enum class Category { size, movement, focalLength, shootingTime, shootingScene };

QString rawValue(Category c);                                // "size", "movement", ...
std::optional<Category> categoryFromRawValue(const QString &raw); // exact match
const QList<Category> &allCategories();

// The preset list of a category (shootingScene has none).
const QStringList &presets(Category c);

// The text shown for a stored value: a preset's translation in the interface
// language (or in the language of languageCode when given); any other value
// as stored. Focal-length presets are shown as they are.
QString displayText(const QString &value, Category c, const QString &languageCode = QString());

// The text to store for a shown or typed text: the preset whose shown text
// equals it exactly, else the text unchanged.
QString storedValue(const QString &display, Category c, const QString &languageCode = QString());

// "35" -> "35mm", "24～70 毫米" -> "24-70mm"; anything else comes back trimmed.
QString normalizedFocalLength(const QString &text);

// 0 "日出", 1 "日景", 2 "黄昏", 3 "夜景" (exact), 4 for every other text.
int shootingTimeRank(const QString &text);

// Presets first, then the other used texts in order of first appearance;
// for focalLength see focalLengthOptions(). Absent values count as "".
QStringList mergedOptions(Category c, const QList<std::optional<QString>> &values);

// mergedOptions of the field named by the category, read from each shot in
// order (an absent value counts as "").
QStringList options(Category c, const QList<Shot *> &shots);

// Focal lengths: presets and used values, normalised, de-duplicated without
// regard to letter case and sorted by lens length (texts without a leading
// number last).
QStringList focalLengthOptions(const QList<std::optional<QString>> &values);

} // namespace ShotFieldOptions

} // namespace model
