// The call-sheet page: the empty state's button creates a day, chips select
// days, the view-only shields refuse every click into the editable
// sections with the alert, the page's colours follow the appearance, and
// renders of the page (empty, full day, view-only, pickers) in light and
// dark and the three languages for looking at.

#include "support/InspectionImage.h"
#include "shootdays/callsheet/widgets/CallSheetView.h"

#include "backend/client/BackendClient.h"
#include "foundation/LanguagePreferences.h"
#include "media/widgets/AvatarImage.h"
#include "model/Membership.h"
#include "model/ModelSchema.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "model/TextLimits.h"
#include "shootdays/ShootDaySync.h"
#include "shootdays/callsheet/CallSheetController.h"
#include "shootdays/callsheet/widgets/CallSheetPartKit.h"
#include "shootdays/callsheet/widgets/CallSheetParts.h"
#include "shootdays/callsheet/widgets/LocationPickerSheet.h"
#include "shootdays/callsheet/widgets/MapLayer.h"
#include "store/Store.h"
#include "support/PdfText.h"
#include "support/TestSupport.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/DateField.h"
#include "ui/controls/LengthLimit.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TimeField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPointer>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>

#include <algorithm>

using namespace shootdays;
using namespace shootdays::callsheet;
using namespace model;
using foundation::AppLanguage;
using foundation::LanguagePreferences;

namespace {

const QString kOwner = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
const QString kViewer = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000002");

struct Fixture
{
    QTemporaryDir dir;
    store::Store store;
    Project *project = nullptr;
    std::unique_ptr<backend::client::BackendClient> client;
    ShootDaySync sync;
    std::optional<QString> user = kOwner;
    // The day's forecast (none: the weather service's).
    std::function<QCoro::Task<QString>(QDateTime, double, double)> forecast;
    QWidget window;
    CallSheetController *controller = nullptr;
    CallSheetView *view = nullptr;

    Fixture()
    {
        if (const auto err = openModelStore(store, dir.filePath(QStringLiteral("s.sqlite"))))
            qFatal("store: %s", qPrintable(err->message));
        project = new Project(QStringLiteral("新品TVC"), ProjectType::ad, ProjectOrientation::landscape, QString(),
                              std::nullopt, QDateTime::currentDateTimeUtc());
        project->setOwnerId(kOwner);
        project->setNeedsSync(false);
        store.insert(project);
        backend::client::BackendConfig config;
        config.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        config.publicKey = QStringLiteral("key");
        config.memoryOnlySession = true;
        client = std::make_unique<backend::client::BackendClient>(config);
        new ui::SheetPresenter(&window);
        window.resize(1040, 1400);
    }

