/*
 * Loads, saves and resolves one project's table arrangement. A stored value passes from the
 * settings through fromJson() and an owner check, and whatever fails either step reads as nothing
 * stored. The saved order may name columns that are gone or lack new ones, so it is kept as it was
 * read, and resolvedOrder() fits it to the columns that exist at the time of the call. Saving runs
 * the other way, through toJson() into the settings, and then posts the change.
 */
#include "shots/columns/TableArrangement.h"

#include "shots/columns/ColumnIds.h"
#include "shots/columns/ShotColumn.h"

#include "foundation/Localization.h"
#include "foundation/NotificationBus.h"
#include "foundation/Settings.h"
#include "foundation/Text.h"
#include "model/TextLimits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace foundation;

namespace shots::columns {

namespace {

constexpr qsizetype kMaxTitleLength = 20;

// None unless the value is an array of strings throughout: a single number or null rejects the
// whole list instead of being skipped. A missing key arrives as an undefined value and is rejected
// too, while an empty array gives an empty list.
std::optional<QStringList> stringList(const QJsonValue &v)
{
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString())
            return std::nullopt;
        out << e.toString();
    }
    return out;
}

QJsonArray jsonArray(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

} // namespace

QString TableArrangement::changedNotification() { return QStringLiteral("kv.table.arrangementChanged"); }

QString TableArrangement::storageKey(const QString &projectKey)
{
    return QStringLiteral("mac.shotTable.arrangement.") + projectKey;
}

QString TableArrangement::defaultTitle(const QString &id)
{
    // Tested first, so a custom id comes back as it is and never reaches the built-in lookup. The
    // localised titles are looked up at each call and follow the current language.
    if (columnIds::isCustom(id))
        return id;
    if (id == columnIds::num())
        return L("镜号");
    if (id == columnIds::thumb())
        return L("参考图");
    if (id == columnIds::content())
        return L("画面内容");
    if (const auto column = columnIds::builtin(id))
        return column->title();
    return id;
}

void TableArrangement::setTitle(const QString &title, const QString &id)
{
    // Trimming comes before cutting, so leading blanks do not use up the 20 characters. The second
    // limit grows with codePointsPerCharacter and also bounds titles whose visible characters
    // consist of many code points.
    const QString cut = text::graphemePrefix(text::trimWhitespaceAndNewlines(title), kMaxTitleLength,
                                             kMaxTitleLength * model::textlimits::codePointsPerCharacter);
    // A title equal to the default is dropped rather than stored, so the header goes on following
    // the language. The comparison uses the default title in the language current at the time of
    // the call.
    if (!cut.isEmpty() && cut != defaultTitle(id))
        titles.insert(id, cut);
    else
        titles.remove(id);
}

QStringList TableArrangement::resolvedOrder(const QList<ShotColumn> &builtins, const QStringList &customIds,
                                            const QStringList &order, const QStringList &pinned)
{
    QStringList builtinIds;
    builtinIds.reserve(builtins.size());
    for (ShotColumn c : builtins)
        builtinIds << columnIds::of(c);

    // The thumb and content columns are candidates even when the layout's built-in list does not
    // name them.
    QSet<QString> candidates{columnIds::thumb(), columnIds::content()};
    for (const QString &id : std::as_const(builtinIds))
        candidates.insert(id);
    for (const QString &id : customIds)
        candidates.insert(id);

    // The saved sequence, without ids of columns that do not exist now (a
    // repeated id counts at its first place).
    QStringList list;
    QSet<QString> placed;
    for (const QString &id : order) {
        if (candidates.contains(id) && !placed.contains(id)) {
            list << id;
            placed.insert(id);
        }
    }

    // Columns the saved order does not know yet.
    auto place = [&](const QString &id) {
        if (placed.contains(id))
            return;
        placed.insert(id);
        // A missing thumb goes to the front and a missing content right behind the thumb; other
        // newcomers go to the end. With a saved order of X, thumb, Y, content lands between thumb
        // and Y.
        if (id == columnIds::thumb()) {
            list.prepend(id);
        } else if (id == columnIds::content()) {
            const qsizetype thumbAt = list.indexOf(columnIds::thumb());
            list.insert(thumbAt >= 0 ? thumbAt + 1 : 0, id);
        } else {
            list << id;
        }
    };
    // The thumb has to be placed before the content, whose position is looked up from it.
    place(columnIds::thumb());
    place(columnIds::content());
    for (const QString &id : std::as_const(builtinIds))
        place(id);
    for (const QString &id : customIds)
        place(id);

    // Unpinned built-in columns keep the slots the saved order gives them but
    // follow the layout's column order among themselves.
    const QSet<QString> pinnedSet(pinned.cbegin(), pinned.cend());
    // The unpinned built-in ids in layout order, dealt out below to the slots such ids hold in the
    // list. With layout A, B, C, custom K, nothing pinned and a saved order of C, K, A, B, the
    // slots are 1, 3 and 4, and the result is A, K, B, C.
    QStringList freeIds;
    for (const QString &id : std::as_const(builtinIds)) {
        if (!pinnedSet.contains(id))
            freeIds << id;
    }
    qsizetype next = 0;
    for (QString &entry : list) {
        // Keeps at(next) in range once the free ids are used up.
        if (next >= freeIds.size())
            break;
        if (columnIds::isBuiltin(entry) && !pinnedSet.contains(entry))
            entry = freeIds.at(next++);
    }

    // Pinned ids move to the front in the order they have in the list, not in the order of
    // `pinned`.
    QStringList head;
    QStringList tail;
    for (const QString &id : std::as_const(list))
        (pinnedSet.contains(id) ? head : tail) << id;
    return head + tail;
}

