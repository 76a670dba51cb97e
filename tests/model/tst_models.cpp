/*
 * Checks the model classes, from the small enumerations up to projects, shots, teams and shoot
 * days, mostly by feeding in raw text or JSON and comparing what the getters make of it. Objects
 * that stand alone live on the stack, while linked graphs are built with new and handed to the
 * shared m_store, which then owns them. That store is opened once, in initTestCase, on a file in
 * m_dir. Functions with a _data partner run once per table row, where a null text stands for an
 * absent value. Labels are expected in Simplified Chinese, so tests that switch to English rely on
 * cleanup to switch back.
 */
#include <QJsonValue>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "foundation/LanguagePreferences.h"
#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/PermissionLevel.h"
#include "model/Project.h"
#include "model/ProjectCustomColumn.h"
#include "model/ProjectEnums.h"
#include "model/RoleTag.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "model/ShotCustomFieldsText.h"
#include "model/ShotStatus.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "model/TeamRole.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "store/Store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include "foundation/Text.h"
#include <QTemporaryDir>

using namespace model;
using namespace store;
using namespace foundation;

using OptText = std::optional<QString>;
using TextMap = QMap<QString, QString>;

// Custom values as a JSON document writes them: those not blank, keys sorted, compact.
QString documentText(const TextMap &fields)
{
    // Serves as the yardstick for model::shotCustomFieldsText. QJsonObject orders the keys itself,
    // and a map with nothing left to write gives an empty text instead of {}.
    QJsonObject obj;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        if (!text::isBlank(it.value()))
            obj.insert(it.key(), it.value());
    return obj.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}
namespace {

// A fixed instant in UTC, so that results do not depend on the clock or the time zone of the
// machine.
const QDateTime kT0 = QDateTime::fromMSecsSinceEpoch(1714552200000, Qt::UTC);

// Null QString in a test table stands for "absent".
OptText opt(const QString &s)
{
    // The test is for null and not for empty: "" becomes an optional that holds an empty text.
    // Tables can therefore tell an absent value from an empty one.
    return s.isNull() ? OptText() : OptText(s);
}

// Returns an object nobody owns yet; the caller passes it to a store, which frees it.
Project *newProject()
{
    return new Project("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt, kT0);
}

// The shot number is the order as text, so order 3 gives "3". The result has no project until
// setProject is called.
Shot *newShot(int order = 0, ShotStatus status = ShotStatus::pending)
{
    return new Shot({.order = order, .shotNumber = QString::number(order), .status = status});
}

// Only the user id and the level matter to the callers; the role label is left absent and the id
// is new on each call.
Membership *newMembership(const QString &userId, PermissionLevel level)
{
    return new Membership(QUuid::createUuid(), userId, "n", std::nullopt, RoleTag::other, std::nullopt, level, kT0);
}

// Shared by several tests, so a change here shifts their expected values. It covers a column
// without a deleted key (c1), one with options (c2), a deleted one (c3) and one with an explicit
// false (c4). The columns in use are therefore c1, c2 and c4.
const char *kColumnsJSON = R"([
  {"id":"c1","name":"地点","type":"text"},
  {"id":"c2","name":"机位","type":"select","options":[{"id":"o1","name":"A机","color":"red"},{"id":"o3","name":"B机","color":"blue"}]},
  {"id":"c3","name":"旧列","type":"text","deleted":true},
  {"id":"c4","name":"备用","type":"text","deleted":false}
])";

} // namespace