    void show()
    {
        CallSheetController::Services services;
        services.userId = [this] { return user; };
        services.sync = &sync;
        services.forecast = forecast;
        controller = new CallSheetController(project, cloudsync::SyncContext(&store, client.get()), services, &window);
        view = new CallSheetView(controller, &window);
        view->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    void fullDay()
    {
        auto *day = new ShootDay(QDateTime(QDate(2024, 6, 21), QTime(0, 0), QTimeZone("Asia/Shanghai")), 1);
        day->setProject(project);
        store.insert(day);
        day->setCallTime(day->date().addSecs(6 * 3600 + 1800));
        day->setOnSetTime(day->date().addSecs(7 * 3600));
        day->setLocationName(QStringLiteral("Quenlo 影棚 A"));
        day->setLocationAddress(QStringLiteral("上海市徐汇区漕溪北路 88 号"));
        day->setLatitude(31.2304);
        day->setLongitude(121.4737);
        day->setWeatherNote(QStringLiteral("多云 12~25°C"));
        day->setNote(QStringLiteral("1. 演员 6:00 到场化妆\n2. 器材走货梯"));
        day->setSceneNames({QStringLiteral("咖啡馆"), QStringLiteral("街口")});
        const QStringList scenes{QStringLiteral("咖啡馆"), QStringLiteral("街口"), QStringLiteral("咖啡馆")};
        for (int i = 0; i < 3; ++i) {
            Shot::Values v;
            v.order = i;
            v.shotNumber = QString::number(i + 1);
            v.content = i == 1 ? QString() : QStringLiteral("女主推门进店，环顾四周");
            v.shootingScene = scenes.at(i);
            v.shootingTime = i == 2 ? QStringLiteral("夜景") : QStringLiteral("日景");
            v.status = i == 2 ? ShotStatus::cancelled : ShotStatus::pending;
            auto *s = new Shot(v);
            s->setProject(project);
            store.insert(s);
        }
        const QStringList names{QStringLiteral("林导"), QStringLiteral("王摄影"), QStringLiteral("Alex")};
        for (int i = 0; i < names.size(); ++i) {
            auto *m = new ShootDayMember(names.at(i), i == 0 ? QStringLiteral("导演") : QStringLiteral("摄影"),
                                         day->onSetTime(), i + 1);
            m->setDay(day);
            store.insert(m);
        }
        auto *membership = new Membership(QUuid::createUuid(), QStringLiteral("user-x"), QStringLiteral("赵制片"),
                                          std::nullopt, RoleTag::producer, std::nullopt, PermissionLevel::canEdit,
                                          QDateTime::currentDateTimeUtc());
        membership->setProject(project);
        store.insert(membership);
    }

    void viewer()
    {
        auto *m = new Membership(QUuid::createUuid(), kViewer.toLower(), QStringLiteral("看客"), std::nullopt, RoleTag::other,
                                 std::nullopt, PermissionLevel::viewOnly, QDateTime::currentDateTimeUtc());
        m->setProject(project);
        store.insert(m);
        user = kViewer;
    }

    template <typename T = QWidget>
    T *find(const char *name) const
    {
        return window.findChild<T *>(QLatin1String(name));
    }
};

QString outputPath(const QString &name)
{
    QDir().mkpath(testsupport::outputDir() + QStringLiteral("/callsheet"));
    return testsupport::outputDir() + QStringLiteral("/callsheet/") + name + QStringLiteral(".png");
}

} // namespace

class TestCallSheetView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("TZ", "Asia/Shanghai");
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }
    void cleanup()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    void emptyStateCreatesADay()
    {
        Fixture f;
        f.show();
        QWidget *empty = f.find("emptyState");
        QVERIFY(empty && empty->isVisible());
        auto *create = f.find<QAbstractButton>("createDayButton");
        QVERIFY(create);
        QTest::mouseClick(create, Qt::LeftButton);
        QCOMPARE(f.controller->days().size(), 1);
        QTRY_VERIFY(!empty->isVisible());
        const QList<QAbstractButton *> chips = f.window.findChildren<QAbstractButton *>(QStringLiteral("dayChip"));
        QCOMPARE(chips.size(), 1);
        // The sections of the new day get the height their content needs.
        for (const char *name : {"infoGrid", "scenesSection", "crewCard", "notesCard"}) {
            QWidget *section = f.find(name);
            QTRY_VERIFY2(section->height() >= section->sizeHint().height(),
                         qPrintable(QStringLiteral("%1: %2 < %3").arg(QLatin1String(name)).arg(section->height())
                                        .arg(section->sizeHint().height())));
        }
        // The empty bands of the new day keep their padding, also after the
        // language and the appearance change.
        const auto bandsPadded = [&] {
            for (const char *name : {"noScenes", "noCrew"}) {
                auto *band = f.find<QLabel>(name);
                if (!band || !band->isVisible()
                    || band->height() < band->fontMetrics().height() + 2 * (band == f.find<QLabel>("noScenes") ? 28 : 22))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(bandsPadded());
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        ui::Theme::setAppearanceSetting(QStringLiteral("dark"));
        QTRY_VERIFY(bandsPadded());
        // A second day from the strip's plus; its chip is selected.
        QTest::mouseClick(f.find<QAbstractButton>("addDayButton"), Qt::LeftButton);
        QTRY_COMPARE(f.window.findChildren<QAbstractButton *>(QStringLiteral("dayChip")).size(), 2);
        QCOMPARE(f.controller->dayNumber(f.controller->activeDay()), 2);
        QTest::mouseClick(f.window.findChildren<QAbstractButton *>(QStringLiteral("dayChip")).first(), Qt::LeftButton);
        QCOMPARE(f.controller->dayNumber(f.controller->activeDay()), 1);
    }

    // What another member changed reaches the open page when the pull
    // writes it into the store: the day's texts, a person of its call list
    // and the scene of a shot, without switching away and back.
    void followsChangesPulledIntoTheStore()
    {
        Fixture f;
        f.fullDay();
        f.show();
        ShootDay *day = f.controller->activeDay();
        QVERIFY(day);
        auto *name = f.find<QLineEdit>("locationName");
        auto *notes = f.find<QTextEdit>("notesEditor");
        QVERIFY(name && notes);
        QCOMPARE(name->text(), QStringLiteral("Quenlo 影棚 A"));
        const auto shows = [&](const QString &text) {
            for (QLineEdit *e : f.window.findChildren<QLineEdit *>())
                if (e->isVisible() && e->text() == text)
                    return true;
            return false;
        };
        QVERIFY(shows(QStringLiteral("林导")));

        day->setLocationName(QStringLiteral("7 号车库"));
        day->setNote(QStringLiteral("带上雨布"));
        for (ShootDayMember *m : day->members())
            if (m->name() == QStringLiteral("林导"))
                m->setName(QStringLiteral("周导"));
        QVERIFY(!f.store.save());
        QTRY_COMPARE(name->text(), QStringLiteral("7 号车库"));
        QTRY_COMPARE(notes->toPlainText(), QStringLiteral("带上雨布"));
        QTRY_VERIFY(shows(QStringLiteral("周导")));
    }

    // A field being typed in keeps to its day. When the day goes while its
    // field has the focus (another member deleted it and the pull removed
    // it), a key already on its way writes nothing into the day shown next,
    // and the field ends its edit and shows that day's own text.
    void editInProgressStaysWithItsDay_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("kind");
        QTest::newRow("notes") << QStringLiteral("notesEditor") << int(CallSheetController::Note);
        QTest::newRow("location name") << QStringLiteral("locationName") << int(CallSheetController::LocationName);
        QTest::newRow("weather") << QStringLiteral("weatherField") << int(CallSheetController::WeatherNote);
    }
    void editInProgressStaysWithItsDay()
    {
        QFETCH(QString, field);
        QFETCH(int, kind);
        const auto textKind = CallSheetController::TextKind(kind);
        Fixture f;
        f.fullDay();
        auto *second = new ShootDay(QDateTime(QDate(2024, 6, 22), QTime(0, 0), QTimeZone("Asia/Shanghai")), 2);
        second->setProject(f.project);
        f.store.insert(second);
        second->setNote(QStringLiteral("第二天的备注"));
        second->setLocationName(QStringLiteral("第二天的场地"));
        second->setWeatherNote(QStringLiteral("第二天的天气"));
        QVERIFY(!f.store.save());
        f.show();
        ShootDay *first = f.controller->days().first();
        const QString firstText = f.controller->text(first, textKind);
        f.controller->selectDay(second);
        QWidget *editor = f.window.findChild<QWidget *>(field);
        QVERIFY(editor);
        const auto shownText = [editor] {
            if (auto *line = qobject_cast<QLineEdit *>(editor))
                return line->text();
            return static_cast<QTextEdit *>(editor)->toPlainText();
        };
        QTRY_COMPARE(shownText(), f.controller->text(second, textKind));
        f.window.activateWindow();
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());

        f.store.remove(second);
        QVERIFY(!f.store.save());
        QTest::keyClick(editor, Qt::Key_X);
        QCOMPARE(f.controller->text(first, textKind), firstText);
        QTRY_COMPARE(shownText(), firstText);
        QVERIFY(!editor->hasFocus());
        QCOMPARE(f.controller->text(first, textKind), firstText);
    }

    // A paste past what the backend stores for a day's texts: the day takes
    // what fits, keeps what it held, and the field says why.
    void pasteKeepsToTheStoredLimit_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("limit");
        QTest::newRow("notes") << QStringLiteral("notesEditor") << int(CallSheetController::Note) << model::textlimits::text;
        QTest::newRow("location name") << QStringLiteral("locationName") << int(CallSheetController::LocationName)
                                       << model::textlimits::line;
        QTest::newRow("address") << QStringLiteral("locationAddress") << int(CallSheetController::LocationAddress)
                                 << model::textlimits::line;
        QTest::newRow("weather") << QStringLiteral("weatherField") << int(CallSheetController::WeatherNote)
                                 << model::textlimits::line;
        QTest::newRow("person's name") << QStringLiteral("crewName") << -1 << model::textlimits::name;
    }
    void pasteKeepsToTheStoredLimit()
    {
        QFETCH(QString, field);
        QFETCH(int, kind);
        QFETCH(int, limit);
        Fixture f;
        f.fullDay();
        f.show();
        ShootDay *day = f.controller->activeDay();
        QVERIFY(day);
        QWidget *editor = f.window.findChild<QWidget *>(field);
        QVERIFY(editor);
        ShootDayMember *member = nullptr;
        for (ShootDayMember *m : day->members())
            if (auto *line = qobject_cast<QLineEdit *>(editor); line && m->name() == line->text())
                member = m;
        const auto stored = [&] {
            return kind < 0 ? (member ? member->name() : QString())
                            : f.controller->text(day, CallSheetController::TextKind(kind));
        };
        const QString before = stored();
        QVERIFY(!before.isEmpty());
        f.window.activateWindow();
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        if (auto *text = qobject_cast<QTextEdit *>(editor))
            text->moveCursor(QTextCursor::End);
        else
            static_cast<QLineEdit *>(editor)->end(false);
        QApplication::clipboard()->setText(QString(limit + 30, QChar(0x96E8)));
        QTest::keySequence(editor, QKeySequence::Paste);
        QTRY_COMPARE(stored().size(), qsizetype(limit));
        QVERIFY(stored().startsWith(before));
        QVERIFY(ui::shownLengthLimitNotice(editor));
    }

    // A panel or menu open on a day that a pull takes away (another member
    // deleted it) closes: the next pick in it would change the day shown
    // now (its call time, its scenes, its people) or delete it.
    void panelsCloseWhenTheirDayGoes_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::newRow("call time") << QStringLiteral("callTimeField");
        QTest::newRow("on-set time") << QStringLiteral("onSetTimeField");
        QTest::newRow("date") << QStringLiteral("dateField");
        QTest::newRow("person's time") << QStringLiteral("crewTime");
        QTest::newRow("scenes") << QStringLiteral("scenes");
        QTest::newRow("people") << QStringLiteral("people");
        QTest::newRow("day menu") << QStringLiteral("dayMenu");
    }
    void panelsCloseWhenTheirDayGoes()
    {
        QFETCH(QString, panel);
        Fixture f;
        f.fullDay();
        auto *second = new ShootDay(QDateTime(QDate(2024, 6, 22), QTime(0, 0), QTimeZone("Asia/Shanghai")), 2);
        second->setProject(f.project);
        f.store.insert(second);
        auto *person = new ShootDayMember(QStringLiteral("周灯光"), QStringLiteral("灯光"), std::nullopt, 1);
        person->setDay(second);
        f.store.insert(person);
        QVERIFY(!f.store.save());
        f.show();
        f.controller->selectDay(second);
        QTRY_COMPARE(f.find<QLineEdit>("crewName")->text(), QStringLiteral("周灯光"));
        ShootDay *first = f.controller->days().first();
        std::function<bool()> isOpen;
        if (panel == QLatin1String("scenes")) {
            f.controller->setScenePickerShown(true);
            isOpen = [&] { return f.controller->isScenePickerShown(); };
        } else if (panel == QLatin1String("people")) {
            f.controller->setMemberPickerShown(true);
            isOpen = [&] { return f.controller->isMemberPickerShown(); };
        } else if (panel == QLatin1String("dayMenu")) {
            f.controller->setDayMenuShown(true);
            isOpen = [&] { return f.controller->isDayMenuShown(); };
        } else if (panel == QLatin1String("dateField")) {
            auto *field = f.find<ui::DateField>("dateField");
            field->togglePicker();
            isOpen = [field] { return field->showPicker(); };
        } else {
            auto *field = f.find<ui::TimeField>(panel.toLatin1().constData());
            field->toggle();
            isOpen = [field] { return field->isShown(); };
        }
        QTRY_VERIFY(isOpen());

        // The pull removes the day shown: the first day is shown instead.
        f.store.remove(second);
        QVERIFY(!f.store.save());
        QTRY_COMPARE(f.controller->activeDay(), first);
        QTRY_VERIFY(!isOpen());
        QVERIFY(!first->needsSync());
    }

    // A person's name being typed in stays that person's: when a pull takes
    // away somebody above (another member removed them), the rows move up
    // and the edit ends, so the next key renames nobody who took the row.
    // Likewise a person's time panel: it closes when another person takes
    // its row, and nobody's time changes.
    void crewTimePanelStaysWithItsPerson()
    {
        Fixture f;
        f.fullDay();
        f.show();
        QTRY_COMPARE(f.window.findChildren<ui::TimeField *>(QStringLiteral("crewTime")).size(), 3);
        ShootDay *day = f.controller->activeDay();
        const QList<ShootDayMember *> people = day->sortedMembers();
        // The rows' fields in order: the second person's.
        QList<ui::TimeField *> fields = f.window.findChildren<ui::TimeField *>(QStringLiteral("crewTime"));
        std::sort(fields.begin(), fields.end(), [&f](QWidget *a, QWidget *b) {
            return a->mapTo(&f.window, QPoint()).y() < b->mapTo(&f.window, QPoint()).y();
        });
        ui::TimeField *second = fields.at(1);
        second->toggle();
        QTRY_VERIFY(second->isShown());
        const std::optional<QDateTime> alexTime = people.at(2)->callTime();

        f.store.remove(people.first());
        QVERIFY(!f.store.save());
        QTRY_VERIFY(!second->isShown());
        QCOMPARE(people.at(2)->callTime(), alexTime);
    }

    void crewEditStaysWithItsPerson_data()
    {
        QTest::addColumn<bool>("sameOrder");
        QTest::addColumn<int>("removed");
        QTest::newRow("somebody above goes") << false << 0;
        // Two people put on the day on two machines at once share an order:
        // the one typed in goes, the next takes its row.
        QTest::newRow("the person typed in goes, the next has the same order") << true << 1;
    }

    void crewEditStaysWithItsPerson()
    {
        QFETCH(bool, sameOrder);
        QFETCH(int, removed);
        Fixture f;
        f.fullDay();
        if (sameOrder)
            f.project->shootDays().first()->sortedMembers().at(2)->setSortOrder(2);
        f.show();
        const auto nameFields = [&f] {
            QList<QLineEdit *> out;
            for (QLineEdit *e : f.window.findChildren<QLineEdit *>(QStringLiteral("crewName")))
                if (e->isVisible())
                    out.append(e);
            std::sort(out.begin(), out.end(), [&f](QLineEdit *a, QLineEdit *b) {
                return a->mapTo(&f.window, QPoint()).y() < b->mapTo(&f.window, QPoint()).y();
            });
            return out;
        };
        QTRY_COMPARE(nameFields().size(), 3);
        QLineEdit *second = nameFields().at(1);
        QCOMPARE(second->text(), QStringLiteral("王摄影"));
        f.window.activateWindow();
        second->setFocus();
        QTRY_VERIFY(second->hasFocus());

        ShootDay *day = f.controller->activeDay();
        QStringList expected{QStringLiteral("林导"), QStringLiteral("王摄影"), QStringLiteral("Alex")};
        expected.removeAt(removed);
        f.store.remove(day->sortedMembers().at(removed));
        QVERIFY(!f.store.save());
        QTRY_COMPARE(nameFields().size(), 2);
        if (QWidget *focus = QApplication::focusWidget())
            QTest::keyClicks(focus, QStringLiteral("X"));
        QStringList names;
        for (const ShootDayMember *m : day->sortedMembers())
            if (m->isLive())
                names.append(m->name());
        QCOMPARE(names, expected);
        QTRY_COMPARE(nameFields().at(1)->text(), expected.at(1));
    }

    // Deleting from the day menu through the confirmation alert, as a
    // user does; "取消" keeps the day.
    // The strip's export asks where to save in a panel that opens in the
    // folder of the last saved file and does not block; a page that goes
    // while the panel is open makes the choice write nothing.
    void exportPanel()
    {
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).canonicalPath();
        const auto openPanel = [](Fixture &f) -> QFileDialog * {
            f.view->exportActiveDay();
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    return d;
            return nullptr;
        };
        {
            Fixture f;
            f.fullDay();
            f.show();
            QTRY_VERIFY(f.controller->activeDay());
            QFileDialog *dialog = openPanel(f);
            QVERIFY(dialog);
            dialog->selectFile(path + QStringLiteral("/day.pdf"));
            static_cast<QDialog *>(dialog)->accept();
            QVERIFY(QFileInfo(path + QStringLiteral("/day.pdf")).size() > 0);
        }
        {
            Fixture f;
            f.fullDay();
            f.show();
            QTRY_VERIFY(f.controller->activeDay());
            QPointer<QFileDialog> dialog = openPanel(f);
            QVERIFY(dialog);
            QCOMPARE(QDir(dialog->directory()).canonicalPath(), path);
            dialog->selectFile(path + QStringLiteral("/gone.pdf"));
            delete f.view;
            delete f.controller;
            static_cast<QDialog *>(dialog.data())->accept();
            QVERIFY(!QFileInfo::exists(path + QStringLiteral("/gone.pdf")));
        }
    }

    // The file takes the day as it is when the place is chosen: what a pull
    // (another member's edit) wrote into the day while the panel was open
    // is in it, as the page behind the panel shows it.
    void exportPanelWritesTheDayAsItIsWhenSaved()
    {
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("day.pdf"));
        Fixture f;
        f.fullDay();
        f.show();
        QTRY_VERIFY(f.find("infoGrid")->isVisible());
        QTest::mouseClick(f.find<QAbstractButton>("exportButton"), Qt::LeftButton);
        QPointer<QFileDialog> dialog;
        QTRY_VERIFY([&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                    dialog = d;
            return !dialog.isNull();
        }());
        ShootDay *day = f.controller->activeDay();
        day->setCallTime(day->date().addSecs(8 * 3600 + 15 * 60));
        day->setNote(QStringLiteral("改在二号棚集合"));
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog.data())->accept();
        QTRY_VERIFY(QFileInfo(path).size() > 0);
        const QString text = testsupport::withoutSpaces(testsupport::pdfText(path));
        QVERIFY2(text.contains(QStringLiteral("改在二号棚集合")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("08:15")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("06:30")), qPrintable(text));
    }

    void deleteThroughTheAlert()
    {
        Fixture f;
        f.fullDay();
        f.show();
        QTRY_VERIFY(f.find("infoGrid")->isVisible());
        const auto clickAlertButton = [&](const QString &title) {
            QAbstractButton *hit = nullptr;
            QTRY_VERIFY([&] {
                for (QAbstractButton *b : f.window.findChildren<QAbstractButton *>())
                    if (b->isVisible() && b->text() == title)
                        hit = b;
                return hit != nullptr;
            }());
            QTest::mouseClick(hit, Qt::LeftButton);
        };
        const auto openDelete = [&] {
            QTest::mouseClick(f.find<QAbstractButton>("moreButton"), Qt::LeftButton);
            QTRY_VERIFY(f.find<QAbstractButton>("deleteDayButton") && f.find<QAbstractButton>("deleteDayButton")->isVisible());
            QTest::mouseClick(f.find<QAbstractButton>("deleteDayButton"), Qt::LeftButton);
            QTRY_VERIFY(f.controller->dayPendingDelete());
        };
        openDelete();
        clickAlertButton(QStringLiteral("取消"));
        QTRY_VERIFY(!f.controller->dayPendingDelete());
        QCOMPARE(f.controller->days().size(), 1);
        openDelete();
        clickAlertButton(QStringLiteral("删除"));
        QTRY_VERIFY(f.controller->days().isEmpty());
        QTRY_VERIFY(f.find("emptyState")->isVisible());
        QVERIFY(!f.controller->dayPendingDelete());
    }

    void viewerIsShielded()
    {
        Fixture f;
        f.fullDay();
        f.viewer();
        f.show();
        QTRY_VERIFY(f.find("infoGrid")->isVisible());
        const QList<QWidget *> shields = f.window.findChildren<QWidget *>(QStringLiteral("shield"));
        QCOMPARE(shields.size(), 4);
        for (QWidget *s : shields) {
            QVERIFY(s->isVisible());
            QCOMPARE(s->geometry(), s->parentWidget()->rect());
        }
        ShootDay *day = f.controller->activeDay();
        const auto note = day->note();
        QWidget *notes = f.find("notesEditor");
        QTest::mouseClick(f.window.childAt(notes->mapTo(&f.window, notes->rect().center())), Qt::LeftButton,
                          {}, QPoint(2, 2));
        QTRY_VERIFY(f.controller->isNoPermissionShown());
        QCOMPARE(day->note(), note);
        QVERIFY(!day->needsSync());
        // Switching days and exporting need no rights.
        QVERIFY(f.find<QAbstractButton>("exportButton")->isEnabled());
    }

    // The page's alerts speak a language chosen while they show, and the
    // next time they open.
    void alertFollowsTheLanguage()
    {
        Fixture f;
        f.fullDay();
        f.show();
        auto *presenter = f.window.findChild<ui::SheetPresenter *>();
        f.controller->denyEdit();
        QTRY_COMPARE(presenter->stack().size(), 1);
        auto *card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QVERIFY(card);
        QCOMPARE(card->title(), QStringLiteral("没有编辑权限"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("No edit permission"));
        QCOMPARE(card->buttons().first()->text(), QStringLiteral("Got it"));
        card->buttons().first()->click();
        QTRY_VERIFY(!f.controller->isNoPermissionShown());
        QTRY_VERIFY(presenter->stack().isEmpty());
        f.controller->denyEdit();
        QTRY_COMPARE(presenter->stack().size(), 1);
        card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QCOMPARE(card->title(), QStringLiteral("No edit permission"));
    }

    // The message of an alert on screen (a refused edit, a failed export, a
    // forecast that could not be had) is worded anew when the language
    // changes while it shows, as its title is.
    void alertMessageFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("message");
        QTest::newRow("no permission") << "permission" << QString();
        QTest::newRow("export not saved") << "export" << QStringLiteral("通告单 PDF 没有保存：目标是文件夹");
        QTest::newRow("weather") << "weather" << QStringLiteral("该日期超出 7 天预报范围，请手填天气。");
    }
    void alertMessageFollowsTheLanguage()
    {
        QFETCH(QString, cause);
        QFETCH(QString, message);
        Fixture f;
        f.fullDay();
        if (cause == QLatin1String("permission"))
            f.viewer();
        f.forecast = [](QDateTime, double, double) -> QCoro::Task<QString> {
            throw WeatherSync::WeatherError(WeatherSync::WeatherError::Kind::outOfRange);
            co_return QString();
        };
        f.show();
        QTRY_VERIFY(f.controller->activeDay());
        auto *presenter = f.window.findChild<ui::SheetPresenter *>();
        QTemporaryDir folder;
        if (cause == QLatin1String("permission")) {
            f.controller->denyEdit();
        } else if (cause == QLatin1String("export")) {
            const auto pdf = f.controller->exportShootDayPDF(f.controller->activeDay());
            QVERIFY(pdf);
            QVERIFY(!f.controller->saveExport(*pdf, folder.path()));
        } else {
            f.controller->refreshWeather(f.controller->activeDay(), false);
        }
        QTRY_COMPARE(presenter->stack().size(), 1);
        auto *card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QVERIFY(card);
        const QString shown = card->message();
        if (!message.isEmpty())
            QCOMPARE(shown, message);
        QVERIFY(!shown.isEmpty());
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_VERIFY(card->message() != shown);
        const QString worded = card->message();
        QVERIFY2(std::none_of(worded.begin(), worded.end(),
                              [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; }),
                 qPrintable(worded));
        // Closed, it asks nothing more of the controller.
        card->buttons().first()->click();
        QTRY_VERIFY(presenter->stack().isEmpty());
        QVERIFY(!f.controller->isNoPermissionShown());
        QVERIFY(!f.controller->exportError());
        QVERIFY(!f.controller->weatherError());
    }

    // The question before a day is deleted is worded anew when the language
    // changes while it shows (title, message, buttons); its button still
    // deletes the day.
    void deleteQuestionFollowsTheLanguage()
    {
        Fixture f;
        f.fullDay();
        f.show();
        QTRY_VERIFY(f.find("infoGrid")->isVisible());
        auto *presenter = f.window.findChild<ui::SheetPresenter *>();
        f.controller->requestDeleteDay(f.controller->activeDay());
        QTRY_COMPARE(presenter->stack().size(), 1);
        auto *card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QVERIFY(card);
        QCOMPARE(card->title(), QStringLiteral("删除这个拍摄日？"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Delete this shoot day?"));
        QCOMPARE(card->message(), QStringLiteral("The day's scenes, crew call and notes are deleted with it. The "
                                                 "shots themselves are not affected."));
        QCOMPARE(card->buttons().size(), 2);
        QCOMPARE(card->buttons().first()->text(), QStringLiteral("Cancel"));
        QCOMPARE(card->buttons().last()->text(), QStringLiteral("Delete"));
        card->buttons().last()->click();
        QTRY_VERIFY(f.controller->days().isEmpty());
        QTRY_VERIFY(presenter->stack().isEmpty());
    }

    // In a window shorter than the page every section keeps the height its
    // content needs (the page scrolls instead), and the chip group is only
    // as wide as its chips, with the plus right after it.
    void shortWindowKeepsSectionHeights()
    {
        Fixture f;
        f.fullDay();
        ShootDay *day = f.store.fetch<ShootDay>().first();
        for (int i = 0; i < 6; ++i) {
            auto *m = new ShootDayMember(QStringLiteral("场务 %1").arg(i + 1), QStringLiteral("场务"), day->onSetTime(),
                                         10 + i);
            m->setDay(day);
            f.store.insert(m);
        }
        f.window.resize(1040, 560);
        f.show();
        QTRY_VERIFY(f.find("infoGrid")->isVisible());
        QCoreApplication::processEvents();
        for (const char *name : {"infoGrid", "scenesSection", "crewCard", "notesCard"}) {
            QWidget *section = f.find(name);
            QVERIFY2(section, name);
            QTRY_VERIFY2(section->height() >= section->sizeHint().height(),
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(QLatin1String(name)).arg(section->height())
                                    .arg(section->sizeHint().height())));
            // Every visible child lies inside the card.
            for (QWidget *child : section->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (!child->isVisible() || child->objectName() == QLatin1String("shield"))
                    continue;
                QVERIFY2(section->rect().contains(child->geometry()), name);
            }
        }
        const QList<QWidget *> rows = f.window.findChildren<QWidget *>(QStringLiteral("crewRow"));
        QCOMPARE(rows.size(), 9);
        QWidget *crew = f.find("crewCard");
        QVERIFY(rows.last()->mapTo(crew, QPoint(0, rows.last()->height())).y() <= crew->height());
        // The page scrolls to show the rest.
        QVERIFY(f.view->findChild<QScrollArea *>()->verticalScrollBar()->maximum() > 0);

        auto *chip = f.find<QAbstractButton>("dayChip");
        QWidget *group = chip->parentWidget();
        auto *plus = f.find<QAbstractButton>("addDayButton");
        QTRY_COMPARE(chip->width(), chip->sizeHint().width());
        QVERIFY(group->width() <= chip->width() + 3 * 2 + 2);
        QCOMPARE(plus->geometry().left(), group->geometry().right() + 1 + 6);
    }

    // The date and the two times in the info grid start where their cell's
    // title and caption start: the inline field reaches its 6-pt padding
    // past the column's edge, so its text lines up with the texts above and
    // below (it sat 6 pt further in than the titles, unlike the weather and
    // sunrise values beside it).
    void infoGridValuesLineUpWithTheirTitles_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("language");
        for (const char *field : {"dateField", "callTimeField", "onSetTimeField"})
            for (const int language : {int(AppLanguage::Simplified), int(AppLanguage::English)})
                QTest::addRow("%s-%s", field, language == int(AppLanguage::English) ? "en" : "zh-Hans")
                    << QString::fromLatin1(field) << language;
    }
    void infoGridValuesLineUpWithTheirTitles()
    {
        QFETCH(QString, field);
        QFETCH(int, language);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        Fixture f;
        f.fullDay();
        f.show();
        QTRY_VERIFY(f.find("infoGrid")->isVisible());
        QCoreApplication::processEvents();
        auto *value = f.window.findChild<QWidget *>(field);
        QVERIFY(value);
        QWidget *cell = value->parentWidget();
        QVERIFY(cell && cell->layout() && cell->layout()->count() == 3);
        QWidget *title = cell->layout()->itemAt(0)->widget();
        QWidget *caption = cell->layout()->itemAt(2)->widget();
        QVERIFY(title && caption);
        // The plain field draws its text 6 pt inside its own edge.
        const int textStart = value->geometry().left() + 6;
        QCOMPARE(textStart, title->geometry().left());
        QCOMPARE(textStart, caption->geometry().left());
        // The field stays whole inside its cell, as wide as it asks to be,
        // and at its title's distance below it.
        QVERIFY(value->geometry().left() >= 0);
        QCOMPARE(value->width(), value->sizeHint().width());
        QCOMPARE(value->geometry().top(), title->geometry().bottom() + 1 + 7);
    }

    // The location card's preview tile follows the card's rounded corners
    // on its left, with or without a map: the corner of the card shows the
    // page behind it, as beside the card, not a square corner of the tile.
    void locationTileFollowsTheCardCorners_data()
    {
        QTest::addColumn<bool>("map");
        QTest::addColumn<bool>("dark");
        for (const bool map : {true, false})
            for (const bool dark : {false, true})
                QTest::addRow("%s-%s", map ? "map" : "placeholder", dark ? "dark" : "light") << map << dark;
    }
    void locationTileFollowsTheCardCorners()
    {
        QFETCH(bool, map);
        QFETCH(bool, dark);
        ui::Theme::setAppearanceSetting(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        Fixture f;
        f.fullDay();
        if (!map) {
            ShootDay *day = f.store.fetch<ShootDay>().first();
            day->setLatitude(std::nullopt);
            day->setLongitude(std::nullopt);
        }
        f.show();
        QTRY_VERIFY(f.find("locationSection") && f.find("locationSection")->isVisible());
        QCoreApplication::processEvents();
        QWidget *section = f.find("locationSection");
        QWidget *tile = f.find("locationTile");
        QVERIFY(tile);
        // The tile's own corners on the card's edge are cut; its right side
        // and its middle stay.
        QVERIFY(!tile->mask().isEmpty());
        QVERIFY(!tile->mask().contains(QPoint(0, 0)));
        QVERIFY(!tile->mask().contains(QPoint(0, tile->height() - 1)));
        QVERIFY(tile->mask().contains(QPoint(tile->width() - 1, 0)));
        QVERIFY(tile->mask().contains(QPoint(0, tile->height() / 2)));
        QVERIFY(tile->mask().contains(QPoint(tile->width() / 2, 0)));
        // On screen: the card's top-left and bottom-left corners show the
        // page, as the point just left of the card does.
        const QImage image = f.window.grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        const QPoint origin = section->mapTo(&f.window, QPoint(0, 0));
        const auto at = [&](int x, int y) { return image.pixelColor(QPoint(int(x * dpr), int(y * dpr))); };
        const QColor page = at(origin.x() - 3, origin.y() + section->height() / 2);
        QCOMPARE(at(origin.x() + 1, origin.y() + 1), page);
        QCOMPARE(at(origin.x() + 1, origin.y() + section->height() - 2), page);
    }

    // A shot whose picture content has line breaks shows as a one-line row
    // like the others (the text on one line, cut at the end): its row was
    // as high as the lines of the text, with the one line drawn in the
    // middle of a gap. Both widths, so also where the text is cut.
    void multiLineContentKeepsTheRowHeight_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1040;
        QTest::newRow("narrow") << 656;
    }
    void multiLineContentKeepsTheRowHeight()
    {
        QFETCH(int, width);
        Fixture f;
        f.fullDay();
        const QList<Shot *> shots = f.project->orderedShots();
        QVERIFY(shots.size() == 3);
        shots.first()->setContent(QStringLiteral("女主推门进店\n环顾四周\n停顿 转身 离开 关灯"));
        f.window.resize(width, 1400);
        f.show();
        QTRY_VERIFY(f.find("scenesSection")->isVisible());
        QCoreApplication::processEvents();
        QLabel *multi = nullptr;
        QLabel *single = nullptr;
        for (QLabel *l : f.window.findChildren<QLabel *>(QStringLiteral("shotContent")))
            (l->text().contains(QLatin1Char('\n')) ? multi : single) = l;
        QVERIFY(multi && single);
        QCOMPARE(multi->height(), single->height());
        QCOMPARE(multi->parentWidget()->height(), single->parentWidget()->height());
        // The thumbnail (30) sets the row's height, between its margins of 8.
        QCOMPARE(multi->parentWidget()->height(), 8 + 30 + 8);
    }

    // A cancelled shot's row is faded: its thumbnail stand-in is lighter
    // than a live row's, never darkened.
    void cancelledRowIsFaded()
    {
        Fixture f;
        f.fullDay();
        f.show();
        QTRY_VERIFY(f.find("scenesSection")->isVisible());
        QCoreApplication::processEvents();
        const QList<QWidget *> stands = f.window.findChildren<QWidget *>(QStringLiteral("thumbPlaceholder"));
        QCOMPARE(stands.size(), 3);
        const QImage image = f.window.grab().toImage();
        QList<int> lightness;
        for (QWidget *stand : stands)
            lightness << image.pixelColor(stand->mapTo(&f.window, QPoint(2, 2))).lightness();
        std::sort(lightness.begin(), lightness.end());
        // Two live rows alike, the cancelled one lighter (faded toward the card).
        QCOMPARE(lightness.at(0), lightness.at(1));
        QVERIFY2(lightness.at(2) > lightness.at(1), qPrintable(QStringLiteral("%1 %2 %3").arg(lightness.at(0)).arg(lightness.at(1)).arg(lightness.at(2))));
    }

    void pageFollowsTheAppearance()
    {
        for (const bool dark : {false, true}) {
            ui::Theme::setAppearanceSetting(dark ? QStringLiteral("dark") : QStringLiteral("light"));
            Fixture f;
            f.fullDay();
            f.show();
            QWidget *info = f.find("infoGrid");
            QTRY_VERIFY(info->isVisible());
            const QImage image = f.window.grab().toImage();
            const QPoint inside = info->mapTo(&f.window, QPoint(info->width() / 2, 6));
            QCOMPARE(image.pixelColor(inside).rgb(), ui::Theme::card().rgb());
            const QPoint page = f.view->mapTo(&f.window, QPoint(10, 10));
            QCOMPARE(image.pixelColor(page).rgb(), ui::Theme::background().rgb());
            // The column is at most 840 wide.
            QVERIFY(info->width() <= 840);
        }
    }

    // A day set in Shanghai for 21 June is 21 June on a machine in Los
    // Angeles too, where its first moment is still 20 June.
    void dayDateIsTheSameWestOfItsMaker()
    {
        const QByteArray before = qgetenv("TZ");
        const auto restore = qScopeGuard([&] {
            qputenv("TZ", before);
            tzset();
        });
        qputenv("TZ", "America/Los_Angeles");
        tzset();
        Fixture f;
        f.fullDay();
        f.show();
        auto *date = qobject_cast<QLabel *>(f.find("dayDate"));
        QVERIFY(date);
        QTRY_VERIFY(date->text().startsWith(QStringLiteral("6月21日")));
        auto *field = qobject_cast<ui::DateField *>(f.find("dateField"));
        QVERIFY(field);
        QCOMPARE(field->displayText(), QStringLiteral("2024 年 6 月 21 日"));
    }

    // A project name pasted with a line break shows on one line beside the
    // title.
    void projectNameOnOneLine()
    {
        Fixture f;
        f.project->setName(QStringLiteral("新品\nTVC"));
        f.fullDay();
        f.show();
        auto *name = qobject_cast<QLabel *>(f.find("dayProject"));
        QVERIFY(name);
        QTRY_COMPARE(name->text(), QStringLiteral("新品 TVC"));
        QVERIFY(name->sizeHint().height() < 2 * QFontMetrics(name->font()).lineSpacing());
    }

    // Switching the appearance restyles the open call sheet at once: the
    // texts take the other variant of their colour without leaving the tab.
    void followsTheAppearanceAtOnce()
    {
        Fixture f;
        f.fullDay();
        f.show();
        QTRY_VERIFY(f.find("scenesSection")->isVisible());
        f.controller->setMemberPickerShown(true);
        QTRY_VERIFY(f.find("memberPicker"));
        const auto colourOf = [](QWidget *w) { return w->palette().color(QPalette::WindowText).rgb(); };
        const auto check = [&](bool dark) {
            const struct { const char *name; ui::ColorPair pair; } texts[] = {
                {"dayTitle", ui::Palette::ink}, {"dayDate", ui::Palette::secondary}, {"sunrise", ui::Palette::ink},
                {"sceneName", ui::Palette::ink}};
            for (const auto &t : texts) {
                QWidget *w = f.find(t.name);
                QVERIFY2(w, t.name);
                QCOMPARE(colourOf(w), t.pair.resolve(dark).rgb());
            }
            // The line between the location's map tile and its texts.
            QWidget *edge = f.find("locationTileEdge");
            QVERIFY(edge);
            QColor line = ui::Palette::border.resolve(dark);
            line.setAlphaF(0.6);
            QCOMPARE(edge->palette().color(QPalette::Window), line);
            // Shot rows: the filled content in ink, the empty one muted.
            QSet<QRgb> contents;
            for (QWidget *w : f.window.findChildren<QWidget *>(QStringLiteral("shotContent")))
                contents.insert(colourOf(w));
            QCOMPARE(contents, (QSet<QRgb>{ui::Palette::ink.resolve(dark).rgb(), ui::Palette::muted.resolve(dark).rgb()}));
            // The header's section titles and the open member picker too.
            for (QWidget *w : f.find("memberPicker")->findChildren<QLabel *>())
                if (!qobject_cast<QLabel *>(w)->text().isEmpty())
                    QVERIFY(colourOf(w) == ui::Palette::ink.resolve(dark).rgb()
                            || colourOf(w) == ui::Palette::muted.resolve(dark).rgb());
        };
        check(false);
        ui::Theme::setAppearanceSetting(QStringLiteral("dark"));
        QCOMPARE(ui::Theme::isDark(), true);
        check(true);
        // The title stands out from the page in pixels too.
        QWidget *title = f.find("dayTitle");
        const QImage image = title->grab().toImage();
        int lightest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                lightest = qMax(lightest, image.pixelColor(x, y).lightness());
        QVERIFY2(lightest > 180, qPrintable(QString::number(lightest)));
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
        check(false);
    }

    // In a 1400×900 window's call sheet the member picker's last member is
    // reachable: the page grows for the panel and scrolls it into view, and
    // a click on the last member puts them on the day.
    void memberPickerReachesItsLastMember()
    {
        Fixture f;
        f.fullDay();
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 4; ++i) {
            auto *m = new Membership(QUuid::createUuid(), QStringLiteral("user-%1").arg(i), QStringLiteral("成员 %1").arg(i + 1),
                                     std::nullopt, RoleTag::gaffer, std::nullopt, PermissionLevel::canEdit,
                                     t0.addSecs(60 + i));
            m->setProject(f.project);
            f.store.insert(m);
        }
        // The call sheet's part of a 1400×900 main window (sidebar and header off).
        f.window.resize(1136, 848);
        f.show();
        QTRY_VERIFY(f.find("crewCard")->isVisible());
        QScrollArea *scroll = f.view->scrollArea();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTest::mouseClick(f.find<QAbstractButton>("addPersonButton"), Qt::LeftButton);
        QTRY_VERIFY(f.find("memberPicker") && f.find("memberPicker")->isVisible());
        const QList<QAbstractButton *> rows = f.find("memberPicker")->findChildren<QAbstractButton *>(QStringLiteral("candidateRow"));
        QCOMPARE(rows.size(), 5);
        QAbstractButton *last = rows.last();
        QWidget *manual = f.find("manualEntryRow");
        // Nothing of the panel is cut off, and it is in the visible page.
        for (QWidget *w : {static_cast<QWidget *>(last), manual}) {
            QTRY_COMPARE(w->visibleRegion().boundingRect(), w->rect());
            QTRY_VERIFY(scroll->viewport()->rect().contains(QRect(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size())));
        }
        const int before = int(f.controller->activeDay()->members().size());
        QTest::mouseClick(last, Qt::LeftButton);
        QTRY_COMPARE(int(f.controller->activeDay()->members().size()), before + 1);
        // Closed, the page is as tall as its cards again.
        f.controller->setMemberPickerShown(false);
        QTRY_VERIFY(!f.find("memberPicker"));
        QTRY_COMPARE(f.find("crewCard")->parentWidget()->minimumHeight(), 0);
    }

    // Closing the member picker clears its shadow from the page: what the
    // window shows below the crew card is the page again.
    void closedPickerLeavesNoShadow()
    {
        Fixture f;
        f.fullDay();
        ShootDay *day = f.store.fetch<ShootDay>().first();
        for (ShootDayMember *m : day->members())
            f.store.remove(m);
        f.show();
        QTRY_VERIFY(f.find("crewCard")->isVisible());
        QTest::mouseClick(f.find<QAbstractButton>("addPersonButton"), Qt::LeftButton);
        QTRY_VERIFY(f.find("memberPicker") && f.find("memberPicker")->isVisible());
        QWidget *panel = f.find("memberPicker");
        QWidget *card = f.find("crewCard");
        const QRect panelRect(panel->mapTo(&f.window, QPoint(0, 0)), panel->size());
        const QRect cardRect(card->mapTo(&f.window, QPoint(0, 0)), card->size());
        QVERIFY(panelRect.bottom() > cardRect.bottom() + 20);
        // Just below the panel, where its shadow falls; and the page beside the card.
        const QPoint shade(panelRect.center().x(), panelRect.bottom() + 5);
        const QPoint page(cardRect.left() - 12, shade.y());
        const auto pixel = [&f](QPoint at) {
            QCoreApplication::processEvents();
            const QPoint global = f.window.mapToGlobal(at);
            return f.window.screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixel(0, 0);
        };
        QTRY_VERIFY(pixel(shade) != pixel(page));
        f.controller->dismissEditing();
        QTRY_VERIFY(!f.find("memberPicker"));
        QTRY_COMPARE(QColor(pixel(shade)).name(), QColor(pixel(page)).name());
    }

    // The member picker closes on a click anywhere outside it: in the notes
    // beside the crew card or in a person's name as on the page. A click on
    // the picker itself, beside its rows, leaves it open.
    void memberPickerClosesOnAClickOutside_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("notes") << QStringLiteral("notesEditor");
        QTest::newRow("a person's name") << QStringLiteral("crewName");
    }
    void memberPickerClosesOnAClickOutside()
    {
        QFETCH(QString, where);
        Fixture f;
        f.fullDay();
        f.show();
        QTRY_VERIFY(f.find("crewCard")->isVisible());
        // Clicks where a person clicks: sent to the window at that point.
        const auto clickAt = [&f](QWidget *w, QPoint at) {
            QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, {}, w->mapTo(&f.window, at));
        };
        auto *add = f.find<QAbstractButton>("addPersonButton");
        clickAt(add, add->rect().center());
        QTRY_VERIFY(f.find("memberPicker") && f.find("memberPicker")->isVisible());
        QWidget *panel = f.find("memberPicker");
        clickAt(panel, QPoint(panel->width() - 4, 4));
        QCoreApplication::processEvents();
        QVERIFY(f.controller->isMemberPickerShown());
        QVERIFY(f.find("memberPicker"));

        QWidget *target = f.find(qPrintable(where));
        QVERIFY(target && target->isVisible());
        // A point of it the panel does not cover.
        const QRect covered(panel->mapTo(&f.window, QPoint(0, 0)), panel->size());
        QPoint at;
        for (const QPoint p : {QPoint(6, target->height() / 2), QPoint(target->width() - 6, target->height() / 2),
                               QPoint(target->width() / 2, target->height() - 6)})
            if (!covered.contains(target->mapTo(&f.window, p))) {
                at = p;
                break;
            }
        QVERIFY(!at.isNull());
        clickAt(target, at);
        QTRY_VERIFY(!f.controller->isMemberPickerShown());
        QTRY_VERIFY(!f.find("memberPicker"));
        // The click took effect where it went: the keyboard is there.
        QTRY_COMPARE(QApplication::focusWidget(), target);
    }

    // A project with more scenes than the screen holds: the scene picker
    // stays on the screen and its last scene can still be reached and ticked.
    void scenePickerWithManyScenesFitsTheScreen()
    {
        Fixture f;
        f.fullDay();
        ShootDay *day = f.store.fetch<ShootDay>().first();
        for (int i = 0; i < 60; ++i) {
            Shot::Values v;
            v.order = 10 + i;
            v.shotNumber = QStringLiteral("S%1").arg(i);
            v.shootingScene = QStringLiteral("场景 %1").arg(i, 2, 10, QLatin1Char('0'));
            auto *s = new Shot(v);
            s->setProject(f.project);
            f.store.insert(s);
        }
        f.show();
        QTRY_VERIFY(f.find("scenesSection")->isVisible());
        QTest::mouseClick(f.find<QAbstractButton>("chooseScenesButton"), Qt::LeftButton);
        QWidget *picker = nullptr;
        QTRY_VERIFY([&picker] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && (picker = w->findChild<QWidget *>(QStringLiteral("scenePicker"))))
                    return picker->isVisible();
            return false;
        }());
        const QRect screen = picker->screen()->availableGeometry();
        QTRY_VERIFY2(screen.contains(QRect(picker->mapToGlobal(QPoint(0, 0)), picker->size())),
                     qPrintable(QStringLiteral("%1 high on a screen of %2").arg(picker->height()).arg(screen.height())));
        const QList<QAbstractButton *> rows = picker->findChildren<QAbstractButton *>(QStringLiteral("sceneRow"));
        QCOMPARE(rows.size(), 62);
        QAbstractButton *last = rows.last();
        QCOMPARE(last->property("scene").toString(), QStringLiteral("场景 59"));
        auto *list = picker->findChild<QScrollArea *>(QStringLiteral("sceneList"));
        QVERIFY(list);
        list->ensureWidgetVisible(last);
        QTRY_COMPARE(last->visibleRegion().boundingRect(), last->rect());
        QTest::mouseClick(last, Qt::LeftButton);
        QTRY_VERIFY(day->sceneNames().contains(QStringLiteral("场景 59")));
    }

    // The same person twice: the account id stored on the day in another
    // letter case still marks the member's row as on the day.
    void memberPickerKnowsThePersonWhateverTheIdCase()
    {
        Fixture f;
        f.fullDay();
        ShootDay *day = f.store.fetch<ShootDay>().first();
        auto *present = new ShootDayMember(QStringLiteral("赵制片"), QStringLiteral("制片"), std::nullopt, 9);
        present->setUserId(QStringLiteral("USER-X"));
        present->setDay(day);
        f.store.insert(present);
        f.show();
        QTRY_VERIFY(f.find("crewCard")->isVisible());
        QTest::mouseClick(f.find<QAbstractButton>("addPersonButton"), Qt::LeftButton);
        QTRY_VERIFY(f.find("memberPicker"));
        auto *row = f.find("memberPicker")->findChild<QAbstractButton *>(QStringLiteral("candidateRow"));
        QVERIFY(row);
        QVERIFY(!row->isEnabled());
        const qsizetype before = day->members().size();
        QTest::mouseClick(row, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(day->members().size(), before);
    }

    // An open member picker shows what changed of a member of the project's
    // team (pulled from another machine) at once, and a pick takes it.
    void memberPickerFollowsTheTeam()
    {
        Fixture f;
        f.fullDay();
        const QUuid teamId = QUuid::createUuid();
        f.project->setTeamId(teamId.toString(QUuid::WithoutBraces));
        auto *team = new Team(teamId, QStringLiteral("组"));
        f.store.insert(team);
        auto *tm = new TeamMember(QUuid::createUuid(), QStringLiteral("user-team"), QStringLiteral("孙灯光"),
                                  std::nullopt, std::nullopt, std::nullopt, QStringLiteral("灯光"),
                                  QStringLiteral("member"), QDateTime::currentDateTimeUtc());
        tm->setTeam(team);
        f.store.insert(tm);
        f.show();
        QTRY_VERIFY(f.find("crewCard")->isVisible());
        QTest::mouseClick(f.find<QAbstractButton>("addPersonButton"), Qt::LeftButton);
        QTRY_VERIFY(f.find("memberPicker"));
        const auto rowNamed = [&f](const QString &name) -> QAbstractButton * {
            QWidget *panel = f.find("memberPicker");
            for (QAbstractButton *row : panel ? panel->findChildren<QAbstractButton *>(QStringLiteral("candidateRow"))
                                              : QList<QAbstractButton *>())
                for (QLabel *label : row->findChildren<QLabel *>())
                    if (label->text() == name)
                        return row;
            return nullptr;
        };
        QTRY_VERIFY(rowNamed(QStringLiteral("孙灯光")));
        tm->setDisplayName(QStringLiteral("孙师傅"));
        QTRY_VERIFY(rowNamed(QStringLiteral("孙师傅")));
        QVERIFY(!rowNamed(QStringLiteral("孙灯光")));
        ShootDay *day = f.controller->activeDay();
        const qsizetype before = day->members().size();
        QTest::mouseClick(rowNamed(QStringLiteral("孙师傅")), Qt::LeftButton);
        QTRY_COMPARE(day->members().size(), before + 1);
        QCOMPARE(day->sortedMembers().last()->name(), QStringLiteral("孙师傅"));
    }

    // A person linked to an account with a picture shows that picture in
    // the crew row (the account id in any letter case) and in the member
    // picker; a person typed by hand shows the initial on the row's colours.
    void crewShowsAccountPictures()
    {
        Fixture f;
        f.fullDay();
        ShootDay *day = f.store.fetch<ShootDay>().first();
        auto *membership = new Membership(QUuid::createUuid(), QStringLiteral("user-pic"), QStringLiteral("钱美术"),
                                          QStringLiteral("user-pic/avatar.png"), RoleTag::artDirector, std::nullopt,
                                          PermissionLevel::canEdit, QDateTime::currentDateTimeUtc().addSecs(-60));
        membership->setProject(f.project);
        f.store.insert(membership);
        auto *linked = new ShootDayMember(QStringLiteral("钱美术"), QStringLiteral("美术"), std::nullopt, 9);
        linked->setUserId(QStringLiteral("USER-PIC"));
        linked->setDay(day);
        f.store.insert(linked);
        f.show();
        QTRY_VERIFY(f.find("crewCard")->isVisible());
        const QList<media::AvatarImage *> avatars =
            f.find("crewCard")->findChildren<media::AvatarImage *>(QStringLiteral("crewAvatar"));
        QCOMPARE(avatars.size(), 4);
        QTRY_COMPARE(avatars.at(3)->path(), std::optional<QString>(QStringLiteral("user-pic/avatar.png")));
        QCOMPARE(avatars.at(0)->path(), std::nullopt);
        QCOMPARE(avatars.at(0)->initial(), QStringLiteral("林"));

        QTest::mouseClick(f.find<QAbstractButton>("addPersonButton"), Qt::LeftButton);
        QTRY_VERIFY(f.find("memberPicker"));
        const QList<media::AvatarImage *> offered =
            f.find("memberPicker")->findChildren<media::AvatarImage *>(QStringLiteral("candidateAvatar"));
        QCOMPARE(offered.size(), 2);
        QCOMPARE(offered.at(0)->path(), std::optional<QString>(QStringLiteral("user-pic/avatar.png")));
        QCOMPARE(offered.at(1)->path(), std::nullopt);

        // A picture changed on another machine (and pulled) shows at once, in
        // the crew row and in the open picker.
        membership->setAvatarPath(QStringLiteral("user-pic/new.png"));
        QTRY_COMPARE(avatars.at(3)->path(), std::optional<QString>(QStringLiteral("user-pic/new.png")));
        QTRY_COMPARE(f.find("memberPicker")
                         ->findChildren<media::AvatarImage *>(QStringLiteral("candidateAvatar"))
                         .at(0)
                         ->path(),
                     std::optional<QString>(QStringLiteral("user-pic/new.png")));
        membership->setAvatarPath(std::nullopt);
        QTRY_COMPARE(avatars.at(3)->path(), std::nullopt);
    }

    // Return closes the role's preset list; the next click on another
    // person's role and the typing after it go to that person.
    void roleListClosesOnReturn()
    {
        Fixture f;
        f.fullDay();
        f.show();
        QTRY_VERIFY(f.find("crewCard")->isVisible());
        const QList<ui::ComboField *> roles = f.window.findChildren<ui::ComboField *>(QStringLiteral("crewRole"));
        QCOMPARE(roles.size(), 3);
        ui::TextField *first = roles.at(0)->field();
        ui::TextField *second = roles.at(1)->field();
        QTest::mouseClick(first, Qt::LeftButton);
        QTRY_VERIFY(roles.at(0)->isMenuOpen());
        QTest::keyClick(first, Qt::Key_End);
        QTest::keyClicks(first, QStringLiteral("A"));
        QTest::keyClick(first, Qt::Key_Return);
        QTRY_VERIFY(!roles.at(0)->isMenuOpen());
        QVERIFY(!roles.at(0)->menuHandle());
        QCOMPARE(f.controller->activeDay()->sortedMembers().at(0)->role(), QStringLiteral("导演A"));
        QTest::mouseClick(second, Qt::LeftButton);
        QTRY_VERIFY(second->hasFocus());
        QTest::keyClick(second, Qt::Key_End);
        QTest::keyClicks(second, QStringLiteral("B"));
        const QList<ShootDayMember *> people = f.controller->activeDay()->sortedMembers();
        QCOMPARE(people.at(0)->role(), QStringLiteral("导演A"));
        QCOMPARE(people.at(1)->role(), QStringLiteral("摄影B"));
    }

    // Long scene names and shot contents end in "…"; short ones show whole;
    // a role shows whole at the role column's width.
    void longTextsEndInAnEllipsis()
    {
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        Fixture f;
        f.fullDay();
        const QString longName = QStringLiteral("咖啡馆") + QString(40, QChar(u'长')) + QStringLiteral("尾");
        for (Shot *s : f.store.fetch<Shot>()) {
            if (s->shootingScene() == std::optional<QString>(QStringLiteral("咖啡馆"))) {
                s->setShootingScene(longName);
                if (!s->content().isEmpty())
                    s->setContent(QString(120, QChar(u'字')) + QStringLiteral("尾"));
            }
        }
        ShootDay *day = f.store.fetch<ShootDay>().first();
        day->setSceneNames({longName, QStringLiteral("街口")});
        day->sortedMembers().at(0)->setRole(QStringLiteral("Gaffer"));
        day->sortedMembers().at(1)->setRole(QStringLiteral("Director of Photography"));
        f.window.resize(760, 1400);
        f.show();
        QTRY_VERIFY(f.find("scenesSection")->isVisible());
        QCoreApplication::processEvents();
        const auto shown = [](QWidget *w) { return static_cast<parts::ElidedLabel *>(w)->shownText(); };
        const QList<QWidget *> names = f.window.findChildren<QWidget *>(QStringLiteral("sceneName"));
        QCOMPARE(names.size(), 2);
        QVERIFY(dynamic_cast<parts::ElidedLabel *>(names.at(0)));
        QVERIFY2(shown(names.at(0)).endsWith(u'…'), qPrintable(shown(names.at(0))));
        QVERIFY(shown(names.at(0)).size() > 4);
        QCOMPARE(shown(names.at(1)), QStringLiteral("街口"));
        QWidget *card = f.find("scenesSection");
        for (QWidget *w : names + f.window.findChildren<QWidget *>(QStringLiteral("shotContent")))
            QVERIFY(card->rect().contains(QRect(w->mapTo(card, QPoint(0, 0)), w->size())));
        bool elidedContent = false;
        for (QWidget *w : f.window.findChildren<QWidget *>(QStringLiteral("shotContent")))
            elidedContent = elidedContent || shown(w).endsWith(u'…');
        QVERIFY(elidedContent);
        // The role column shows "Gaffer" whole.
        ui::ComboField *role = f.window.findChildren<ui::ComboField *>(QStringLiteral("crewRole")).first();
        QCOMPARE(role->field()->text(), QStringLiteral("Gaffer"));
        const int need = role->field()->fontMetrics().horizontalAdvance(QStringLiteral("Gaffer"));
        QVERIFY2(role->field()->contentsRect().adjusted(2, 0, -2, 0).width() >= need,
                 qPrintable(QStringLiteral("%1 < %2").arg(role->field()->width()).arg(need)));
        // A role longer than the column stays inside it, so that it ends in
        // an ellipsis instead of being cut off at the column's edge.
        ui::ComboField *longRole = f.window.findChildren<ui::ComboField *>(QStringLiteral("crewRole")).at(1);
        QCOMPARE(longRole->field()->text(), QStringLiteral("Director of Photography"));
        const QRect inside(longRole->field()->mapTo(longRole, QPoint(0, 0)), longRole->field()->size());
        QVERIFY2(longRole->rect().contains(inside),
                 qPrintable(QStringLiteral("%1 > %2").arg(inside.right()).arg(longRole->rect().right())));
    }

    // The scene picker is as wide as its rows (at least 200), and the
    // weather field's placeholder shows whole at the call sheet's width in
    // a 1400×900 window; in the smallest window, where the five cells'
    // least widths leave no room for it, it gives way (ending in "…")
    // rather than push the grid's cells out of the card.
    void pickerAndPlaceholderFit_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("whole");
        for (const int width : {1136, 656})
            for (const int language : {int(AppLanguage::Simplified), int(AppLanguage::Traditional), int(AppLanguage::English)})
                QTest::addRow("%d-%d", width, language)
                    << width << language << (width > 1000);
    }
    void pickerAndPlaceholderFit()
    {
        QFETCH(int, width);
        QFETCH(int, language);
        QFETCH(bool, whole);
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        Fixture f;
        f.fullDay();
        ShootDay *day = f.store.fetch<ShootDay>().first();
        day->setLatitude(std::nullopt);
        day->setLongitude(std::nullopt);
        day->setWeatherNote(std::nullopt);
        f.window.resize(width, 1400);
        f.show();
        QTRY_VERIFY(f.find("infoGrid")->isVisible());
        QCoreApplication::processEvents();
        auto *weather = f.find<ui::TextField>("weatherField");
        const int need = weather->fontMetrics().horizontalAdvance(weather->placeholderText());
        if (whole)
            QVERIFY2(weather->contentsRect().width() - 4 >= need,
                     qPrintable(QStringLiteral("%1 < %2").arg(weather->contentsRect().width() - 4).arg(need)));
        // The grid's cells all lie inside the card, and the card inside the
        // view (its captions give way before the page grows wider than the
        // window shows).
        QWidget *grid = f.find("infoGrid");
        for (QWidget *child : grid->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && child->objectName() != QLatin1String("shield"))
                QVERIFY(grid->rect().contains(child->geometry()));
        const QRect gridInView(grid->mapTo(f.view, QPoint(0, 0)), grid->size());
        QVERIFY2(gridInView.right() < f.view->width(),
                 qPrintable(QStringLiteral("%1 >= %2").arg(gridInView.right()).arg(f.view->width())));

        QTest::mouseClick(f.find<QAbstractButton>("chooseScenesButton"), Qt::LeftButton);
        QTRY_VERIFY(f.window.findChild<QWidget *>(QStringLiteral("scenePicker"))
                    || [] {
                           for (QWidget *w : QApplication::topLevelWidgets())
                               if (w->isVisible() && w->findChild<QWidget *>(QStringLiteral("scenePicker")))
                                   return true;
                           return false;
                       }());
        QWidget *picker = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!picker)
                picker = w->findChild<QWidget *>(QStringLiteral("scenePicker"));
        QVERIFY(picker);
        QTRY_VERIFY(picker->isVisible());
        // What a row shows, measured from its parts (not from the row's own
        // size, which grows with the panel): 9 + check box + 9 + name + 9.
        int widest = 0;
        for (QAbstractButton *row : picker->findChildren<QAbstractButton *>(QStringLiteral("sceneRow"))) {
            const QString name = row->property("scene").toString();
            QLabel *text = nullptr;
            QLabel *check = nullptr;
            for (QLabel *l : row->findChildren<QLabel *>())
                (l->text() == name ? text : check) = l;
            QVERIFY(text && check);
            const int shown = 9 + check->sizeHint().width() + 9 + text->fontMetrics().horizontalAdvance(name) + 9;
            widest = qMax(widest, shown);
        }
        QVERIFY(widest > 0);
        // The panel as the user sees it (the card around it) is as wide as
        // its widest row plus the column's margins, at least 200.
        const int allowed = qMax(200, widest + 12) + 4;
        QVERIFY2(picker->width() >= 200 && picker->width() <= allowed,
                 qPrintable(QStringLiteral("%1 for rows of %2").arg(picker->width()).arg(widest)));
        const QRect card(picker->parentWidget()->mapToGlobal(QPoint(0, 0)), picker->parentWidget()->size());
        QVERIFY2(card.width() <= allowed, qPrintable(QStringLiteral("card %1 for rows of %2").arg(card.width()).arg(widest)));
    }

    void renders_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        for (const char *state : {"empty", "full", "viewonly", "pickers", "location"})
            for (const char *language : {"zh-Hans", "zh-Hant", "en"})
                for (const bool dark : {false, true})
                    QTest::addRow("%s-%s-%s", state, language, dark ? "dark" : "light")
                        << QString::fromLatin1(state) << QString::fromLatin1(language) << dark;
    }
    void renders()
    {
        QFETCH(QString, state);
        QFETCH(QString, language);
        QFETCH(bool, dark);
        LanguagePreferences::instance().setSelection(language == QLatin1String("en") ? AppLanguage::English
                                                     : language == QLatin1String("zh-Hant") ? AppLanguage::Traditional
                                                                                            : AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        Fixture f;
        if (state != QLatin1String("empty"))
            f.fullDay();
        if (state == QLatin1String("viewonly"))
            f.viewer();
        f.show();
        QTRY_VERIFY(f.controller->days().isEmpty() || f.find("infoGrid")->isVisible());
        if (state == QLatin1String("pickers")) {
            f.controller->setMemberPickerShown(true);
            QTRY_VERIFY(f.find("memberPicker") && f.find("memberPicker")->isVisible());
            // The manual entry's text fits the panel in every language.
            auto *manual = f.find<QLabel>("manualEntryText");
            QVERIFY(manual);
            QVERIFY2(manual->sizeHint().width() <= manual->width(),
                     qPrintable(QStringLiteral("%1 > %2").arg(manual->sizeHint().width()).arg(manual->width())));
            // At the leading edge: the panel's 6 and the row's 9.
            QVERIFY(manual->mapTo(f.find("memberPicker"), QPoint(0, 0)).x() <= 6 + 9 + 2);
        }
        if (state == QLatin1String("location")) {
            f.controller->openLocationPicker();
            QTRY_VERIFY(f.window.findChild<QWidget *>(QStringLiteral("locationTile")));
            // The picker's map once its tiles are drawn.
            QTRY_VERIFY(f.window.findChild<LocationPickerSheet *>());
            QTRY_VERIFY_WITH_TIMEOUT(f.window.findChild<LocationPickerSheet *>()->map()->isComplete(), 20000);
        }
        QCoreApplication::processEvents();
        const QImage image = f.window.grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(outputPath(QStringLiteral("%1-%2-%3").arg(state, language, dark ? "dark" : "light")), nullptr, testsupport::inspectionPngQuality));
    }
};

QTEST_MAIN(TestCallSheetView)
#include "tst_callsheetview.moc"