QByteArray TableArrangement::toJson(const QString &account) const
{
    QJsonObject o;
    o.insert(QStringLiteral("order"), jsonArray(order));
    o.insert(QStringLiteral("pinned"), jsonArray(pinned));
    QJsonObject t;
    for (auto it = titles.cbegin(); it != titles.cend(); ++it)
        t.insert(it.key(), it.value());
    o.insert(QStringLiteral("titles"), t);
    // Without an account the key is left out, and fromJson() then reports an empty owner.
    if (!account.isEmpty())
        o.insert(QStringLiteral("account"), account);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<TableArrangement> TableArrangement::fromJson(const QByteArray &json, QString *account)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const auto order = stringList(o.value(QStringLiteral("order")));
    const auto pinned = stringList(o.value(QStringLiteral("pinned")));
    if (!order || !pinned)
        return std::nullopt;
    TableArrangement a{*order, *pinned, {}};
    const QJsonValue titles = o.value(QStringLiteral("titles"));
    // Missing or null titles count as none, but titles of another type, or one title that is not a
    // string, reject the whole arrangement.
    if (!titles.isUndefined() && !titles.isNull()) {
        if (!titles.isObject())
            return std::nullopt;
        const QJsonObject t = titles.toObject();
        for (auto it = t.begin(); it != t.end(); ++it) {
            if (!it.value().isString())
                return std::nullopt;
            a.titles.insert(it.key(), it.value().toString());
        }
    }
    // Written on success only; after a failed read the caller's string is unchanged.
    if (account)
        *account = o.value(QStringLiteral("account")).toString();
    return a;
}

TableArrangement TableArrangement::load(const QString &projectKey, const QString &accountKey)
{
    return load(projectKey, accountKey, Settings::instance());
}

TableArrangement TableArrangement::load(const QString &projectKey, const QString &accountKey, Settings &settings)
{
    return stored(projectKey, accountKey, settings).value_or(empty());
}

std::optional<TableArrangement> TableArrangement::stored(const QString &projectKey, const QString &accountKey,
                                                         Settings &settings)
{
    const auto data = settings.bytesValue(storageKey(projectKey));
    if (!data)
        return std::nullopt;
    QString owner;
    const auto decoded = fromJson(*data, &owner);
    // Both conditions end in the same answer, so a caller can't tell a damaged entry from one
    // written by another account.
    if (!decoded || !text::sameId(owner, accountKey))
        return std::nullopt;
    return decoded;
}

void TableArrangement::save(const TableArrangement &arrangement, const QString &projectKey,
                            const QString &accountKey)
{
    save(arrangement, projectKey, accountKey, Settings::instance());
}

void TableArrangement::save(const TableArrangement &arrangement, const QString &projectKey,
                            const QString &accountKey, Settings &settings)
{
    // The value is written before the notification goes out, so a listener that loads again on it
    // reads the new arrangement. The account is stored in lower case, the form load() is given.
    settings.setBytes(storageKey(projectKey), arrangement.toJson(accountKey.toLower()));
    NotificationBus::instance().post(changedNotification(), projectKey);
}

} // namespace shots::columns
