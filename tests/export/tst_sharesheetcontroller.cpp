// The share sheet's controller against the local backend
// (KORVANA_TEST_NEEDS_BACKEND) with real users: the owner switches the public
// link on (copied, "公开链接已开启并复制") and off; an editor gets no link
// rights and the backend refuses the editor's own call; an invite link is
// created and copied. Without the network: the stored options, the scope
// title, suggested names, the toast's 2.2 s, and the exports through the
// destination chooser (files written, failures as toasts, a task that ends
// after the sheet closed still saving its file).

#include "cloudsync/CloudSyncTestUtil.h"
#include "cloudsync/RelayTestUtil.h"

#include "cloudsync/MembershipSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/ShareLinkSync.h"
#include "export/PlanPdfExport.h"
#include "export/SaveFile.h"
#include "export/ShareSheetController.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Settings.h"
#include "model/Shot.h"
#include "support/ManualDelays.h"
#include "support/PdfText.h"

#include <QImage>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace exporting;
using namespace synctest;
using foundation::AppLanguage;
using foundation::LanguagePreferences;
using model::PermissionLevel;
using model::Project;
using model::Shot;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestShareSheetController : public QObject
{
    Q_OBJECT

    QObject m_owner;
    QTemporaryDir m_dir;
    TestUser m_a; // owner
    TestUser m_b; // editor
    TestStore m_store;
    backend::SyncStatus m_status;
    QPointer<Project> m_project;
    std::unique_ptr<foundation::Settings> m_settings;
    QString m_copied;
    std::optional<QString> m_answer; // the destination chooser's answer

    ShareSheetServices services(const TestUser *user)
    {
        ShareSheetServices s;
        if (user) {
            s.sync = contextOf(*user, m_store.get(), &m_status);
            s.userId = user->idText();
        }
        s.settings = m_settings.get();
        s.copyText = [this](const QString &t) { m_copied = t; };
        return s;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_settings = std::make_unique<foundation::Settings>(m_dir.filePath(QStringLiteral("settings.json")));
        setDestinationChooser([this](const QString &, ExportFileType, std::function<void(std::optional<QString>)> answer) {
            answer(m_answer);
        });
        auto *p = new Project(QStringLiteral("分享/测试"), model::ProjectType::ad, model::ProjectOrientation::landscape,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        m_store->insert(p);
        for (int i = 0; i < 24; ++i) {
            Shot::Values v;
            v.order = i;
            v.shotNumber = QString::number(i + 1);
            v.content = QStringLiteral("画面 %1").arg(i + 1);
            auto *s = new Shot(v);
            s->setProject(p);
            m_store->insert(s);
        }
        m_project = p;
    }

    void optionsScopeAndNames()
    {
        ShareSheetController all(m_project, std::nullopt, services(nullptr));
        QVERIFY(all.pdfIncludeProgress());
        QVERIFY(!all.pdfAllRefs());
        all.setPdfAllRefs(true);
        all.setPdfIncludeProgress(false);
        // Another sheet, of any project, sees the switched values.
        ShareSheetController other(nullptr, std::nullopt, services(nullptr));
        QVERIFY(other.pdfAllRefs());
        QVERIFY(!other.pdfIncludeProgress());
        QCOMPARE(m_settings->boolValue(QStringLiteral("kv.pdfAllRefs")), std::optional<bool>(true));
        all.setPdfAllRefs(false);
        all.setPdfIncludeProgress(true);

        QCOMPARE(all.exportGroupTitle(), QStringLiteral("导出 · 全部 24 个镜头"));
        const QList<Shot *> shots = m_project->orderedShots();
        ShareSheetController three(m_project, shots.mid(0, 3), services(nullptr));
        QCOMPARE(three.exportGroupTitle(), QStringLiteral("导出 · 筛选结果 3 个镜头"));
        ShareSheetController none(m_project, QList<Shot *>{}, services(nullptr));
        QCOMPARE(none.exportGroupTitle(), QStringLiteral("导出 · 筛选结果 0 个镜头"));
        QVERIFY(none.exportShots().isEmpty());

        // Names keep the project's name, with "/" made safe for a file name.
        QCOMPARE(all.csvName(), QStringLiteral("分享_测试-分镜表.csv"));
        QCOMPARE(all.pdfName(), QStringLiteral("分享_测试-分镜表.pdf"));
        QCOMPARE(all.longImageName(), QStringLiteral("分享_测试-分镜.png"));
        QCOMPARE(all.planPdfName(), QStringLiteral("分享_测试-拍摄计划.pdf"));

        // No session: the owner rule holds, the link groups show.
        QVERIFY(all.canManageLinks());
    }

    void toastClearsAfterItsTime()
    {
        testsupport::ManualDelays delays;
        ShareSheetController c(m_project, std::nullopt, services(nullptr));
        c.showToast(QStringLiteral("一"));
        delays.advance(ShareSheetController::toastMilliseconds - 1);
        QCOMPARE(c.toast(), QStringLiteral("一"));
        delays.advance(1);
        QVERIFY(c.toast().isEmpty());
    }

    // A toast set while another shows (a failed invite right after the
    // link was copied) stays its own 2.2 s: the first one's clock does not
    // take it away after a moment.
    void laterToastKeepsItsTime()
    {
        testsupport::ManualDelays delays;
        ShareSheetController c(m_project, std::nullopt, services(nullptr));
        c.showToast(QStringLiteral("公开链接已复制"));
        delays.advance(1500);
        c.showToast(QStringLiteral("邀请链接生成失败"));
        // The first one's time is over: the second stays.
        delays.advance(ShareSheetController::toastMilliseconds - 1500);
        QCOMPARE(c.toast(), QStringLiteral("邀请链接生成失败"));
        delays.advance(1499);
        QCOMPARE(c.toast(), QStringLiteral("邀请链接生成失败"));
        delays.advance(1);
        QVERIFY(c.toast().isEmpty());
    }

    void exports()
    {
        ShareSheetController c(m_project, std::nullopt, services(nullptr));
        QSignalSpy ended(&c, &ShareSheetController::exportEnded);

        // CSV: written where chosen.
        m_answer = m_dir.filePath(QStringLiteral("out.csv"));
        c.exportCSV();
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(readAll(*m_answer).startsWith("\xEF\xBB\xBF"));

        // Cancelled: nothing written, nothing shown.
        m_answer.reset();
        c.exportPDF();
        QVERIFY(!c.isExporting());
        QVERIFY(c.toast().isEmpty());

        // Storyboard PDF: the pill while it is made, then the file.
        m_answer = m_dir.filePath(QStringLiteral("out.pdf"));
        c.exportPDF();
        QVERIFY(c.isExporting());
        QCOMPARE(c.progressText(), QStringLiteral("正在生成PDF 分镜表…请勿关闭窗口"));
        {
            // A language chosen meanwhile reaches the whole pill.
            const auto back = qScopeGuard([] { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); });
            LanguagePreferences::instance().setSelection(AppLanguage::English);
            QCOMPARE(c.progressText(), QStringLiteral("Creating the storyboard PDF… Please keep this window open"));
        }
        QTRY_COMPARE(ended.size(), 2);
        QCOMPARE(ended.last().at(1).toBool(), true);
        QVERIFY(!c.isExporting());
        QVERIFY(readAll(*m_answer).startsWith("%PDF"));

        // A PDF that cannot be written for a reason of no kind of its own
        // (a folder that is not there): the toast after the pill; an older
        // file elsewhere is untouched.
        m_answer = m_dir.filePath(QStringLiteral("missing/out.pdf"));
        c.exportPDF();
        QTRY_COMPARE(ended.size(), 3);
        QCOMPARE(c.toast(), QStringLiteral("PDF 生成失败，请重试"));

        // Long image: the pill first, the place asked when the image exists.
        m_answer = m_dir.filePath(QStringLiteral("out.png"));
        c.exportLongImage();
        QCOMPARE(c.exporting(), QStringLiteral("长图"));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 4, 20000);
        QImage png;
        QVERIFY(png.loadFromData(readAll(*m_answer), "PNG"));
        QCOMPARE(png.width(), 1170);

        // The plan: the whole project, its failure shown.
        ShareSheetServices s = services(nullptr);
        QStringList planCalls;
        s.savePlanPdf = [&planCalls](Project *p, const QString &path) {
            planCalls << p->name() + u'>' + path;
            return WriteResult{};
        };
        ShareSheetController plan(m_project, m_project->orderedShots().mid(0, 2), s);
        m_answer = m_dir.filePath(QStringLiteral("plan.pdf"));
        plan.exportPlanPDF();
        QCOMPARE(planCalls, QStringList{QStringLiteral("分享/测试>") + *m_answer});
        QCOMPARE(plan.toast(), QStringLiteral("拍摄计划 PDF 生成失败，请重试"));
    }

    // An export that cannot write its file says what failed, and a chosen
    // place that is no regular file is refused and left as it is.
    void failuresSayWhatFailed_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("english"); // the same toast in a language chosen while it shows
        const QString refused = QStringLiteral("文件没有保存：目标不是普通文件，没有覆盖它");
        const QString refusedEn = QStringLiteral("The file wasn't saved: It isn't a regular file, so it wasn't replaced");
        const QString folder = QStringLiteral("文件没有保存：目标是文件夹");
        const QString folderEn = QStringLiteral("The file wasn't saved: It's a folder");
        const QString permission = QStringLiteral("文件没有保存：没有写入权限");
        const QString permissionEn = QStringLiteral("The file wasn't saved: No permission to write there");
        for (const char *what : {"longImage", "csv", "pdf", "planPdf"}) {
            const QString w = QString::fromLatin1(what);
            QTest::newRow(qPrintable(w + QStringLiteral(", pipe"))) << w << "pipe" << refused << refusedEn;
            QTest::newRow(qPrintable(w + QStringLiteral(", folder"))) << w << "folder" << folder << folderEn;
        }
        // A folder nobody may write in (also not the superuser): every kind
        // says so.
        for (const char *what : {"longImage", "csv", "pdf", "planPdf"})
            QTest::newRow(qPrintable(QStringLiteral("%1, no permission").arg(QLatin1String(what))))
                << QString::fromLatin1(what) << "no permission" << permission << permissionEn;
    }
    void failuresSayWhatFailed()
    {
        QFETCH(QString, what);
        QFETCH(QString, place);
        QFETCH(QString, toast);
        QFETCH(QString, english);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("out"));
        if (place == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (place == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else {
            if (!QFileInfo(QStringLiteral("/sys/kernel")).isDir())
                QSKIP("no /sys here");
            path = QStringLiteral("/sys/kernel/korvana-export-test");
        }
        ShareSheetServices s = services(nullptr);
        int planCalls = 0;
        s.savePlanPdf = [&planCalls](Project *p, const QString &path) {
            ++planCalls;
            return exporting::savePlanPdf(p, path);
        };
        ShareSheetController c(m_project, m_project->orderedShots().mid(0, 2), s);
        QSignalSpy ended(&c, &ShareSheetController::exportEnded);
        m_answer = path;
        if (what == QLatin1String("longImage"))
            c.exportLongImage();
        else if (what == QLatin1String("csv"))
            c.exportCSV();
        else if (what == QLatin1String("pdf"))
            c.exportPDF();
        else
            c.exportPlanPDF();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
        QCOMPARE(ended.first().at(1).toBool(), false);
        QCOMPARE(c.toast(), toast);
        {
            const auto back = qScopeGuard([] { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); });
            LanguagePreferences::instance().setSelection(AppLanguage::English);
            QCOMPARE(c.toast(), english);
        }
        QCOMPARE(c.toast(), toast);
        // A place that is no regular file is refused before the plan is made.
        if (place != QLatin1String("no permission"))
            QCOMPARE(planCalls, 0);
        if (place == QLatin1String("pipe")) {
            QVERIFY(!QFileInfo(path).isFile());
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("out")});
        }
    }

    void exportOutlivesTheSheet()
    {
        auto *c = new ShareSheetController(m_project, std::nullopt, services(nullptr));
        m_answer = m_dir.filePath(QStringLiteral("late.pdf"));
        QFile::remove(*m_answer);
        c->exportPDF();
        delete c; // the sheet closed while the PDF is made
        QTRY_VERIFY_WITH_TIMEOUT(readAll(*m_answer).startsWith("%PDF"), 20000);
    }

    // An export that fails after its sheet closed is told through the
    // services' notify, in the language of the moment.
    void failureAfterTheSheetClosed_data()
    {
        QTest::addColumn<QString>("what");
        for (const char *what : {"longImage", "csv", "pdf", "planPdf"})
            QTest::newRow(what) << QString::fromLatin1(what);
    }
    void failureAfterTheSheetClosed()
    {
        QFETCH(QString, what);
        std::function<void(std::optional<QString>)> answer;
        setDestinationChooser([&answer](const QString &, ExportFileType, std::function<void(std::optional<QString>)> a) {
            answer = std::move(a);
        });
        auto restore = qScopeGuard([this] {
            setDestinationChooser([this](const QString &, ExportFileType,
                                         std::function<void(std::optional<QString>)> a) { a(m_answer); });
        });
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkdir(folder));
        ShareSheetServices s = services(nullptr);
        QList<std::function<QString()>> told;
        s.notify = [&told](std::function<QString()> wording) { told << std::move(wording); };
        auto *c = new ShareSheetController(m_project, m_project->orderedShots().mid(0, 2), s);
        if (what == QLatin1String("longImage"))
            c->exportLongImage();
        else if (what == QLatin1String("csv"))
            c->exportCSV();
        else if (what == QLatin1String("pdf"))
            c->exportPDF();
        else
            c->exportPlanPDF();
        delete c; // the sheet closed while the export ran or its save dialog was open
        QTRY_VERIFY_WITH_TIMEOUT(answer, 20000);
        answer(folder);
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 20000);
        QCOMPARE(told.first()(), QStringLiteral("文件没有保存：目标是文件夹"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        const QString english = told.first()();
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QCOMPARE(english, QStringLiteral("The file wasn't saved: It's a folder"));
    }

    // The sheet closed while the save dialog of the storyboard PDF was open:
    // the place chosen afterwards still gets the PDF.
    void pdfPlaceChosenAfterTheSheetClosed()
    {
        std::function<void(std::optional<QString>)> answer;
        setDestinationChooser([&answer](const QString &, ExportFileType, std::function<void(std::optional<QString>)> a) {
            answer = std::move(a);
        });
        auto restore = qScopeGuard([this] {
            setDestinationChooser([this](const QString &, ExportFileType,
                                         std::function<void(std::optional<QString>)> a) { a(m_answer); });
        });
        auto *c = new ShareSheetController(m_project, m_project->orderedShots().mid(0, 2), services(nullptr));
        c->exportPDF();
        QVERIFY(answer);
        delete c;
        const QString path = m_dir.filePath(QStringLiteral("chosen-after-close.pdf"));
        answer(path);
        QTRY_VERIFY_WITH_TIMEOUT(readAll(path).startsWith("%PDF"), 20000);
    }

    // The storyboard PDF is made of the shots still in the project when its
    // place is chosen: one deleted, or moved to another project, while the
    // save dialog was open is left out.
    void pdfLeavesOutShotsGoneMeanwhile()
    {
        std::function<void(std::optional<QString>)> answer;
        setDestinationChooser([&answer](const QString &, ExportFileType, std::function<void(std::optional<QString>)> a) {
            answer = std::move(a);
        });
        auto restore = qScopeGuard([this] {
            setDestinationChooser([this](const QString &, ExportFileType,
                                         std::function<void(std::optional<QString>)> a) { a(m_answer); });
        });
        auto *project = new Project(QStringLiteral("留下"), model::ProjectType::ad, model::ProjectOrientation::landscape,
                                    QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        auto *other = new Project(QStringLiteral("别处"), model::ProjectType::ad, model::ProjectOrientation::landscape,
                                  QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        m_store->insert(project);
        m_store->insert(other);
        QList<Shot *> shots;
        const QStringList contents{QStringLiteral("甲一留下"), QStringLiteral("乙二删掉"), QStringLiteral("丙三移走")};
        for (int i = 0; i < contents.size(); ++i) {
            Shot::Values v;
            v.order = i;
            v.shotNumber = QString::number(i + 1);
            v.content = contents.at(i);
            auto *shot = new Shot(v);
            shot->setProject(project);
            m_store->insert(shot);
            shots << shot;
        }
        for (const bool filtered : {false, true}) {
            ShareSheetController c(project, filtered ? std::optional<QList<Shot *>>(shots) : std::nullopt,
                                   services(nullptr));
            QSignalSpy ended(&c, &ShareSheetController::exportEnded);
            c.exportPDF();
            QVERIFY(answer);
            if (!filtered) {
                m_store->remove(shots.at(1));
                shots.at(2)->setProject(other);
            }
            const QString path = m_dir.filePath(QStringLiteral("gone-meanwhile-%1.pdf").arg(filtered));
            answer(path);
            QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
            const QString text = testsupport::withoutSpaces(testsupport::pdfText(path));
            QVERIFY2(text.contains(QStringLiteral("甲一留下")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("乙二删掉")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("丙三移走")), qPrintable(text));
        }
    }

    void linksAgainstTheBackend()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture (KORVANA_TEST_NEEDS_BACKEND)");
        const QString tag = QString::number(QRandomGenerator::global()->generate(), 36);
        m_a = newUser(&m_owner, "shown", QStringLiteral("甲") + tag);
        m_b = newUser(&m_owner, "shedit", QStringLiteral("乙") + tag);
        m_project->setOwnerId(m_a.idText());
        const cloudsync::SyncContext ctxA = contextOf(m_a, m_store.get(), &m_status);
        await(cloudsync::ProjectSync::markChangedAndPush(ctxA, m_project));
        await(cloudsync::MembershipSync::addMember(ctxA, m_project, m_b.email, QString(), PermissionLevel::canEdit));

        // The owner: on (copied, toast), then off (no toast, no link).
        ShareSheetController owner(m_project, std::nullopt, services(&m_a));
        QVERIFY(owner.canManageLinks());
        owner.start();
        QTRY_VERIFY(owner.syncedPermission().has_value());
        QVERIFY(owner.canManageLinks());
        QVERIFY(!owner.shareEnabled());
        owner.togglePublicLink();
        QVERIFY(owner.isShareBusy());
        owner.togglePublicLink(); // refused while a request runs
        QTRY_VERIFY_WITH_TIMEOUT(!owner.isShareBusy(), 10000);
        QVERIFY(owner.shareEnabled());
        QVERIFY(owner.shareURL());
        QVERIFY(owner.shareURL()->contains(QLatin1String("/s/")));
        QCOMPARE(m_copied, *owner.shareURL());
        QCOMPARE(owner.toast(), QStringLiteral("公开链接已开启并复制"));
        {
            // A language chosen while the toast shows rewords it.
            const auto back = qScopeGuard([] { LanguagePreferences::instance().setSelection(AppLanguage::Simplified); });
            LanguagePreferences::instance().setSelection(AppLanguage::English);
            QCOMPARE(owner.toast(), QStringLiteral("Public link on and copied"));
        }
        // A new sheet loads the state.
        ShareSheetController again(m_project, std::nullopt, services(&m_a));
        again.start();
        QTRY_VERIFY_WITH_TIMEOUT(again.shareEnabled(), 10000);
        QCOMPARE(again.shareURL(), owner.shareURL());
        owner.togglePublicLink();
        QTRY_VERIFY_WITH_TIMEOUT(!owner.isShareBusy(), 10000);
        QVERIFY(!owner.shareEnabled());
        QVERIFY(!owner.shareURL());
        QVERIFY(owner.toast().isEmpty());

        // The invite: a new view-only link each time, copied.
        owner.copyInviteLink();
        QTRY_VERIFY_WITH_TIMEOUT(owner.inviteURL().has_value(), 10000);
        QVERIFY(owner.isInviteCopied() && owner.isInviteBusy());
        QCOMPARE(m_copied, *owner.inviteURL());
        QCOMPARE(owner.toast(), QStringLiteral("邀请链接已复制"));
        const QString first = *owner.inviteURL();
        QTRY_VERIFY_WITH_TIMEOUT(!owner.isInviteBusy(), 5000);
        owner.copyInviteLink();
        QTRY_VERIFY_WITH_TIMEOUT(owner.inviteURL() != first, 10000);

        // The editor: no link groups, and the backend refuses the editor's own call.
        TestStore storeB;
        const cloudsync::SyncContext ctxB = contextOf(m_b, storeB.get(), &m_status);
        await(cloudsync::ProjectSync::pull(ctxB, false, false));
        Project *theirs = storeB.project(m_project->remoteId());
        QVERIFY(theirs);
        ShareSheetServices sb = services(nullptr);
        sb.sync = ctxB;
        sb.userId = m_b.idText();
        ShareSheetController editor(theirs, std::nullopt, sb);
        QVERIFY(!editor.canManageLinks());
        editor.start();
        QTRY_VERIFY(editor.syncedPermission().has_value());
        QCOMPARE(*editor.syncedPermission(), PermissionLevel::canEdit);
        QVERIFY(!editor.canManageLinks());
        editor.togglePublicLink();
        QVERIFY(!editor.isShareBusy());
        try {
            await(cloudsync::ShareLinkSync::setShare(ctxB, theirs, true));
            QFAIL("the editor's call went through");
        } catch (const BackendError &e) {
            QVERIFY2(e.description().contains(QLatin1String("permission denied")), qPrintable(e.description()));
            QVERIFY(e.description().contains(QLatin1String("insufficient permission")));
        }
        QVERIFY(!await(cloudsync::ShareLinkSync::fetchShare(ctxA, m_project))->enabled);
    }

    // A reading of the link's state that was under way when the owner
    // switched the link on answers the state before the switch: the switch
    // stays on with its link, as the link is.
    void switchOutlivesAnOlderReading()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture (KORVANA_TEST_NEEDS_BACKEND)");
        Relay relay{QUrl(api())};
        BackendConfig config;
        config.apiUrl = QUrl(relay.url());
        config.publicKey = anon();
        config.memoryOnlySession = true;
        TestUser owner;
        owner.client = new BackendClient(config, &m_owner);
        owner.email = uniqueEmail("shrace");
        owner.session = createUser(owner.client, owner.email, QStringLiteral("secret-123"));
        auto *p = new Project(QStringLiteral("分享竞态"), model::ProjectType::ad, model::ProjectOrientation::landscape,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        m_store->insert(p);
        p->setOwnerId(owner.idText());
        const cloudsync::SyncContext ctx = contextOf(owner, m_store.get(), &m_status);
        await(cloudsync::ProjectSync::markChangedAndPush(ctx, p));
        // The link exists and is off.
        QVERIFY(await(cloudsync::ShareLinkSync::setShare(ctx, p, true))->enabled);
        QVERIFY(!await(cloudsync::ShareLinkSync::setShare(ctx, p, false))->enabled);

        ShareSheetController sheet(p, std::nullopt, services(&owner));
        relay.holdAnswer(QStringLiteral("rpc/get_project_share"));
        QCoro::Task<> reading = sheet.loadPublicLinkStatus();
        QTRY_VERIFY_WITH_TIMEOUT(relay.answersArrived() > 0, 10000); // "off" is on its way
        sheet.togglePublicLink();
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.isShareBusy(), 10000);
        QVERIFY(sheet.shareEnabled());
        const std::optional<QString> link = sheet.shareURL();
        QVERIFY(link);
        relay.releaseAnswers();
        await(std::move(reading));
        QVERIFY(sheet.shareEnabled());
        QCOMPARE(sheet.shareURL(), link);
        QVERIFY(await(cloudsync::ShareLinkSync::fetchShare(ctx, p))->enabled);
    }

    // The link is switched off elsewhere (another manager, another window)
    // while this sheet still shows it on: copying it is not the end of it.
    // The sheet learns that the link no longer opens, shows it off and says
    // so; a copy of a link that is still on stays as it was.
    void copyOfALinkSwitchedOffElsewhere()
    {
        if (api().isEmpty())
            QSKIP("no backend fixture (KORVANA_TEST_NEEDS_BACKEND)");
        TestUser owner = newUser(&m_owner, "shcopy", QStringLiteral("丙"));
        auto *p = new Project(QStringLiteral("分享关闭"), model::ProjectType::ad, model::ProjectOrientation::landscape,
                              QString(), std::nullopt, QDateTime::currentDateTimeUtc());
        m_store->insert(p);
        p->setOwnerId(owner.idText());
        const cloudsync::SyncContext ctx = contextOf(owner, m_store.get(), &m_status);
        await(cloudsync::ProjectSync::markChangedAndPush(ctx, p));
        QVERIFY(await(cloudsync::ShareLinkSync::setShare(ctx, p, true))->enabled);

        ShareSheetController sheet(p, std::nullopt, services(&owner));
        sheet.start();
        QTRY_VERIFY_WITH_TIMEOUT(sheet.shareEnabled() && sheet.syncedPermission(), 10000);
        const QString link = *sheet.shareURL();

        // Still on: the copy stands, the sheet is unchanged.
        sheet.copyPublicLink();
        QCOMPARE(m_copied, link);
        QCOMPARE(sheet.toast(), QStringLiteral("公开链接已复制"));
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.isShareCopied(), 5000);
        QVERIFY(sheet.shareEnabled());
        QCOMPARE(sheet.shareURL(), std::optional<QString>(link));

        // Switched off by someone else.
        QVERIFY(!await(cloudsync::ShareLinkSync::setShare(ctx, p, false))->enabled);
        QVERIFY(sheet.shareEnabled());
        sheet.copyPublicLink();
        QCOMPARE(m_copied, link);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet.shareEnabled(), 10000);
        QVERIFY(!sheet.shareURL());
        QCOMPARE(sheet.toast(), QStringLiteral("公开链接已关闭，复制的链接无法打开"));
        QVERIFY(!await(cloudsync::ShareLinkSync::fetchShare(ctx, p))->enabled);
    }
};

QTEST_MAIN(TestShareSheetController)
#include "tst_sharesheetcontroller.moc"

// KORVANA_TEST_NEEDS_BACKEND
