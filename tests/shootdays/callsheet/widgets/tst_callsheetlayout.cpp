// The call sheet's layout: section heights in a short window, the info
// grid's values under their titles, the location tile in the card's
// corners, rows of several lines, long texts ending in an ellipsis, the
// project name on one line, pickers and placeholders that fit.

#include "CallSheetViewFixture.h"

using namespace callsheetviewtest;

class TestCallSheetLayout : public QObject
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
};

QTEST_MAIN(TestCallSheetLayout)
#include "tst_callsheetlayout.moc"