class TestModels : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first: members go in reverse order, and the store
    // is closed before the directory with its file is deleted.
    std::unique_ptr<Store> m_store;

    // Changes the selection for the whole process, not just for one object.
    void setLanguage(AppLanguage language) { LanguagePreferences::instance().setSelection(language); }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode must be on before the settings path is asked for, because it moves the
        // standard locations away from the user's own and the next step deletes that file.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(Settings::defaultFilePath());
        setLanguage(AppLanguage::Simplified);
        m_store = std::make_unique<Store>();
        // An empty result means success, as with save, hence the negation.
        QVERIFY(!openModelStore(*m_store, m_dir.filePath("models.sqlite")));
    }
    // Runs after each test and each data row, so a test that fails while in English does not spoil
    // the labels expected by the next one.
    void cleanup() { setLanguage(AppLanguage::Simplified); }

    // ---- enumerations ----------------------------------------------------

    void shotStatus()
    {
        const QStringList raws{"pending", "shot", "reshoot", "cancelled"};
        const QStringList labels{"待拍", "已拍", "需重拍", "已取消"};
        QCOMPARE(ShotStatus::allCases().size(), 4);
        // Comparing by index also fixes the order of allCases, besides the raw value, the label
        // and the JSON form of each status.
        for (int i = 0; i < 4; ++i) {
            const ShotStatus s = ShotStatus::allCases().at(i);
            QCOMPARE(s.rawValue(), raws.at(i));
            QCOMPARE(s.label(), labels.at(i));
            QCOMPARE(ShotStatus::fromRawValue(raws.at(i)), std::optional<ShotStatus>(s));
            QCOMPARE(ShotStatus::fromJson(s.toJson()), std::optional<ShotStatus>(s));
        }
        // Raw values are matched exactly; a capital letter or an empty text gives no status
        // instead of a default.
        QVERIFY(!ShotStatus::fromRawValue(u"Pending"));
        QVERIFY(!ShotStatus::fromRawValue(u""));
        setLanguage(AppLanguage::English);
        QCOMPARE(ShotStatus(ShotStatus::reshoot).label(), QStringLiteral("Reshoot"));
    }

    void permissionServerValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("level");
        QTest::newRow("viewer") << "viewer" << 0;
        QTest::newRow("status") << "status" << 1;
        QTest::newRow("editor") << "editor" << 2;
        QTest::newRow("admin") << "admin" << 3;
        // Unknown text falls back to level 0, the lowest, and is not an error. The match is exact,
        // so "Editor" and "editor " with a trailing blank give 0 and not 2.
        QTest::newRow("Editor") << "Editor" << 0;
        QTest::newRow("editor + blank") << "editor " << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("owner") << "owner" << 0;
    }
    void permissionServerValues()
    {
        QFETCH(QString, text);
        QFETCH(int, level);
        QCOMPARE(PermissionLevel::fromServerValue(text).rawValue(), level);
    }

    void permissionLevels()
    {
        const QStringList server{"viewer", "status", "editor", "admin"};
        const QStringList labels{"仅查看", "可改状态", "可编辑", "项目管理员"};
        for (int i = 0; i < 4; ++i) {
            // The dereference relies on 0 to 3 all being valid raw values; 4 is checked below to
            // give none.
            const PermissionLevel p = *PermissionLevel::fromRawValue(i);
            QCOMPARE(p.rawValue(), i);
            QCOMPARE(p.serverValue(), server.at(i));
            QCOMPARE(p.label(), labels.at(i));
            QCOMPARE(PermissionLevel::fromServerValue(p.serverValue()), p);
        }
        // Levels can be compared by rank, and projectAdmin is the top of the scale.
        QVERIFY(PermissionLevel(PermissionLevel::canEdit) > PermissionLevel::canChangeStatus);
        for (PermissionLevel p : PermissionLevel::allCases())
            QVERIFY(p <= PermissionLevel::projectAdmin);
        // In JSON a level is its number, not its server text. So 2 gives canEdit, while 4, -1, the
        // fraction 1.5 and the text "editor" give no level, unlike fromServerValue, which falls
        // back to 0.
        QCOMPARE(PermissionLevel::fromJson(QJsonValue(2)), std::optional<PermissionLevel>(PermissionLevel::canEdit));
        QVERIFY(!PermissionLevel::fromJson(QJsonValue(4)));
        QVERIFY(!PermissionLevel::fromJson(QJsonValue(-1)));
        QVERIFY(!PermissionLevel::fromJson(QJsonValue(1.5)));
        QVERIFY(!PermissionLevel::fromJson(QJsonValue("editor")));
        QVERIFY(!PermissionLevel::fromRawValue(4));
        // The list for members stops below projectAdmin; the one for owners adds it as the last
        // entry.
        QCOMPARE(PermissionLevel::memberAssignable(),
                 (QList<PermissionLevel>{PermissionLevel::viewOnly, PermissionLevel::canChangeStatus, PermissionLevel::canEdit}));
        QCOMPARE(PermissionLevel::ownerAssignable().size(), 4);
        QCOMPARE(PermissionLevel::ownerAssignable().last(), PermissionLevel(PermissionLevel::projectAdmin));
    }

    void roleDisplayLabel_data()
    {
        QTest::addColumn<QString>("roleLabel"); // null = absent
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("expected"); // null = none
        // Without a label the text comes from the role itself; the role other has no text to
        // offer, so the next row expects none.
        QTest::newRow("absent, gaffer") << QString() << int(RoleTag::gaffer) << "灯光";
        QTest::newRow("absent, other") << QString() << int(RoleTag::other) << QString();
        QTest::newRow("blank, other") << "  " << int(RoleTag::other) << QString();
        // A label that is present decides over the role: "other" gives nothing to show, and the
        // director role is not used as a fallback.
        QTest::newRow("other text") << "other" << int(RoleTag::director) << QString();
        // Blanks and line breaks around the label are trimmed before it is looked up, and the
        // label found wins over the gaffer role.
        QTest::newRow("base label with blanks") << " 导演 \n" << int(RoleTag::gaffer) << "导演";
        // A stored raw value is shown as its label in the current language.
        QTest::newRow("raw value") << "gaffer" << int(RoleTag::director) << "灯光";
        QTest::newRow("free text") << "  特效指导 " << int(RoleTag::gaffer) << "特效指导";
        // An empty label counts as absent, so the role is used again.
        QTest::newRow("blank, editor") << "" << int(RoleTag::editor) << "剪辑";
    }
    void roleDisplayLabel()
    {
        QFETCH(QString, roleLabel);
        QFETCH(int, role);
        QFETCH(QString, expected);
        // opt is applied to both sides, so a null cell means an absent label on the way in and no
        // text on the way out.
        QCOMPARE(RoleTag::displayLabel(opt(roleLabel), RoleTag(RoleTag::Value(role))), opt(expected));
    }

    void roleDisplayLabelInEnglish()
    {
        setLanguage(AppLanguage::English);
        // A label stored in Chinese is still recognised when the app runs in English, and is shown
        // in English.
        QCOMPARE(RoleTag::displayLabel(OptText(" 导演 "), RoleTag::gaffer), OptText("Director"));
        QCOMPARE(RoleTag::displayLabel(OptText("Director"), RoleTag::gaffer), OptText("Director"));
        // Here "Gaffer" is the English label and is reduced to the raw value. In Simplified the
        // same text is neither a label nor a raw value, so it is kept as free text. The result
        // thus depends on the language selected.
        QCOMPARE(RoleTag::normalizedRoleLabel(OptText("Gaffer")), QStringLiteral("gaffer"));
        setLanguage(AppLanguage::Simplified);
        QCOMPARE(RoleTag::normalizedRoleLabel(OptText("Gaffer")), QStringLiteral("Gaffer"));
    }

    void roleNormalizedAndParsed_data()
    {
        QTest::addColumn<QString>("label"); // null = absent
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("parsed");
        // Both an absent and a blank label end up as other.
        QTest::newRow("absent") << QString() << "other" << "other";
        QTest::newRow("blank") << " \t" << "other" << "other";
        QTest::newRow("base label") << "灯光" << "gaffer" << "gaffer";
        QTest::newRow("raw value") << "gaffer" << "gaffer" << "gaffer";
        // The capital makes it differ from the raw value, so it is kept as typed and parses to
        // other.
        QTest::newRow("capitalised raw value") << "Gaffer" << "Gaffer" << "other";
        // Free text is trimmed but otherwise kept when normalised; parsing has no role for it and
        // gives other.
        QTest::newRow("free text") << " 特效 " << "特效" << "other";
        QTest::newRow("other") << "other" << "other" << "other";
        // The slash is part of one label and does not separate two roles.
        QTest::newRow("slash label") << "包装/动效" << "motionDesigner" << "motionDesigner";
    }
    void roleNormalizedAndParsed()
    {
        QFETCH(QString, label);
        QFETCH(QString, normalized);
        QFETCH(QString, parsed);
        QCOMPARE(RoleTag::normalizedRoleLabel(opt(label)), normalized);
        QCOMPARE(RoleTag::fromRoleLabel(opt(label)).rawValue(), parsed);
    }

    void roleTagLists()
    {
        // The two lists differ by one entry: caseOrder has 26 with other, allCases has 25 without
        // it.
        QCOMPARE(RoleTag::caseOrder().size(), 26);
        QCOMPARE(RoleTag::allCases().size(), 25);
        QVERIFY(!RoleTag::allCases().contains(RoleTag::other));
        const QStringList presets = RoleTag::presetLabels();
        QCOMPARE(presets.size(), 25);
        QCOMPARE(presets.mid(0, 3), (QStringList{"导演", "制片", "监制"}));
        QCOMPARE(presets.last(), QStringLiteral("导播"));
        for (const QString &p : presets)
            QVERIFY(!p.trimmed().isEmpty());
        // The label of other is a single blank, not an empty text, so a test for isEmpty would not
        // recognise it. The presets above are trimmed before they are checked for this reason.
        QCOMPARE(RoleTag(RoleTag::other).label(), QStringLiteral(" "));
        QVERIFY(!RoleTag::fromRawValue(u"Director"));
        QCOMPARE(RoleTag::fromRawValue(u"other"), std::optional<RoleTag>(RoleTag::other));
        // Goes over caseOrder and not allCases, so that other is part of the round trip too.
        for (RoleTag t : RoleTag::caseOrder())
            QCOMPARE(RoleTag::fromJson(t.toJson()), std::optional<RoleTag>(t));
    }

    void teamRoleAndVisibility()
    {
        QCOMPARE(TeamRole::fromRawValue(u"owner"), std::optional<TeamRole>(TeamRole::owner));
        // Team roles are matched exactly, so neither a capital nor a leading blank is forgiven.
        QVERIFY(!TeamRole::fromRawValue(u"Owner"));
        QVERIFY(!TeamRole::fromRawValue(u" owner"));
        QVERIFY(!TeamRole::fromJson(QJsonValue("Owner")));
        QVERIFY(TeamRole(TeamRole::admin).canManageMembers());
        QVERIFY(!TeamRole(TeamRole::member).canManageMembers());
        QCOMPARE(TeamRole(TeamRole::owner).label(), QStringLiteral("所有者"));

        // Visibility is more lenient than the other enumerations: upper and lower case are the
        // same, and there is always a result.
        const QStringList restricted{"private", "PRIVATE", "Private", "pRiVaTe"};
        for (const QString &s : restricted)
            QCOMPARE(ProjectVisibility::fromRawValue(s), ProjectVisibility(ProjectVisibility::restricted));
        // Whatever is not "private" reads as team. That includes "private " with a trailing blank,
        // and "restricted", which is the name of the case in code but not its raw value.
        const QStringList team{"team", "", "restricted", "private "};
        for (const QString &s : team)
            QCOMPARE(ProjectVisibility::fromRawValue(s), ProjectVisibility(ProjectVisibility::team));
        QCOMPARE(ProjectVisibility::fromJson(QJsonValue("PRIVATE")), std::optional<ProjectVisibility>(ProjectVisibility::restricted));
        QCOMPARE(ProjectVisibility(ProjectVisibility::restricted).rawValue(), QStringLiteral("private"));
    }

    void projectTypeAndOrientation()
    {
        QCOMPARE(ProjectType(ProjectType::mv).label(), QStringLiteral("MV"));
        QCOMPARE(ProjectType(ProjectType::film).label(), QStringLiteral("电影"));
        // The label "MV" is not the raw value; raw values of types and orientations are matched
        // with their case.
        QVERIFY(!ProjectType::fromRawValue(u"MV"));
        QCOMPARE(ProjectType::fromRawValue(u"shortVideo"), std::optional<ProjectType>(ProjectType::shortVideo));
        QVERIFY(!ProjectOrientation::fromRawValue(u"Landscape"));
        QCOMPARE(ProjectOrientation::allCases().size(), 8);
        QCOMPARE(ProjectOrientation(ProjectOrientation::academy).ratioLabel(), QStringLiteral("1.85:1"));
        // Width divided by height: 9 / 16 = 0.5625. The format named cinema is the wide one, with
        // 2.39.
        QCOMPARE(ProjectOrientation(ProjectOrientation::portrait).aspectRatio(), 0.5625);
        QCOMPARE(ProjectOrientation(ProjectOrientation::cinema).aspectRatio(), 2.39);
        setLanguage(AppLanguage::English);
        QCOMPARE(ProjectType(ProjectType::mv).label(), QStringLiteral("MV"));
        QCOMPARE(ProjectOrientation(ProjectOrientation::landscape).ratioLabel(), QStringLiteral("16:9"));
    }

    // ---- custom columns --------------------------------------------------

    void customColumnsDecode_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("count"); // -1: fails
        QTest::newRow("full") << QString(kColumnsJSON) << 4;
        // An explicit null is taken like a missing key for the optional fields; for the required
        // name it fails, as a row below shows.
        QTest::newRow("null deleted and options") << R"([{"id":"a","name":"n","type":"text","deleted":null,"options":null}])" << 1;
        // Unknown keys are skipped, in a column and also in an option.
        QTest::newRow("unknown keys") << R"([{"id":"a","name":"n","type":"text","width":3}])" << 1;
        // One bad column fails the whole list: the first entry is complete, yet the result is -1
        // and not 1.
        QTest::newRow("missing name") << R"([{"id":"a","name":"n","type":"text"},{"id":"b","type":"text"}])" << -1;
        QTest::newRow("deleted as text") << R"([{"id":"a","name":"n","type":"text","deleted":"yes"}])" << -1;
        QTest::newRow("option without colour") << R"([{"id":"a","name":"n","type":"select","options":[{"id":"o","name":"x"}]}])" << -1;
        QTest::newRow("null name") << R"([{"id":"a","name":null,"type":"text"}])" << -1;
        QTest::newRow("id as number") << R"([{"id":1,"name":"n","type":"text"}])" << -1;
        // A deleted column is still decoded and counted; leaving it out is the work of
        // activeCustomColumns.
        QTest::newRow("deleted true") << R"([{"id":"a","name":"n","type":"text","deleted":true}])" << 1;
        QTest::newRow("options as object") << R"([{"id":"a","name":"n","type":"select","options":{"id":"o"}}])" << -1;
        QTest::newRow("option not an object") << R"([{"id":"a","name":"n","type":"select","options":["o"]}])" << -1;
        QTest::newRow("option colour as number") << R"([{"id":"a","name":"n","type":"select","options":[{"id":"o","name":"x","color":3}]}])" << -1;
        QTest::newRow("option with unknown key") << R"([{"id":"a","name":"n","type":"select","options":[{"id":"o","name":"x","color":"red","x":1}]}])" << 1;
        QTest::newRow("object, not array") << R"({"id":"a"})" << -1;
        QTest::newRow("not JSON") << "[{" << -1;
        QTest::newRow("empty array") << "[]" << 0;
    }
    void customColumnsDecode()
    {
        QFETCH(QString, json);
        QFETCH(int, count);
        const auto decoded = ProjectCustomColumn::decodeList(json.toUtf8());
        QCOMPARE(decoded ? int(decoded->size()) : -1, count);
        Project p("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt, kT0);
        p.setCustomColumnsJSON(json);
        // A project shows a failed decode as an empty list, so -1 becomes 0 here. Only
        // customColumnsReadable tells "[{" from a proper "[]", as both have no columns.
        QCOMPARE(int(p.customColumns().size()), std::max(count, 0));
        QCOMPARE(p.customColumnsReadable(), count >= 0);
    }

    void customColumnsRoundTrip()
    {
        const auto columns = *ProjectCustomColumn::decodeList(QByteArray(kColumnsJSON));
        // Absent and false are kept apart: c1 has no deleted key, while c4 has one that says
        // false.
        QCOMPARE(columns.at(0).deleted, std::nullopt);
        QCOMPARE(columns.at(0).options, std::nullopt);
        QCOMPARE(columns.at(3).deleted, std::optional<bool>(false));
        const QByteArray encoded = ProjectCustomColumn::encodeList(columns);
        QVERIFY(!encoded.contains('\n'));
        // The prefix fixes the order of the keys and shows that absent fields are left out, not
        // written as null. Chinese text is stored as it is, without escapes.
        QVERIFY(encoded.startsWith(R"([{"id":"c1","name":"地点","type":"text"},{"id":"c2")"));
        QCOMPARE(*ProjectCustomColumn::decodeList(encoded), columns);
        // An id with a quote, a backslash, a line break and a control character has to survive
        // escaping and decoding. The options list is empty but present, and must come back that
        // way.
        ProjectCustomColumn odd{"x\"\\\n\x01", "名", "text", std::nullopt, QList<ProjectCustomColumn::Option>{}};
        QCOMPARE(*ProjectCustomColumn::decodeList(ProjectCustomColumn::encodeList({odd})), QList<ProjectCustomColumn>{odd});
        ProjectCustomColumn noDeleted = odd;
        noDeleted.options.reset();
        QVERIFY(!(noDeleted == odd)); // absent options differ from an empty list
        odd.deleted = false;
        QVERIFY(!(odd.deleted == std::optional<bool>()));
    }

    void customColumnHelpers()
    {
        const auto columns = *ProjectCustomColumn::decodeList(QByteArray(kColumnsJSON));
        const ProjectCustomColumn &select = columns.at(1);
        QCOMPARE(select.displayText("o3"), OptText("B机"));
        // An option id that the column does not have gives no text, and the same holds for a
        // select column without options.
        QCOMPARE(select.displayText("zz"), OptText());
        ProjectCustomColumn bare{"s", "n", "select", std::nullopt, std::nullopt};
        QCOMPARE(bare.displayText("o1"), OptText());
        // The type is compared with its case. "Select" is therefore handled like a text column and
        // the value "o1" comes back untranslated, although the option exists.
        ProjectCustomColumn capital{"s", "n", "Select", std::nullopt, select.options};
        QCOMPARE(capital.displayText("o1"), OptText("o1"));
        // In a text column an empty value is returned as it is, not as absent.
        QCOMPARE(columns.at(0).displayText(""), OptText(""));
        QCOMPARE(select.option("o1")->name, QStringLiteral("A机"));

        ProjectCustomColumn c{"c", "n", "select", std::nullopt, std::nullopt};
        QCOMPARE(c.nextOptionColor(), QStringLiteral("red"));
        QList<ProjectCustomColumn::Option> opts;
        // The colour follows from the number of options: 0 gives red, 3 gives green, and 7 starts
        // again at red. The options added in the loop are gray, which shows that their own colours
        // play no part.
        const QStringList expected{"red", "orange", "yellow", "green", "blue", "purple", "pink", "red"};
        for (int i = 0; i < 8; ++i) {
            c.options = opts;
            QCOMPARE(c.nextOptionColor(), expected.at(i));
            opts.append({QString::number(i), "o", "gray"});
        }
    }

    // ---- Project ---------------------------------------------------------

    void projectInit()
    {
        Project p("片", ProjectType::film, ProjectOrientation::cinema, "客户", std::nullopt, kT0);
        QCOMPARE(p.orientationRawValue(), QStringLiteral("cinema"));
        QCOMPARE(p.createdAt(), p.updatedAt());
        // A new project starts out as needing a sync, unlike a new ShootDay.
        QVERIFY(p.needsSync());
        QCOMPARE(p.visibilityRawValue(), QStringLiteral("team"));
        QVERIFY(p.customColumnsJSON().isEmpty());
        QVERIFY(p.shots().isEmpty() && p.members().isEmpty() && p.shootDays().isEmpty());
        QVERIFY(!p.remoteId().isNull());
        // The raw setter accepts a text that is no valid value; the typed getter then falls back
        // to landscape. Setting the typed value writes the proper raw text again.
        p.setOrientationRawValue("Landscape");
        QCOMPARE(p.orientation(), ProjectOrientation::landscape);
        p.setOrientation(ProjectOrientation::square);
        QCOMPARE(p.orientationRawValue(), QStringLiteral("square"));
    }

    void projectPermission_data()
    {
        QTest::addColumn<QString>("owner");   // null = absent
        QTest::addColumn<QString>("user");    // null = absent
        QTest::addColumn<QStringList>("memberIds");
        QTest::addColumn<QList<int>>("memberLevels");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("owned");
        const QString o = "AAAA-1111";
        // Without a user, or without an owner, the project counts as one's own, with level 2
        // (canEdit). Blank texts are treated like absent ones on both sides.
        QTest::newRow("no user") << o << QString() << QStringList{} << QList<int>{} << 2 << true;
        QTest::newRow("empty user") << o << "" << QStringList{} << QList<int>{} << 2 << true;
        QTest::newRow("blank user") << o << "  " << QStringList{} << QList<int>{} << 2 << true;
        QTest::newRow("no owner") << QString() << "bbbb" << QStringList{} << QList<int>{} << 2 << true;
        QTest::newRow("blank owner") << " " << "bbbb" << QStringList{} << QList<int>{} << 2 << true;
        // The user id is trimmed and compared without regard to case. The owner, too, gets level 2
        // here, not 3.
        QTest::newRow("owner in capitals with blanks") << o << " aaaa-1111\n" << QStringList{} << QList<int>{} << 2 << true;
        QTest::newRow("member in capitals") << o << "bbbb" << QStringList{"BBBB"} << QList<int>{1} << 1 << false;
        // The id in a membership is not trimmed: " bbbb" does not match "bbbb", so the user is a
        // stranger with level 0 in spite of the stored level 3.
        QTest::newRow("member with leading blank") << o << "bbbb" << QStringList{" bbbb"} << QList<int>{3} << 0 << false;
        QTest::newRow("stranger") << o << "cccc" << QStringList{"bbbb"} << QList<int>{3} << 0 << false;
        // With two memberships for one user the first in the list counts, not the lowest or the
        // latest: 3 and 1 give 3.
        QTest::newRow("first membership decides") << o << "bbbb" << QStringList{"bbbb", "bbbb"} << QList<int>{3, 1} << 3 << false;
    }
    void projectPermission()
    {
        QFETCH(QString, owner);
        QFETCH(QString, user);
        QFETCH(QStringList, memberIds);
        QFETCH(QList<int>, memberLevels);
        QFETCH(int, level);
        QFETCH(bool, owned);
        auto *p = newProject();
        p->setOwnerId(opt(owner));
        // The two lists run in parallel, one level per id. The memberships are attached to the
        // project in list order, on which the row with two of them depends.
        for (int i = 0; i < memberIds.size(); ++i)
            newMembership(memberIds.at(i), *PermissionLevel::fromRawValue(memberLevels.at(i)))->setProject(p);
        QCOMPARE(p->permissionForUser(opt(user)).rawValue(), level);
        QCOMPARE(p->isOwnedBy(opt(user)), owned);
        m_store->insert(p); // the store owns and frees the graph
    }

    void projectTeamAndVisibility()
    {
        Project p("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt, kT0);
        QVERIFY(!p.isTeamProject());
        // Blanks and tabs alone do not make a team id, but a line break does: only the first two
        // are stripped, so "\n" counts as content.
        p.setTeamId(" \t ");
        QVERIFY(!p.isTeamProject());
        p.setTeamId("\n");
        QVERIFY(p.isTeamProject());
        p.setTeamId("T1");
        QVERIFY(p.isTeamProject());
        p.setVisibilityRawValue("PRIVATE");
        QCOMPARE(p.visibility(), ProjectVisibility::restricted);
        p.setVisibilityRawValue("private ");
        QCOMPARE(p.visibility(), ProjectVisibility::team);
    }

    void projectOrderedShotsAndProgress()
    {
        auto *p = newProject();
        m_store->insert(p);
        // Two shots share order 3. Sorting gives 1, 2, 3, 3, which is s[1], s[3], s[0], s[2]:
        // equal orders keep the sequence in which the shots were added.
        const QList<int> orders{3, 1, 3, 2};
        const QList<ShotStatus> statuses{ShotStatus::shot, ShotStatus::shot, ShotStatus::cancelled, ShotStatus::pending};
        QList<Shot *> s;
        for (int i = 0; i < 4; ++i) {
            s.append(newShot(orders.at(i), statuses.at(i)));
            s.last()->setProject(p);
        }
        QCOMPARE(p->orderedShots(), (QList<Shot *>{s[1], s[3], s[0], s[2]}));
        Shot *extra = newShot(0, ShotStatus::reshoot);
        extra->setProject(p);
        // Two shots are done, out of five with the extra one.
        QCOMPARE(p->shotProgress(), (Project::ShotProgress{2, 5, 1}));
        // Removed but not yet saved, the shot is still in the raw relationship, while the ordered
        // list and the progress leave it out: the total falls from 5 to 4. With order 0 it would
        // have come first in the list.
        m_store->remove(extra);
        QVERIFY(p->shots().contains(extra));
        QCOMPARE(p->orderedShots(), (QList<Shot *>{s[1], s[3], s[0], s[2]}));
        QCOMPARE(p->shotProgress(), (Project::ShotProgress{2, 4, 1}));
        QVERIFY(!m_store->save());
    }

    void projectCustomColumns()
    {
        Project p("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt, kT0);
        QVERIFY(p.customColumns().isEmpty());
        p.setCustomColumnsJSON(R"([{"id":"a","name":"n","type":"text"}])");
        QCOMPARE(p.customColumns().at(0).deleted, std::nullopt);
        // Writing back what was read must give the same text; a deleted key that was absent must
        // not turn up as false.
        p.setCustomColumns(p.customColumns());
        QCOMPARE(p.customColumnsJSON(), QStringLiteral(R"([{"id":"a","name":"n","type":"text"}])"));
        p.setCustomColumnsJSON(kColumnsJSON);
        QStringList active;
        for (const auto &c : p.activeCustomColumns())
            active << c.id;
        QCOMPARE(active, (QStringList{"c1", "c2", "c4"}));
        QSignalSpy spy(&p, &Project::customColumnsJSONChanged);
        // An empty list is stored as an empty text, not as "[]", and the change is signalled once.
        p.setCustomColumns({});
        QCOMPARE(p.customColumnsJSON(), QString());
        QCOMPARE(spy.count(), 1);
    }

    // An unreadable column text reads as no columns; it survives a write of
    // the empty list, and a real list that replaces it keeps it aside
    // (stored, for recovery) instead of losing it.
    void unreadableCustomColumnsAreKept()
    {
        Project p("P", ProjectType::ad, ProjectOrientation::landscape, "", std::nullopt, kT0);
        // The second column has no name, which makes the whole text unreadable, although the first
        // one is complete.
        const QString broken = R"([{"id":"a","name":"n","type":"text","future":1},{"id":"b","type":"text"}])";
        p.setCustomColumnsJSON(broken);
        QVERIFY(p.customColumns().isEmpty());
        QVERIFY(!p.customColumnsReadable());
        QSignalSpy spy(&p, &Project::customColumnsJSONChanged);
        // customColumns() is empty for an unreadable text, so this and the next call both write an
        // empty list. Without the exception for unreadable text, a plain read and write back would
        // wipe the stored columns.
        p.setCustomColumns(p.customColumns());
        p.setCustomColumns({});
        QCOMPARE(p.customColumnsJSON(), broken);
        QCOMPARE(spy.count(), 0);
        QVERIFY(p.customColumnsAside().isEmpty());
        p.setCustomColumns({ProjectCustomColumn{"c", "新列", "text", std::nullopt, std::nullopt}});
        QCOMPARE(p.customColumns().size(), 1);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(p.customColumnsAside(), broken);
        // A readable list replaced later is no loss: nothing more aside.
        p.setCustomColumns({ProjectCustomColumn{"d", "另一列", "text", std::nullopt, std::nullopt}});
        QCOMPARE(p.customColumnsAside(), broken);
        // The aside text is stored with the project and read back.
        const QString path = m_dir.filePath("aside.sqlite");
        QUuid id;
        {
            // The inner scope ends the first store before the file is opened again, so the text
            // must come from the file and not from objects still in memory.
            Store store;
            QVERIFY(!openModelStore(store, path));
            auto *stored = newProject();
            store.insert(stored);
            stored->setCustomColumnsJSON(broken);
            stored->setCustomColumns({ProjectCustomColumn{"c", "新列", "text", std::nullopt, std::nullopt}});
            // Noted while the store is alive, because the project belongs to it and is gone after
            // the scope.
            id = stored->remoteId();
            QVERIFY(!store.save());
        }
        Store reopened;
        QVERIFY(!openModelStore(reopened, path));
        QCOMPARE(model::withRemoteId<Project>(reopened, id).value(0)->customColumnsAside(), broken);
    }

    // ---- Shot ------------------------------------------------------------

    void shotCreationReconcilesImages_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("single");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("cover");
        // The list and the single path are brought into line on creation: a lone single path
        // becomes a list of one, and with a list the single path becomes its first entry.
        QTest::newRow("single only") << QStringList{} << "a" << QStringList{"a"} << "a";
        QTest::newRow("list wins") << QStringList{"b", "c"} << "a" << QStringList{"b", "c"} << "b";
        QTest::newRow("none") << QStringList{} << QString() << QStringList{} << QString();
        // An empty path is present, not absent, so it still becomes a list with one entry.
        QTest::newRow("empty single") << QStringList{} << "" << QStringList{""} << "";
    }
    void shotCreationReconcilesImages()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, single);
        QFETCH(QStringList, paths);
        QFETCH(QString, cover);
        Shot s({.refImagePaths = list, .refImagePath = opt(single)});
        QCOMPARE(s.refImagePaths(), paths);
        QCOMPARE(s.refImagePath(), opt(cover));
        QCOMPARE(s.coverImagePath(), opt(cover));
        QVERIFY(s.tags().isEmpty());
        QVERIFY(s.customFieldsJSON().isEmpty());
        QVERIFY(!s.pendingStatusToken());
        QVERIFY(s.updatedAt().isValid());
    }

    void shotImageHelpers()
    {
        Shot s({});
        QCOMPARE(s.referenceImageCount(), 0);
        // What counts is that a path is present, even an empty one, so the count goes from 0 to 1.
        s.setRefImagePath(QString(""));
        QCOMPARE(s.referenceImageCount(), 1);
        s.setReferenceImagePaths({"x", "y"});
        QCOMPARE(s.referenceImageCount(), 2);
        QCOMPARE(s.refImagePath(), OptText("x"));
        // Clearing the list also clears the single path, and each of the two properties signals
        // its change exactly once.
        QSignalSpy a(&s, &Shot::refImagePathsChanged), b(&s, &Shot::refImagePathChanged);
        s.setReferenceImagePaths({});
        QCOMPARE(a.count(), 1);
        QCOMPARE(b.count(), 1);
        QCOMPARE(s.refImagePath(), OptText());
        QCOMPARE(s.coverImagePath(), OptText());
        // With the list empty the cover falls back to the single path.
        s.setRefImagePath(QString("legacy"));
        QCOMPARE(s.coverImagePath(), OptText("legacy"));
    }

    void shotCustomFieldsRead_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("readable");
        // An empty text means no values and is readable. The rows after it also give 0 values but
        // are unreadable, so the count alone does not tell them apart.
        QTest::newRow("empty") << "" << 0 << true;
        QTest::newRow("not JSON") << "{oops" << 0 << false;
        QTest::newRow("array") << R"(["a"])" << 0 << false;
        // One value that is not a text makes the whole object unreadable; "a" is not rescued.
        QTest::newRow("number value") << R"({"a":"x","b":1})" << 0 << false;
        QTest::newRow("blank value kept") << R"({"a":"x","b":""})" << 2 << true;
    }
    void shotCustomFieldsRead()
    {
        QFETCH(QString, json);
        QFETCH(int, count);
        QFETCH(bool, readable);
        Shot s({});
        s.setCustomFieldsJSON(json);
        QCOMPARE(int(s.customFields().size()), count);
        QCOMPARE(s.customFieldsReadable(), readable);
        // A missing key gives an empty text that is not null. QCOMPARE takes both as equal, so
        // null is checked separately.
        QCOMPARE(s.customFieldValue("zzz"), QString(""));
        QVERIFY(!s.customFieldValue("zzz").isNull());
    }

    void shotCustomFieldsWrite_data()
    {
        QTest::addColumn<TextMap>("fields");
        QTest::addColumn<QString>("json");
        // A value of blanks only is dropped, while a value with content keeps the blanks around
        // it: " x " stays as it is.
        QTest::newRow("blank dropped, spaces kept") << TextMap{{"b", "  "}, {"a", " x "}} << R"({"a":" x "})";
        QTest::newRow("only blanks") << TextMap{{"a", " \n"}} << "";
        QTest::newRow("empty") << TextMap{} << "";
        QTest::newRow("sorted keys") << TextMap{{"z", "1"}, {"c2", "o3"}, {"c1", "东京"}} << R"({"c1":"东京","c2":"o3","z":"1"})";
    }
    void shotCustomFieldsWrite()
    {
        QFETCH(TextMap, fields);
        QFETCH(QString, json);
        Shot s({});
        // Starts with an old value to show that the map replaces the stored fields and is not
        // merged into them.
        s.setCustomFieldsJSON(R"({"old":"v"})");
        s.setNeedsSync(false);
        s.setCustomFields(fields);
        QCOMPARE(s.customFieldsJSON(), json);
        // Writing the fields does not by itself mark the shot as needing a sync.
        QVERIFY(!s.needsSync());
    }

    // The stored text of custom values is the one a JSON document writes of
    // them: escapes, key order and what goes through as it is.
    void customFieldsTextAsTheDocumentWritesIt_data()
    {
        QTest::addColumn<TextMap>("fields");
        // The first text has half of a surrogate pair followed by a plain letter, which is not
        // valid UTF-16. The second is a whole character that takes two units.
        const QString lone = QString(QChar(0xD83D)) + QStringLiteral("x");
        const QString pair = QString::fromUtf8("\xF0\x9F\x8E\xAC");
        QTest::newRow("quotes and backslashes") << TextMap{{"k\"1\\", "a \"b\" \\c\\ /d"}};
        // The zero character is put in through QChar, because a C string would end at it.
        QTest::newRow("control characters")
            << TextMap{{"a", QString::fromUtf8("\b\f\n\r\tx\x01\x1f\x7f")}, {QString(QChar(0)) + QStringLiteral("k"), QString(QChar(0)) + QStringLiteral("v")}};
        // The writer has to sort the keys as QJsonObject does, across scripts and with the empty
        // key among them.
        QTest::newRow("keys of every script in order")
            << TextMap{{"Z", "1"}, {"a", "2"}, {"东京", "3"}, {"é", "4"}, {"", "5"}, {"\u00ff", "6"}, {QString(QChar(0xFFFD)), "7"}};
        // Which characters count as blank is decided by text::isBlank in documentText. The value
        // of d has an x after its blank, so it has content.
        QTest::newRow("blank values left out")
            << TextMap{{"a", " \t"}, {"b", QString(QChar(0x3000))}, {"c", QString(QChar(0x2028))}, {"d", QString(QChar(0xA0)) + QStringLiteral("x")}};
        QTest::newRow("lone surrogate") << TextMap{{"a", lone}, {lone, "b"}};
        // The first unit of a surrogate pair is below 0xFFEE, but the character it encodes is
        // above 0xFFFF. Sorting by unit and by code point thus give opposite orders, and the
        // result must match the one QJsonObject uses.
        QTest::newRow("surrogate pair") << TextMap{{pair, "1"}, {QString(QChar(0xFFEE)), pair}};
        QTest::newRow("noncharacters") << TextMap{{QString(QChar(0xFFFF)), QString(QChar(0xFFFE))}, {"b", "c"}};
    }
    void customFieldsTextAsTheDocumentWritesIt()
    {
        QFETCH(TextMap, fields);
        QCOMPARE(model::shotCustomFieldsText(fields), documentText(fields));
    }
    // Many made-up values of characters that need escapes, of other
    // scripts and of blanks.
    void customFieldsTextOfManyValues()
    {
        // The last two entries are the halves of a surrogate pair. Picked at random they come out
        // alone, in the wrong order or as a proper pair.
        const QList<char16_t> alphabet{u'a', u'Z', u'0', u' ', u'"', u'\\', u'/', 0x1, 0x8, 0x9, 0xa, 0xc, 0xd, 0x1f,
                                       0x7f, 0x80, 0xe9, 0x3000, 0x4e1c, 0xA0, 0x2028, 0xFFFD, 0xD83C, 0xDFAC};
        // The seed is fixed, so each run makes the same 3000 maps and a failure can be repeated.
        quint32 seed = 41;
        // A linear congruential generator that relies on unsigned 32-bit wraparound. The lowest 8
        // bits are shifted away because they repeat after short cycles. The result lies in 0 to n
        // - 1, and n must not be 0.
        auto next = [&seed](quint32 n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        for (int i = 0; i < 3000; ++i) {
            TextMap fields;
            // Gives 0 to 4 entries, with keys of 0 to 3 units and values of 0 to 5. A key drawn
            // twice replaces the earlier entry, so a map can end up smaller.
            const quint32 entries = next(5);
            for (quint32 e = 0; e < entries; ++e) {
                QString key, value;
                for (quint32 c = next(4); c > 0; --c)
                    key.append(QChar(alphabet.at(qsizetype(next(quint32(alphabet.size()))))));
                for (quint32 c = next(6); c > 0; --c)
                    value.append(QChar(alphabet.at(qsizetype(next(quint32(alphabet.size()))))));
                fields.insert(key, value);
            }
            QCOMPARE(model::shotCustomFieldsText(fields), documentText(fields));
        }
    }

    // Editing field a of a shot whose values cannot be read must not drop
    // field b: the unreadable text is kept aside for recovery.
    void unreadableCustomFieldsAreKept()
    {
        Shot s({});
        const QString broken = R"({"a":"x","b":2})";
        s.setCustomFieldsJSON(broken);
        QVERIFY(!s.customFieldsReadable());
        QSignalSpy spy(&s, &Shot::customFieldsJSONChanged);
        // Both writes come down to no values: the unreadable text reads as an empty map, and the
        // next map has only a blank value. Neither may touch the stored text or send a signal.
        s.setCustomFields(s.customFields());
        s.setCustomFields({{"a", "  "}});
        QCOMPARE(s.customFieldsJSON(), broken);
        QCOMPARE(spy.count(), 0);
        QVERIFY(s.customFieldsAside().isEmpty());
        s.setCustomFields({{"a", "y"}});
        QCOMPARE(s.customFieldsJSON(), QStringLiteral(R"({"a":"y"})"));
        QCOMPARE(s.customFieldsAside(), broken);
        // The text replaced now, {"a":"y"}, can be read, so it is not added to the text kept
        // aside.
        s.setCustomFields({{"a", "z"}});
        QCOMPARE(s.customFieldsAside(), broken);
        // Two unreadable texts replaced one after the other are both kept.
        s.setCustomFieldsJSON(QStringLiteral("[not json"));
        s.setCustomFields({{"a", "w"}});
        // The older text comes first, with a line break between the two.
        QCOMPARE(s.customFieldsAside(), broken + QStringLiteral("\n[not json"));
    }

    void shotCustomFieldEntries()
    {
        auto *p = newProject();
        p->setCustomColumnsJSON(kColumnsJSON);
        Shot *s = newShot();
        // Entries follow the order of the columns, not of the keys. c3 is deleted and x has no
        // column, so both are left out; " 东京 " is trimmed and "o3" becomes the name of its option.
        s->setCustomFields({{"c4", "备"}, {"c3", "gone"}, {"c1", " 东京 "}, {"c2", "o3"}, {"x", "stray"}});
        QVERIFY(s->customFieldEntries().isEmpty()); // no project yet
        s->setProject(p);
        QCOMPARE(s->customFieldEntries(), (QList<Shot::CustomFieldEntry>{{"地点", "东京"}, {"机位", "B机"}, {"备用", "备"}}));
        s->setCustomFields({{"c2", "missing"}, {"c1", "   x"}});
        // Set as raw JSON, because setCustomFields would drop the blank value before the getter
        // sees it. A blank text and an id without an option both give no entry.
        s->setCustomFieldsJSON(R"({"c1":"   ","c2":"missing"})");
        QVERIFY(s->customFieldEntries().isEmpty());
        // Hands the project and the shot attached to it over to the store, which frees them.
        m_store->insert(p);
    }

    void shotPendingStatus()
    {
        Shot s({.status = ShotStatus::shot, .statusUpdatedBy = QString("prev")});
        s.setNeedsSync(false);
        QVERIFY(!s.hasUnsyncedChanges());
        // Records the current status as pending. Without a user there is no owner, and
        // statusUpdatedBy keeps its earlier value.
        s.markPendingStatus(std::nullopt);
        QCOMPARE(s.pendingStatusValue(), OptText("shot"));
        QCOMPARE(s.pendingStatusOwnerId(), OptText());
        QCOMPARE(s.statusUpdatedBy(), OptText("prev"));
        // A pending status is enough to count as unsynced, even with needsSync false.
        QVERIFY(s.hasUnsyncedChanges());
        QVERIFY(!s.needsSync());
        const QUuid first = *s.pendingStatusToken();

        s.setStatus(ShotStatus::reshoot);
        // A second mark replaces the first and gets a new token. The owner id is stored in lower
        // case, while statusUpdatedBy keeps the spelling passed in.
        s.markPendingStatus(QString("ABC-Def"));
        const QUuid second = *s.pendingStatusToken();
        QVERIFY(first != second);
        QCOMPARE(s.pendingStatusOwnerId(), OptText("abc-def"));
        QCOMPARE(s.statusUpdatedBy(), OptText("ABC-Def"));
        QCOMPARE(s.pendingStatusValue(), OptText("reshoot"));

        // Clearing works only with the current token. Clearing with the first one, as when an
        // answer to the earlier change comes late, must not discard the newer change.
        s.clearPendingStatus(first);
        QCOMPARE(s.pendingStatusToken(), std::optional<QUuid>(second));
        s.clearPendingStatus(second);
        QVERIFY(!s.pendingStatusToken());
        QVERIFY(!s.pendingStatusValue());
        QVERIFY(!s.pendingStatusOwnerId());
        // Clearing removes the token, value and owner of the pending change, but not who last set
        // the status.
        QCOMPARE(s.statusUpdatedBy(), OptText("ABC-Def"));
        QVERIFY(!s.hasUnsyncedChanges());
    }

    // ---- Membership, Team, TeamMember ------------------------------------

    void membershipRoleLabels()
    {
        Membership m(QUuid::createUuid(), "u", "n", std::nullopt, RoleTag::editor, std::nullopt, PermissionLevel::viewOnly, kT0);
        QCOMPARE(m.normalizedRoleLabel(), QStringLiteral("editor"));
        QCOMPARE(m.displayRoleLabel(), OptText("剪辑"));
        // An empty label separates the two getters: the normalised one gives other, while the
        // displayed one goes back to the role and shows the text for editor.
        m.setRoleLabel(QString(""));
        QCOMPARE(m.normalizedRoleLabel(), QStringLiteral("other"));
        QCOMPARE(m.displayRoleLabel(), OptText("剪辑"));
    }

    void teamDefaults()
    {
        Team t(QUuid::createUuid(), "T");
        // A new team starts with the plain member role and view-only permission.
        QCOMPARE(t.myRole(), TeamRole::member);
        QCOMPARE(t.defaultPermission(), PermissionLevel::viewOnly);
        QVERIFY(!t.ownerId() && !t.avatarPath() && t.members().isEmpty());
        QVERIFY(t.createdAt().isValid());
        // An unrecognised raw role reads as member, so a misspelt "Owner" gives no right to manage
        // members.
        t.setMyRoleRawValue("Owner");
        QCOMPARE(t.myRole(), TeamRole::member);
        QVERIFY(!t.myRole().canManageMembers());
        t.setMyRoleRawValue("admin");
        QVERIFY(t.myRole().canManageMembers());
    }

    void teamMemberContact_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("contact");
        // The mail address comes first, the phone is used when the mail is absent or blank, and
        // the chosen one is trimmed. With neither there is no label, not an empty one.
        QTest::newRow("blank mail, padded phone") << "  " << " 138****0000 " << "138****0000";
        QTest::newRow("both absent") << QString() << QString() << QString();
        QTest::newRow("both blank") << " " << "\n" << QString();
        QTest::newRow("padded mail") << " a@b.c " << "1" << "a@b.c";
    }
    void teamMemberContact()
    {
        QFETCH(QString, email);
        QFETCH(QString, phone);
        QFETCH(QString, contact);
        TeamMember m(QUuid::createUuid(), "u", "n", opt(email), opt(phone));
        QCOMPARE(m.contactLabel(), opt(contact));
    }

    void teamMemberRoles()
    {
        TeamMember m(QUuid::createUuid(), "u", "n");
        QCOMPARE(m.teamRole(), TeamRole::member);
        // A team member has no role tag to fall back on, so without a label there is nothing to
        // show.
        QCOMPARE(m.displayRoleLabel(), OptText());
        // A raw value is translated to its label; a typed label is only trimmed.
        m.setRoleLabel(QString("gaffer"));
        QCOMPARE(m.displayRoleLabel(), OptText("灯光"));
        m.setRoleLabel(QString(" 场务 "));
        QCOMPARE(m.displayRoleLabel(), OptText("场务"));
        m.setTeamRoleRawValue("owner");
        QCOMPARE(m.teamRole(), TeamRole::owner);
    }

    // ---- ShootDay --------------------------------------------------------

    void shootDayDefaultsAndMembers()
    {
        const QDateTime before = QDateTime::currentDateTimeUtc();
        auto *day = new ShootDay(kT0, 2);
        QVERIFY(!day->callTime() && !day->onSetTime() && !day->locationName() && !day->locationAddress());
        QVERIFY(!day->latitude() && !day->longitude() && !day->weatherNote() && !day->note());
        QVERIFY(day->sceneNames().isEmpty() && day->members().isEmpty());
        QVERIFY(!day->needsSync());
        // Allows one millisecond between the two clock readings.
        QVERIFY(day->updatedAt() >= before.addMSecs(-1));
        QVERIFY(!day->hasCoordinate());
        // Both values are needed for a coordinate. Zero is a valid one: what counts is that
        // latitude and longitude are present, so 0.0 and 0.0 pass.
        day->setLatitude(12.5);
        QVERIFY(!day->hasCoordinate());
        day->setLatitude(0.0);
        day->setLongitude(0.0);
        QVERIFY(day->hasCoordinate());

        const QList<int> orders{2, 0, 1, 0};
        QList<ShootDayMember *> m;
        for (int i = 0; i < orders.size(); ++i) {
            m.append(new ShootDayMember(QString::number(i), "r", std::nullopt, orders.at(i)));
            m.last()->setDay(day);
        }
        // Orders 2, 0, 1, 0 give m[1], m[3], m[2], m[0]; the two members with order 0 keep the
        // sequence in which they were added.
        QCOMPARE(day->sortedMembers(), (QList<ShootDayMember *>{m[1], m[3], m[2], m[0]}));
        QCOMPARE(day->members(), m); // relationship itself not reordered
        m_store->insert(day);
        // Only the day was inserted, yet its four members are found as well: insert takes in what
        // is linked to the object.
        QCOMPARE(m_store->fetchCount<ShootDayMember>([day](const ShootDayMember *x) { return x->day() == day; }), 4);
        QVERIFY(!m_store->save());
    }
};

QTEST_MAIN(TestModels)
#include "tst_models.moc"
