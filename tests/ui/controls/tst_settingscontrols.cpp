// Settings controls: group dividers, row growth, button looks, segmented
// writes, switch, link row, picker menu size / pick / outside click.

#include "ui/controls/SettingsControls.h"
#include "support/TestSupport.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

using namespace ui;

namespace {

void save(QWidget *w, const QString &name)
{
    w->grab().save(testsupport::outputDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QList<SettingsOption> fiveOptions()
{
    return {{QStringLiteral("system"), QStringLiteral("跟随系统")},
            {QStringLiteral("zh-Hans"), QStringLiteral("简体中文")},
            {QStringLiteral("zh-Hant"), QStringLiteral("繁體中文")},
            {QStringLiteral("en"), QStringLiteral("English")},
            {QStringLiteral("ja"), QStringLiteral("日本語")}};
}

bool hasDividerAtBottom(QWidget *row)
{
    // The bottom line differs from the row's background just above it.
    const QImage img = row->grab().toImage();
    const int x = 4; // left of any text or control
    return img.pixel(x, img.height() - 1) != img.pixel(x, img.height() - 4);
}

} // namespace

class TestSettingsControls : public QObject
{
    Q_OBJECT
private slots:
    void groupDividers()
    {
        QWidget page;
        page.setAttribute(Qt::WA_TranslucentBackground);
        auto *v = new QVBoxLayout(&page);
        auto *group = new SettingsGroup(QStringLiteral("通用"));
        QList<SettingsRow *> rows;
        bool flag = true;
        QVariant appearance = QStringLiteral("system");
        rows << new SettingsRow(QStringLiteral("自动检查更新"), new SettingsToggle(Binding<bool>::to(&flag)),
                                   {QStringLiteral("有新版本时提醒你")});
        rows << new SettingsRow(QStringLiteral("外观"),
                                   new SettingsSegmented({{QStringLiteral("system"), QStringLiteral("跟随系统")},
                                                             {QStringLiteral("light"), QStringLiteral("浅色")},
                                                             {QStringLiteral("dark"), QStringLiteral("深色")}},
                                                            Binding<QVariant>::to(&appearance)));
        rows << new SettingsRow(QStringLiteral("账号"), new SettingsButton(QStringLiteral("退出登录")), {}, true);
        for (auto *r : rows)
            group->addRow(r);
        v->addWidget(group);
        page.resize(480, page.sizeHint().height());
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        save(&page, QStringLiteral("settings-group"));
        QVERIFY(hasDividerAtBottom(rows[0]));
        QVERIFY(hasDividerAtBottom(rows[1]));
        QVERIFY(!hasDividerAtBottom(rows[2]));
        for (auto *r : rows)
            QVERIFY(r->height() >= 54);
        // Forgetting `last`: a line under the final row too.
        rows[2]->setLast(false);
        QVERIFY(hasDividerAtBottom(rows[2]));
    }

    void rowGrowsWithDetail()
    {
        QWidget page;
        auto *v = new QVBoxLayout(&page);
        v->setContentsMargins(0, 0, 0, 0);
        const QString longText = QStringLiteral("这是一段很长的说明文字，").repeated(8);
        auto *row = new SettingsRow(QStringLiteral("说明"), new SettingsButton(QStringLiteral("好")),
                                       {longText}, true);
        v->addWidget(row);
        v->addStretch(1);
        page.resize(360, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY(row->height() > 54);
        // The detail label shows all of its text: its height fits its wrapped lines.
        QLabel *detail = nullptr;
        for (QLabel *l : row->findChildren<QLabel *>())
            if (l->text() == longText)
                detail = l;
        QVERIFY(detail);
        QVERIFY(detail->height() >= detail->heightForWidth(detail->width()));
        save(&page, QStringLiteral("settings-row-long-detail"));
    }

    void buttonLooks()
    {
        SettingsButton both(QStringLiteral("删除"));
        both.setProminent(true);
        both.setDestructive(true);
        QCOMPARE(both.textColor(), Theme::onAccent());
        QCOMPARE(both.fillColor(), Theme::accent());
        QCOMPARE(both.borderColor().alpha(), 0);
        QCOMPARE(both.sizeHint().height(), 28);

        SettingsButton destructive(QStringLiteral("删除项目"));
        destructive.setDestructive(true);
        QCOMPARE(destructive.textColor(), Theme::danger());
        QCOMPARE(destructive.borderColor(), Theme::border());

        SettingsButton plain(QStringLiteral("编辑"), QStringLiteral("pencil"));
        plain.setEnabled(false);
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
        QApplication::sendEvent(&plain, &enter);
        QVERIFY(plain.isHovered());
        QCOMPARE(plain.fillColor(), Theme::card()); // a disabled button shows no hover fill
        plain.setEnabled(true);
        QCOMPARE(plain.fillColor(), Theme::surface());

        // Busy with an icon: spinner replaces the icon, the action stays live.
        int runs = 0;
        SettingsButton busy(QStringLiteral("保存"), QStringLiteral("checkmark"), [&] { ++runs; });
        busy.setBusy(true);
        busy.resize(busy.sizeHint());
        QTest::mouseClick(&busy, Qt::LeftButton);
        QCOMPARE(runs, 1);

        QWidget strip;
        auto *h = new QHBoxLayout(&strip);
        auto *a = new SettingsButton(QStringLiteral("主要"));
        a->setProminent(true);
        auto *b = new SettingsButton(QStringLiteral("删除"), QStringLiteral("trash"));
        b->setDestructive(true);
        auto *c = new SettingsButton(QStringLiteral("普通"), QStringLiteral("pencil"));
        auto *d = new SettingsButton(QStringLiteral("停用"));
        d->setEnabled(false);
        auto *e = new SettingsButton(QStringLiteral("处理中"));
        e->setBusy(true);
        for (auto *w : {a, b, c, d, e})
            h->addWidget(w);
        strip.resize(strip.sizeHint());
        save(&strip, QStringLiteral("settings-buttons"));
    }

    void segmentedWritesEveryClick()
    {
        int writes = 0;
        QVariant value = QStringLiteral("a");
        Binding<QVariant> b{[&] { return value; }, [&](const QVariant &v) { value = v; ++writes; }};
        SettingsSegmented s({{QStringLiteral("a"), QStringLiteral("甲")}, {QStringLiteral("b"), QStringLiteral("乙")}},
                               b);
        s.resize(s.sizeHint());
        QCOMPARE(s.sizeHint().height(), 30);
        QCOMPARE(s.segmentRect(0).height(), 26.0);
        QTest::mouseClick(&s, Qt::LeftButton, {}, s.segmentRect(0).center().toPoint());
        QCOMPARE(writes, 1);
        QCOMPARE(value, QVariant(QStringLiteral("a")));
        QTest::mouseClick(&s, Qt::LeftButton, {}, s.segmentRect(1).center().toPoint());
        QCOMPARE(writes, 2);
        QCOMPARE(value, QVariant(QStringLiteral("b")));
        QTRY_VERIFY(true);
        save(&s, QStringLiteral("settings-segmented"));
        // No options: only the empty track.
        SettingsSegmented empty({}, b);
        QCOMPARE(empty.sizeHint(), QSize(4, 30));
    }

    void toggle()
    {
        bool on = false;
        SettingsToggle t(Binding<bool>::to(&on));
        QTest::mouseClick(&t, Qt::LeftButton);
        QVERIFY(on);
        save(&t, QStringLiteral("settings-toggle-on"));
        QTest::mouseClick(&t, Qt::LeftButton);
        QVERIFY(!on);
        save(&t, QStringLiteral("settings-toggle-off"));
        t.setEnabled(false);
        QTest::mouseClick(&t, Qt::LeftButton);
        QVERIFY(!on);
    }

    void linkRow()
    {
        QList<QUrl> opened;
        SettingsLinkRow::setUrlOpener([&](const QUrl &u) { opened << u; });
        SettingsLinkRow good(QStringLiteral("隐私政策"), QStringLiteral("我们如何使用数据"), QStringLiteral("korvana.cn"),
                                QStringLiteral("https://korvana.cn/privacy"), true);
        good.resize(420, good.sizeHint().height());
        QTest::mouseClick(&good, Qt::LeftButton, {}, QPoint(20, good.height() / 2));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://korvana.cn/privacy"))});
        save(&good, QStringLiteral("settings-linkrow"));
        SettingsLinkRow bad(QStringLiteral("坏链接"), std::nullopt, std::nullopt, QStringLiteral("http://exa mple.com/%zz"));
        QVERIFY(!bad.activate());
        SettingsLinkRow empty(QStringLiteral("空"), std::nullopt, std::nullopt, QString());
        QVERIFY(!empty.activate());
        QCOMPARE(opened.size(), 1);
        SettingsLinkRow::setUrlOpener({});
    }

    void pickerMenu()
    {
        QVariant value = QStringLiteral("en");
        int writes = 0;
        Binding<QVariant> b{[&] { return value; }, [&](const QVariant &v) { value = v; ++writes; }};
        QWidget window;
        auto *v = new QVBoxLayout(&window);
        auto *picker = new SettingsPicker(fiveOptions(), b, 140);
        v->addWidget(picker, 0, Qt::AlignLeft | Qt::AlignTop);
        v->addStretch(1);
        window.resize(400, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(picker->selectedTitle(), QStringLiteral("English"));
        QCOMPARE(picker->height(), 28);
        QVERIFY(picker->width() >= 140);
        save(picker, QStringLiteral("settings-picker"));

        picker->press();
        QVERIFY(picker->isMenuOpen());
        FloatingMenuHandle *h = picker->menuHandle();
        QCOMPARE(h->visibleFrame().height(), 158.0);
        QCOMPARE(h->visibleFrame().width(), qMax<qreal>(picker->width(), 140));
        QCOMPARE(h->visibleFrame().top(), picker->anchor().bottom() + 6);
        save(h->content(), QStringLiteral("settings-picker-menu"));
        // A second press closes without writing.
        picker->press();
        QVERIFY(!picker->isMenuOpen());
        QCOMPARE(writes, 0);

        // Picking the selected option still writes and closes.
        picker->press();
        picker->pick(QStringLiteral("en"));
        QCOMPARE(writes, 1);
        QVERIFY(!picker->isMenuOpen());
        picker->press();
        picker->pick(QStringLiteral("ja"));
        QCOMPARE(value, QVariant(QStringLiteral("ja")));
        QCOMPARE(picker->selectedTitle(), QStringLiteral("日本語"));

        // An outside right-click closes the menu; the click still arrives.
        picker->press();
        QVERIFY(picker->isMenuOpen());
        QTest::mouseClick(&window, Qt::RightButton, {}, QPoint(350, 350));
        QTRY_VERIFY(!picker->isMenuOpen());

        // Hidden picker: the menu goes too.
        picker->press();
        QVERIFY(picker->isMenuOpen());
        picker->hide();
        QVERIFY(!picker->isMenuOpen());
    }

    void pickerEmptyAndUnknown()
    {
        QVariant value = QStringLiteral("zz");
        SettingsPicker p(fiveOptions(), Binding<QVariant>::to(&value), 100);
        QCOMPARE(p.selectedTitle(), QString());
        SettingsPicker empty({}, Binding<QVariant>::to(&value), 100);
        QCOMPARE(empty.menuSize().height(), 8.0);
    }

    void pickerMenuHoverRule()
    {
        SettingsPickerMenu m(fiveOptions(), QStringLiteral("en"), {});
        QVERIFY(!m.hovered());
        m.enterRow(1);
        QCOMPARE(m.hovered(), std::optional<int>(1));
        m.enterRow(2);
        m.leaveRow(1); // late leave of the previous row: ignored
        QCOMPARE(m.hovered(), std::optional<int>(2));
        m.leaveRow(2);
        QVERIFY(!m.hovered());
    }
};

QTEST_MAIN(TestSettingsControls)
#include "tst_settingscontrols.moc"
