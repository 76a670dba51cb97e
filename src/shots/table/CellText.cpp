/*
 * Converts the fields of a shot to text for display, for accessibility labels and for exchange by
 * column id. cellText() gives what a person reads and is not meant to be parsed; the tooltip check
 * and the accessibility labels build on it. readValue() and writeValue() work on stored values
 * instead and share one text form, with status left out of both. The functions keep no state, and
 * writeValue() just calls the field setters: flagging the shot for sync and scheduling a commit
 * are up to the caller.
 */
#include "shots/table/CellText.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/ProjectCustomColumn.h"
#include "model/Shot.h"
#include "model/ShotFieldOptions.h"
#include "shots/columns/ColumnIds.h"
#include "shots/columns/TableArrangement.h"

#include <QLocale>
#include <cmath>

using namespace foundation;
using model::Shot;
using model::ShotFieldOptions::Category;
namespace ids = shots::columns::columnIds;

namespace shots::table {

// Gives the fewest digits that still read back as the same double, so 0.1 is "0.1" without a tail
// of rounding digits. Very large or small values come out with an exponent.
QString shortestDoubleText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Keeps a decimal point on whole numbers: 12 gives "12.0" and 1.5 stays "1.5". A text with an
// exponent is left alone, since ".0" after "1e+20" would no longer be a number; the finite test
// does the same for "nan" and "inf".
QString doubleText(double value)
{
    QString s = shortestDoubleText(value);
    if (std::isfinite(value) && !s.contains(u'.') && !s.contains(u'e'))
        s += QStringLiteral(".0");
    return s;
}

namespace {

QString optionalText(const std::optional<QString> &v)
{
    return v.value_or(QString());
}

// Follows the same rule as durationEditText(), so opening the editor does not change the look of
// the number. Change both together.
QString durationCellText(std::optional<double> d)
{
    if (!d)
        return QString();
    const double v = *d;
    if (!std::isfinite(v))
        return doubleText(v);
    if (v == std::floor(v) && std::fabs(v) < 9.0e15)
        return QString::number(qint64(v));
    return shortestDoubleText(v);
}

} // namespace

// Size, movement and shooting time pass through the option lookup, so their text may differ from
// the stored value. Use readValue() where the stored value is wanted. A missing optional value
// gives an empty text.
QString cellText(ShotColumn column, const Shot &shot)
{
    switch (column.value()) {
    case ShotColumn::size:
        return model::ShotFieldOptions::displayText(shot.size(), Category::size);
    case ShotColumn::movement:
        return model::ShotFieldOptions::displayText(shot.movement(), Category::movement);
    case ShotColumn::focalLength:
        return optionalText(shot.focalLength());
    case ShotColumn::shootingTime:
        return model::ShotFieldOptions::displayText(optionalText(shot.shootingTime()), Category::shootingTime);
    case ShotColumn::shootingScene:
        return optionalText(shot.shootingScene());
    case ShotColumn::duration:
        return durationCellText(shot.durationSec());
    case ShotColumn::status:
        return shot.status().label();
    case ShotColumn::tags:
        return shot.tags().join(QString::fromUtf8("、"));
    case ShotColumn::dialogue:
        return optionalText(shot.dialogue());
    case ShotColumn::note:
        return optionalText(shot.note());
    case ShotColumn::takeNote:
        return optionalText(shot.takeNote());
    }
    return QString();
}

QString shortTitle(ShotColumn column)
{
    switch (column.value()) {
    case ShotColumn::shootingTime:
        return L("时段");
    case ShotColumn::shootingScene:
        return L("场景");
    case ShotColumn::note:
        return L("备注");
    default:
        return column.title();
    }
}

// None means that the column cannot be read this way, as with status or an unknown id; an empty
// string means that it can but holds nothing. Callers need to keep the two apart.
std::optional<QString> readValue(const Shot &shot, const QString &columnId)
{
    if (columnId == ids::num())
        return shot.shotNumber();
    if (columnId == ids::content())
        return shot.content();
    // QMap::value gives an empty string for a missing key, so a custom column without a value
    // reads as empty, not as none.
    if (ids::isCustom(columnId))
        return shot.customFields().value(ids::customPart(columnId));
    const std::optional<ShotColumn> column = ids::builtin(columnId);
    if (!column)
        return std::nullopt;
    switch (column->value()) {
    case ShotColumn::size:
        return shot.size();
    case ShotColumn::movement:
        return shot.movement();
    case ShotColumn::focalLength:
        return optionalText(shot.focalLength());
    case ShotColumn::shootingTime:
        return optionalText(shot.shootingTime());
    case ShotColumn::shootingScene:
        return optionalText(shot.shootingScene());
    case ShotColumn::dialogue:
        return optionalText(shot.dialogue());
    case ShotColumn::note:
        return optionalText(shot.note());
    case ShotColumn::takeNote:
        return optionalText(shot.takeNote());
    case ShotColumn::duration:
        // Here 12 s reads "12.0", although the cell shows "12". The shortest form loses nothing,
        // so writeValue() gets the same double back.
        return shot.durationSec() ? doubleText(*shot.durationSec()) : QString();
    case ShotColumn::tags:
        // Joined by line breaks, unlike the cell's "、", because writeValue() splits on them. A tag
        // that contains "、" stays whole; one with a line break would not.
        return shot.tags().join(u'\n');
    case ShotColumn::status:
        break;
    }
    return std::nullopt;
}

// The names are literals independent of the enumerators, so renaming an enumerator must not touch
// them. A custom part of "abc" gives "custom:abc", and an unknown id gives an empty string. Status
// has a name here even though readValue() gives none for it.
QString syncedFieldOf(const QString &columnId)
{
    if (columnId == ids::num())
        return QStringLiteral("shot_number");
    if (columnId == ids::content())
        return QStringLiteral("content");
    if (ids::isCustom(columnId))
        return QStringLiteral("custom:") + ids::customPart(columnId);
    const std::optional<ShotColumn> column = ids::builtin(columnId);
    if (!column)
        return {};
    switch (column->value()) {
    case ShotColumn::size: return QStringLiteral("size");
    case ShotColumn::movement: return QStringLiteral("movement");
    case ShotColumn::focalLength: return QStringLiteral("focal_length");
    case ShotColumn::shootingTime: return QStringLiteral("shooting_time");
    case ShotColumn::shootingScene: return QStringLiteral("shooting_scene");
    case ShotColumn::dialogue: return QStringLiteral("dialogue");
    case ShotColumn::note: return QStringLiteral("note");
    case ShotColumn::takeNote: return QStringLiteral("take_note");
    case ShotColumn::duration: return QStringLiteral("duration_sec");
    case ShotColumn::tags: return QStringLiteral("tags");
    case ShotColumn::status: return QStringLiteral("status");
    }
    return {};
}

// Unknown ids and status are ignored without a sign to the caller.
void writeValue(Shot &shot, const QString &columnId, const QString &value)
{
    // Tests for empty only: a text of spaces counts as a value and is stored as it is.
    auto optionalOf = [](const QString &v) { return v.isEmpty() ? std::nullopt : std::optional<QString>(v); };
    if (columnId == ids::num()) {
        shot.setShotNumber(value);
        return;
    }
    if (columnId == ids::content()) {
        shot.setContent(value);
        return;
    }
    if (ids::isCustom(columnId)) {
        QMap<QString, QString> fields = shot.customFields();
        fields.insert(ids::customPart(columnId), value);
        shot.setCustomFields(fields); // blank values are dropped
        return;
    }
    const std::optional<ShotColumn> column = ids::builtin(columnId);
    if (!column)
        return;
    switch (column->value()) {
    case ShotColumn::size:
        shot.setSize(value);
        break;
    case ShotColumn::movement:
        shot.setMovement(value);
        break;
    case ShotColumn::focalLength:
        shot.setFocalLength(optionalOf(value));
        break;
    case ShotColumn::dialogue:
        shot.setDialogue(optionalOf(value));
        break;
    case ShotColumn::note:
        shot.setNote(optionalOf(value));
        break;
    case ShotColumn::takeNote:
        shot.setTakeNote(optionalOf(value));
        break;
    case ShotColumn::shootingTime:
        shot.setShootingTime(text::trimmedOrNone(value));
        break;
    case ShotColumn::shootingScene:
        shot.setShootingScene(text::trimmedOrNone(value));
        break;
    case ShotColumn::duration: {
        // The whole text is the number: no spaces, no unit; a number that is
        // not finite is never stored.
        bool ok = false;
        const double d = value.toDouble(&ok);
        const bool spaced = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
        shot.setDurationSec(ok && !spaced && std::isfinite(d) ? std::optional<double>(d) : std::nullopt);
        break;
    }
    case ShotColumn::tags:
        // Splitting an empty string would give a list with one empty tag, so that case is handled
        // apart.
        shot.setTags(value.isEmpty() ? QStringList() : value.split(u'\n'));
        break;
    case ShotColumn::status:
        break;
    }
}

// The result follows the order of allCases(), not that of the table. Duration and tags are judged
// by the stored value, the other columns by their display text, where blanks alone do not count as
// content.
QList<ShotColumn> hiddenColumnsWithContent(const Shot &shot, const QList<ShotColumn> &visible)
{
    QList<ShotColumn> out;
    for (ShotColumn c : ShotColumn::allCases()) {
        if (visible.contains(c))
            continue;
        switch (c.value()) {
        case ShotColumn::duration:
            if (shot.durationSec())
                out << c;
            break;
        // A shot's status is not optional, so it would be reported for shots that have nothing
        // else hidden.
        case ShotColumn::status:
            break;
        case ShotColumn::tags:
            if (!shot.tags().isEmpty())
                out << c;
            break;
        default:
            if (!text::isBlank(cellText(c, shot)))
                out << c;
            break;
        }
    }
    return out;
}

std::optional<QString> hiddenContentTooltip(const QList<ShotColumn> &hidden, const QMap<QString, QString> &titles)
{
    if (hidden.isEmpty())
        return std::nullopt;
    QStringList names;
    for (ShotColumn c : hidden) {
        // A title given for the id wins over the default one, even if it is empty.
        const QString id = ids::of(c);
        names << (titles.contains(id) ? titles.value(id) : columns::TableArrangement::defaultTitle(id));
    }
    // A prefix test, so regional codes such as "en-US" get the comma too. Two names read "A, B" in
    // English and "A、B" otherwise.
    const bool english = localization::resolvedCode().startsWith(QStringLiteral("en"));
    const QString joined = names.join(english ? QStringLiteral(", ") : QString::fromUtf8("、"));
    return Lf("隐藏的列里有内容：%@ · 点击显示", joined);
}

// Parts without content are replaced or left out, so no empty gaps are read aloud. Shot 3 without
// content or tags starts "镜头 3，未填写画面内容，", followed by the status, and in manage mode ends with
// whether it is checked.
QString rowAccessibilityLabel(const Shot &shot, bool manageMode, bool checked)
{
    QStringList parts;
    parts << Lf("镜头 %@", shot.shotNumber());
    parts << (shot.content().isEmpty() ? L("未填写画面内容") : shot.content());
    parts << shot.status().label();
    if (!shot.tags().isEmpty())
        parts << shot.tags().join(QString::fromUtf8("、"));
    if (manageMode)
        parts << (checked ? L("已选") : L("未选"));
    return parts.join(QString::fromUtf8("，"));
}

// `custom` matters for custom column ids alone; if it is null for one of those, there is no label.
// None is also the answer for an unknown id.
std::optional<CellAccessibility> cellAccessibility(const Shot &shot, const QString &columnId,
                                                   const model::ProjectCustomColumn *custom)
{
    const QString colon = QString::fromUtf8("：");
    const QString empty = L("空");
    auto orEmpty = [&](const QString &s) { return s.isEmpty() ? empty : s; };
    if (columnId == ids::num())
        return CellAccessibility{L("镜号") + colon + shot.shotNumber(), CellRole::Cell};
    if (columnId == ids::thumb()) {
        const int n = shot.referenceImageCount();
        // No images reads "参考图：空", three read "参考图：3 张". The cast matches the width that %lld
        // expects.
        return CellAccessibility{L("参考图") + colon + (n == 0 ? empty : Lf("%lld 张", qint64(n))), CellRole::Cell};
    }
    if (columnId == ids::content())
        return CellAccessibility{L("画面内容") + colon + orEmpty(shot.content()), CellRole::Cell};
    if (columnId == QLatin1String("trail"))
        return CellAccessibility{L("查看镜头卡片"), CellRole::Button};
    if (ids::isCustom(columnId)) {
        if (!custom)
            return std::nullopt;
        const QString stored = shot.customFieldValue(custom->id);
        // An empty stored value skips the lookup, and a lookup that finds nothing is read as "空"
        // as well.
        const std::optional<QString> shown = stored.isEmpty() ? std::nullopt : custom->displayText(stored);
        return CellAccessibility{custom->name + colon + orEmpty(shown.value_or(QString())),
                                 custom->type == QLatin1String("select") ? CellRole::PopUpButton : CellRole::Cell};
    }
    if (const std::optional<ShotColumn> c = ids::builtin(columnId))
        return CellAccessibility{c->title() + colon + orEmpty(cellText(*c, shot)), CellRole::Cell};
    return std::nullopt;
}

} // namespace shots::table
