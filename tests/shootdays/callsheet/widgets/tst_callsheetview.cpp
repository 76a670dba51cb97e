// The call-sheet page: the empty state's button creates a day, chips select
// days, the view-only shields refuse every click into the editable
// sections with the alert, the page's colours follow the appearance, and
// renders of the page (empty, full day, view-only, pickers) in light and
// dark and the three languages for looking at.

#include "CallSheetViewFixture.h"

using namespace callsheetviewtest;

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
