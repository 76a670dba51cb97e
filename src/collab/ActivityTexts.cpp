// The words of the activity feed: each kind's sentence after the actor's
// name, the description of a shot edit, field labels, value texts and the
// relative time of an entry.

#include "collab/ActivitySync.h"

#include "cloudsync/TagText.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/PermissionLevel.h"
#include "model/RoleTag.h"
#include "model/ShotFieldOptions.h"
#include "model/ShotStatus.h"

#include <QJsonArray>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

using namespace foundation;

namespace collab {

namespace {

// Stands for a value that cannot be told: a duration out of range in formatValue(), or a status
// event that names no status in sentence(). An empty field reads as "空" instead, so the two stay
// distinct.
const QString kDash = QStringLiteral("—");

// QDate counts weeks from Monday and hands back the year the week belongs to, which can differ
// from the calendar year. 30 December 2024 and 2 January 2025 both give week 1 of 2025, so they
// match; the same week number a year apart does not.
bool sameWeekOfYear(const QDate &a, const QDate &b)
{
    int ya = 0;
    int yb = 0;
    const int wa = a.weekNumber(&ya);
    const int wb = b.weekNumber(&yb);
    return wa == wb && ya == yb;
}

} // namespace

// The number goes through metadataText(), so 3, 3.0 and " 3 " in the metadata all give the same
// chip. A missing or blank number shows "--", which keeps the sentence whole.
ActSeg ActivitySync::shotChip(const QJsonObject &metadata)
{
    const auto number = metadataText(metadata.value(QLatin1String("shot_number")));
    return ActSeg::chip(Lf("镜号 %@", number.value_or(QStringLiteral("--"))));
}

// Three outcomes: no value reads as "空", a raw value that ShotStatus knows becomes a status
// segment, and an unknown one is shown as it came. Pass the raw value here, not a label, or the
// lookup by raw value has nothing to match.
ActSeg ActivitySync::statusSegment(const std::optional<QString> &value)
{
    if (!value)
        return ActSeg::val(L("空"));
    if (const auto s = model::ShotStatus::fromRawValue(*value))
        return ActSeg::ofStatus(*s);
    return ActSeg::val(*value);
}

QString quotedValue(const QString &text)
{
    return Lf("「%@」", text);
}

// A field that is not in the table is shown by its raw name, so an edit of an unlisted field still
// counts and reads as a change.
QString ActivitySync::fieldLabel(const QString &field)
{
    // The static table holds source texts and L() runs at the return. Storing L() results here
    // would freeze the labels in the language of the first call.
    static const QHash<QString, const char *> labels{
        {QStringLiteral("shot_number"), "镜号"},       {QStringLiteral("size"), "景别"},
        {QStringLiteral("movement"), "运镜"},          {QStringLiteral("focal_length"), "焦段"},
        {QStringLiteral("shooting_time"), "场景时段"}, {QStringLiteral("shooting_scene"), "拍摄场景"},
        {QStringLiteral("content"), "画面内容"},       {QStringLiteral("dialogue"), "台词"},
        {QStringLiteral("duration_sec"), "时长"},      {QStringLiteral("note"), "备注/机位"},
        {QStringLiteral("take_note"), "实拍记录"},     {QStringLiteral("status"), "状态"},
        {QStringLiteral("ref_image_path"), "参考图"},  {QStringLiteral("tags"), "标签"},
    };
    const auto it = labels.constFind(field);
    return it == labels.constEnd() ? field : L(*it);
}

// None means "empty" to describeChange(), which picks its wording by it. A text of nothing but
// white space therefore has to end as none here, or clearing a field would read as a change to a
// blank value.
std::optional<QString> ActivitySync::formatValue(const QString &field, const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    const QString t = text::trimWhitespaceAndNewlines(*value);
    if (t.isEmpty())
        return std::nullopt;
    if (field == QLatin1String("status")) {
        if (const auto s = model::ShotStatus::fromRawValue(t))
            return s->label();
        return t;
    }
    // A framing, a movement or a time of day that is one of the presets
    // reads in the interface language, as the board and the table show it.
    {
        using Category = model::ShotFieldOptions::Category;
        // Only these three fields have presets to translate. They return from this block, so a
        // size or a movement never reaches the duration and plain text handling below.
        static const QHash<QString, Category> presetFields{{QStringLiteral("size"), Category::size},
                                                           {QStringLiteral("movement"), Category::movement},
                                                           {QStringLiteral("shooting_time"), Category::shootingTime}};
        const auto it = presetFields.constFind(field);
        if (it != presetFields.constEnd())
            return text::excerpt(model::ShotFieldOptions::displayText(t, *it), 24);
    }
    if (field == QLatin1String("duration_sec")) {
        bool ok = false;
        // The C locale reads "12.5" with a point whatever the interface language is; the stored
        // text does not follow the user's settings.
        const double d = QLocale::c().toDouble(t, &ok);
        // A number too large for a double reads as no number at all; it is
        // still a duration beyond range.
        static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
        // "1e999" has the form of a number and gives the dash. "about 5" does not match and falls
        // through to the plain text at the end, so a duration written in words stays readable.
        if (!ok && decimal.match(t).hasMatch())
            return kDash;
        // "12.0" comes out as "12 秒" and "12.50" as "12.5 秒". "inf" and "nan" parse as well, so
        // they must be caught before shortestDecimal(), which takes finite numbers.
        if (ok) {
            // Not finite, or whole beyond what a count of seconds can be.
            if (!std::isfinite(d) || (std::trunc(d) == d && std::fabs(d) >= 9.0e15))
                return kDash;
            return Lf("%@ 秒", shortestDecimal(d));
        }
    }
    return text::excerpt(t, 24);
}

// Entries without a text (objects, null, blank strings) are skipped one by one and the other tags
// stay. Anything but a list counts as no tags, so a change from null to ["a"] is summed up as one
// from an empty list.
QStringList ActivitySync::tagList(const QJsonValue &value)
{
    QStringList out;
    if (!value.isArray())
        return out;
    for (const QJsonValue &v : value.toArray())
        if (const auto s = metadataText(v))
            out.append(*s);
    return out;
}

QString ActivitySync::imageChangeText(const QStringList &from, const QStringList &to)
{
    return model::ReferenceImageHistory::activityText(model::ReferenceImageHistory::classify(from, to));
}

// None means that the entry is not to be told at all: it is no object, names no field, or is left
// out on purpose. sentence() counts the results, so each description returned here can tip it from
// the detailed wording to the list of labels.
std::optional<ActivitySync::ChangeDescription> ActivitySync::describeChange(const QJsonValue &entry,
                                                                            bool imagesPresent)
{
    const QJsonObject o = entry.toObject();
    if (o.isEmpty())
        return std::nullopt;
    const auto field = metadataText(o.value(QLatin1String("field")));
    if (!field)
        return std::nullopt;
    // sentence() adds the image change itself from the metadata's image lists. Without this test
    // one edit would be counted twice and its label listed twice.
    if (imagesPresent && *field == QLatin1String("ref_image_path"))
        return std::nullopt;
    // The board position is no field anyone reads: a shot that moved (and
    // was renumbered with it) tells its new number, not its position.
    if (*field == QLatin1String("order"))
        return std::nullopt;
    const QString label = fieldLabel(*field);
    ChangeDescription d{label, {}};
    if (*field == QLatin1String("ref_image_path")) {
        d.segs = {ActSeg::txt(L("更换了参考图"))};
    } else if (*field == QLatin1String("tags")) {
        // An empty summary would end the sentence at the colon, so "空" takes its place.
        const QString summary =
            cloudsync::tagChangeSummary(tagList(o.value(QLatin1String("from"))), tagList(o.value(QLatin1String("to"))));
        d.segs = {ActSeg::txt(label + L("：")), ActSeg::val(summary.isEmpty() ? L("空") : summary)};
    } else if (*field == QLatin1String("status")) {
        // The raw values go to statusSegment() and not through formatValue(), because a status is
        // its own kind of segment and not plain text. Without an old status the "from" half is
        // dropped.
        const auto from = metadataText(o.value(QLatin1String("from")));
        const auto to = metadataText(o.value(QLatin1String("to")));
        if (from)
            d.segs = {ActSeg::txt(label + L("由 ")), statusSegment(from), ActSeg::txt(L(" 改为 ")), statusSegment(to)};
        else
            d.segs = {ActSeg::txt(label + L("改为 ")), statusSegment(to)};
    } else {
        // With a duration, none to 5 gives "时长填为 5 秒", 5 to none gives "清空了 时长", and 5 to 8 gives
        // "时长由 5 秒 改为 8 秒". When both sides are empty the last branch runs and shows "空" twice.
        const auto from = formatValue(*field, metadataText(o.value(QLatin1String("from"))));
        const auto to = formatValue(*field, metadataText(o.value(QLatin1String("to"))));
        if (!from && to)
            d.segs = {ActSeg::txt(label + L("填为 ")), ActSeg::val(*to)};
        else if (from && !to)
            d.segs = {ActSeg::txt(L("清空了 ") + label)};
        else
            d.segs = {ActSeg::txt(label + L("由 ")), ActSeg::val(from.value_or(L("空"))), ActSeg::txt(L(" 改为 ")),
                      ActSeg::val(to.value_or(L("空")))};
    }
    return d;
}

// Keeps the order of the metadata and drops entries that describeChange() leaves out. An empty
// result is normal, for instance when only "order" changed; sentence() then says no more than that
// the shot was edited.
QList<ActivitySync::ChangeDescription> ActivitySync::changeDescriptions(const QJsonObject &metadata,
                                                                        bool imagesPresent)
{
    QList<ChangeDescription> out;
    const QJsonValue changes = metadata.value(QLatin1String("changes"));
    if (!changes.isArray())
        return out;
    for (const QJsonValue &v : changes.toArray())
        if (auto d = describeChange(v, imagesPresent))
            out.append(*d);
    return out;
}

// The texts open with a space because the actor's name stands directly before them. Kinds are
// compared one after the other, exact names first; a new "member." kind with words of its own must
// go above the prefix test near the end.
QList<ActSeg> ActivitySync::sentence(const QString &kind, const QJsonObject &metadata, const QString &summary,
                                     const QString &projectName)
{
    // Permission and role are independent: either, both or neither may follow the sentence, each
    // bringing its own separator.
    const auto permissionAndRole = [&metadata](QList<ActSeg> &segs) {
        if (const auto p = metadataText(metadata.value(QLatin1String("permission")))) {
            segs.append(ActSeg::txt(L("，权限：")));
            segs.append(ActSeg::perm(model::PermissionLevel::fromServerValue(*p).label()));
        }
        const auto label = model::RoleTag::displayLabel(metadataText(metadata.value(QLatin1String("role_label"))),
                                                        model::RoleTag::other);
        if (label) {
            segs.append(ActSeg::txt(L(" · 角色：")));
            segs.append(ActSeg::perm(*label));
        }
    };

    if (kind == QLatin1String("project.created"))
        return {ActSeg::txt(L(" 创建了项目 ")), ActSeg::chip(projectName)};
    if (kind == QLatin1String("project.updated"))
        return {ActSeg::txt(L(" 更新了项目信息"))};
    if (kind == QLatin1String("shot.created"))
        return {ActSeg::txt(L(" 添加了 ")), shotChip(metadata)};
    if (kind == QLatin1String("shot.deleted"))
        return {ActSeg::txt(L(" 删除了 ")), shotChip(metadata)};
    if (kind == QLatin1String("shot.status_updated")) {
        // A missing status shows the dash here. statusSegment() would say "空", which reads as if
        // the status had been set to empty.
        const auto status = metadataText(metadata.value(QLatin1String("status")));
        return {ActSeg::txt(L(" 把 ")), shotChip(metadata), ActSeg::txt(L(" 的状态改为 ")),
                status ? statusSegment(status) : ActSeg::val(kDash)};
    }
    if (kind == QLatin1String("shot.commented"))
        return {ActSeg::txt(L(" 评论了 ")), shotChip(metadata)};
    if (kind == QLatin1String("shot.updated")) {
        const auto images = imageChange(metadata);
        QList<ChangeDescription> descriptions = changeDescriptions(metadata, images.has_value());
        // The image change goes last, so in an edit of four or more things it is not among the
        // three labels that are named.
        if (images)
            descriptions.append({fieldLabel(QStringLiteral("ref_image_path")),
                                 {ActSeg::txt(imageChangeText(images->from, images->to))}});
        const qsizetype n = descriptions.size();
        if (images && n == 1) {
            // One text around the shot, so that each language puts the shot
            // where its sentence needs it ("removed 2 reference images in
            // Shot 1"); %1$@ is the shot, %2$@ the change.
            const QString sentence = L(" 在 %1$@ %2$@");
            // The shot's slot is left empty because the shot is a chip, not text. It still has to
            // take the first place, so that %2$@ finds the change in the second.
            const QVariantList values{QString(), imageChangeText(images->from, images->to)};
            // The wording is split before it is filled. For " 在 %1$@ %2$@" the shot stands at 3:
            // the three characters before it become the first text, and the rest from 3 + 4 = 7,
            // past the placeholder, becomes the second. A translation that ends with the shot
            // leaves the second text empty, and it is dropped.
            const qsizetype at = sentence.indexOf(QLatin1String("%1$@"));
            const QString before = fillPlaceholders(at < 0 ? sentence : sentence.left(at), values);
            const QString after = at < 0 ? QString() : fillPlaceholders(sentence.mid(at + 4), values);
            QList<ActSeg> segs;
            if (!before.isEmpty())
                segs.append(ActSeg::txt(before));
            segs.append(shotChip(metadata));
            if (!after.isEmpty())
                segs.append(ActSeg::txt(after));
            return segs;
        }
        if (n == 0)
            return {ActSeg::txt(L(" 编辑了 ")), shotChip(metadata)};
        // A single change is told in full with its old and new value; from two on only the labels
        // are named.
        if (n == 1) {
            QList<ActSeg> segs{ActSeg::txt(L(" 把 ")), shotChip(metadata), ActSeg::txt(L(" 的"))};
            segs += descriptions.first().segs;
            return segs;
        }
        QStringList labels;
        for (qsizetype i = 0; i < qMin<qsizetype>(3, n); ++i)
            labels.append(descriptions.at(i).label);
        // Three changes are all named and need no count. With size, movement, note and status the
        // text is "景别、运镜、备注/机位 等4项": the count covers all four, not the one left out.
        const QString more = n >= 4 ? Lf(" 等%lld项", qint64(n)) : QString();
        return {ActSeg::txt(L(" 修改了 ")), shotChip(metadata),
                ActSeg::txt(Lf(" 的 %@%@", labels.join(L("、")), more))};
    }
    if (kind == QLatin1String("member.removed"))
        return {ActSeg::txt(L(" 移除了成员"))};
    if (kind == QLatin1String("member.left"))
        return {ActSeg::txt(L(" 退出了项目"))};
    if (kind == QLatin1String("member.added")) {
        QList<ActSeg> segs{ActSeg::txt(L(" 加入了项目"))};
        permissionAndRole(segs);
        return segs;
    }
    // Catches the member kinds not handled above, so it has to stay below them; moved up, it would
    // word a removal as a change of permission.
    if (kind.startsWith(QLatin1String("member."))) {
        QList<ActSeg> segs{ActSeg::txt(L(" 更新了成员权限"))};
        permissionAndRole(segs);
        return segs;
    }
    // A kind without a sentence here shows the summary stored with the event, in whatever language
    // that was written.
    return {ActSeg::txt(QStringLiteral(" ") + summary)};
}

// The local calendar day decides first and the elapsed time only within today. An entry of 23:50
// read at 00:10 is therefore "昨天 23:50" and not twenty minutes old. A time slightly ahead of the
// clock gives a negative span, which is below 60 and reads as "刚刚".
QString ActivitySync::relativeTime(const QDateTime &date, const QDateTime &now)
{
    const QDateTime local = date.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const qint64 elapsed = local.secsTo(localNow);
    if (local.date() == localNow.date()) {
        if (elapsed < 60)
            return L("刚刚");
        // Whole division rounds down: 3599 seconds are 59 minutes, and 3600 is the first full
        // hour.
        if (elapsed < 3600)
            return Lf("%lld 分钟前", elapsed / 60);
        return Lf("%lld 小时前", elapsed / 3600);
    }
    const QLocale locale = localization::currentLocale();
    // The translated text is itself a date format. Letters that Qt reads as fields, such as d, s
    // or t, must stand in single quotes in a translation, or they turn into parts of the date.
    if (local.date() == localNow.date().addDays(-1))
        return locale.toString(local, L("昨天 HH:mm"));
    // Weeks begin on Monday, so on a Wednesday the entry of Monday shows its weekday, while on a
    // Monday the entry of last Saturday already shows "M/d".
    if (sameWeekOfYear(local.date(), localNow.date()))
        return locale.toString(local, QStringLiteral("ddd"));
    return locale.toString(local, QStringLiteral("M/d"));
}

} // namespace collab
