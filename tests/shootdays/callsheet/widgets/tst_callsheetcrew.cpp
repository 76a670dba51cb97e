// The call sheet's crew and its pickers: a person's time and edits stay with
// the person, the member picker (its rows, its place, a click outside
// closing it, the team's people, pictures), the scene picker and the role
// list.

#include "CallSheetViewFixture.h"

using namespace callsheetviewtest;

class TestCallSheetCrew : public QObject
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
};

QTEST_MAIN(TestCallSheetCrew)
#include "tst_callsheetcrew.moc"
