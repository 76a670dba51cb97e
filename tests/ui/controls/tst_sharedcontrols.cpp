// The small controls several screens build on: the segmented bar (segments
// inside its inset and gaps, a release over a segment clicks it, the selected
// one drawn as a raised card), the rows of a small menu (geometry, hover, a
// left click picks; any button where the menu asks for it) and the click
// area (hover, clicked on a left release over it only).

#include "ui/controls/ClickArea.h"
#include "ui/controls/MenuRows.h"
#include "ui/controls/SegmentedBar.h"
#include "foundation/LanguagePreferences.h"
#include "ui/controls/LinkOpening.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QFontMetricsF>
#include <QTest>

namespace {

class Bar : public ui::SegmentedBar
{
public:
    Bar(qreal inset, qreal gap) : ui::SegmentedBar(inset, gap, nullptr) { resize(304, 30); }
    QStringList labels{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
    int selected = 0;
    QList<int> clicks;

protected:
    QStringList segmentLabels() const override { return labels; }
    int selectedSegment() const override { return selected; }
    void segmentClicked(int index) override
    {
        selected = index;
        clicks << index;
    }
};

class Rows : public ui::MenuRows
{
public:
    explicit Rows(bool anyButton) : ui::MenuRows(128, 34, nullptr)
    {
        setPicksWithAnyButton(anyButton);
        resize(sizeHint());
    }
    QList<int> picks;
    void pick(int index) override { picks << index; }

protected:
    int rowCount() const override { return 3; }
    bool isRowSelected(int index) const override { return index == 0; }
    void paintRow(QPainter &, int, const QRectF &) override {}
};

void release(QWidget *w, Qt::MouseButton button, QPointF at)
{
    QMouseEvent e(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void move(QWidget *w, QPointF at)
{
    QMouseEvent e(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void hover(QWidget *w, bool on)
{
    if (on) {
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), w->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}

} // namespace

class TestSharedControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The alert of a link that no browser opened speaks a language chosen
    // while it shows.
    void linkAlertFollowsTheLanguage()
    {
        using foundation::AppLanguage;
        using foundation::LanguagePreferences;
        ui::setLinkOpener([](const QUrl &) { return false; });
        QWidget window;
        auto *presenter = new ui::SheetPresenter(&window);
        auto *view = new QWidget(&window);
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *opener = new ui::LinkOpener(view);
        QString copied;
        QVERIFY(!opener->open(QUrl(QStringLiteral("https://korvana.cn")), [&](const QString &l) { copied = l; }));
        QTRY_COMPARE(presenter->stack().size(), 1);
        auto *card = qobject_cast<ui::AlertCard *>(presenter->stack().last().content.data());
        QVERIFY(card);
        QCOMPARE(card->title(), QStringLiteral("无法打开浏览器"));
        LanguagePreferences::instance().setSelection(AppLanguage::English);
        QTRY_COMPARE(card->title(), QStringLiteral("Cannot open a browser"));
        QCOMPARE(card->buttons().first()->text(), QStringLiteral("OK"));
        // Its message too, with the link it names.
        QVERIFY2(!card->message().contains(QStringLiteral("浏览器")) && card->message().endsWith(copied),
                 qPrintable(card->message()));
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        QTRY_COMPARE(card->message(),
                     QStringLiteral("没有可以打开链接的浏览器。链接已复制，可以粘贴到浏览器里打开：") + copied);
        ui::setLinkOpener({});
    }

    void segmentedBar_data()
    {
        QTest::addColumn<qreal>("inset");
        QTest::addColumn<qreal>("gap");
        QTest::newRow("members' levels: inset 2, no gap") << 2.0 << 0.0;
        QTest::newRow("project sheet: inset 2, gap 2") << 2.0 << 2.0;
        QTest::newRow("team settings: inset 3, gap 2") << 3.0 << 2.0;
    }

    void segmentedBar()
    {
        QFETCH(qreal, inset);
        QFETCH(qreal, gap);
        Bar bar(inset, gap);
        const qreal w = (304 - 2 * inset - 2 * gap) / 3;
        QCOMPARE(bar.segmentRect(0), QRectF(inset, inset, w, 30 - 2 * inset));
        QCOMPARE(bar.segmentRect(2), QRectF(inset + 2 * (w + gap), inset, w, 30 - 2 * inset));

        release(&bar, Qt::LeftButton, bar.segmentRect(1).center());
        release(&bar, Qt::RightButton, bar.segmentRect(2).center());
        release(&bar, Qt::LeftButton, QPointF(inset / 2, 15)); // in the inset: no segment
        QCOMPARE(bar.clicks, (QList<int>{1, 2}));
        bar.click(3);
        bar.click(-1);
        QCOMPARE(bar.clicks.size(), 2);

        // The selected segment is the raised card, the others show the surface.
        bar.selected = 1;
        const QImage image = bar.grab().toImage();
        const auto at = [&](int i) { return image.pixelColor(bar.segmentRect(i).center().toPoint() + QPoint(0, 9)); };
        QCOMPARE(at(1).name(), ui::Theme::card().name());
        QCOMPARE(at(0).name(), ui::Theme::surface().name());
    }

    // Labels of very different lengths (the add-member sheet's four levels
    // in English) are drawn whole inside their segments: the segment's
    // edges show only the surface, and the label's ink is there.
    void segmentedBarFitsLongLabels()
    {
        Bar bar(2, 0);
        bar.resize(380, 30);
        bar.labels = {QStringLiteral("Project admin"), QStringLiteral("Can edit"),
                      QStringLiteral("Can change status"), QStringLiteral("View only")};
        bar.selected = 3;
        const QImage image = bar.grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        const QString surface = ui::Theme::surface().name();
        for (int i = 0; i < 3; ++i) {
            const QRectF r = bar.segmentRect(i);
            int inked = 0;
            for (int y = int(r.top()) + 2; y < int(r.bottom()) - 2; ++y) {
                for (int x : {int(r.left()) + 1, int(r.right()) - 2}) {
                    const QColor c = image.pixelColor(QPoint(int(x * dpr), int(y * dpr)));
                    QVERIFY2(c.name() == surface, qPrintable(QStringLiteral("segment %1 at %2,%3").arg(i).arg(x).arg(y)));
                }
                for (int x = int(r.left()) + 3; x < int(r.right()) - 3; ++x)
                    inked += image.pixelColor(QPoint(int(x * dpr), int(y * dpr))).name() != surface;
            }
            QVERIFY(inked > 20);
        }

        // There is room for every label at its full size side by side: each
        // segment is as wide as its label needs (none is set smaller), and
        // together they still fill the bar.
        const QFontMetricsF metrics(ui::Theme::font(13, QFont::Medium));
        for (int i = 0; i < bar.labels.size(); ++i)
            QVERIFY2(bar.segmentRect(i).width() - 8 >= metrics.horizontalAdvance(bar.labels.at(i)),
                     qPrintable(bar.labels.at(i)));
        QCOMPARE(bar.segmentRect(0).left(), 2.0);
        QVERIFY(qAbs(bar.segmentRect(3).right() - 378) < 0.01);
    }

    void menuRows_data()
    {
        QTest::addColumn<bool>("anyButton");
        QTest::newRow("left button only") << false;
        QTest::newRow("any button") << true;
    }

    void menuRows()
    {
        QFETCH(bool, anyButton);
        Rows rows(anyButton);
        QCOMPARE(rows.sizeHint(), QSize(128, 10 + 3 * 34 + 2));
        QCOMPARE(rows.rowRect(1), QRectF(5, 5 + 35, 118, 34));

        move(&rows, rows.rowRect(2).center());
        QCOMPARE(rows.hovered(), std::optional<int>(2));
        hover(&rows, false);
        QCOMPARE(rows.hovered(), std::nullopt);

        release(&rows, Qt::LeftButton, rows.rowRect(1).center());
        release(&rows, Qt::RightButton, rows.rowRect(2).center());
        release(&rows, Qt::LeftButton, QPointF(2, 2)); // the card's edge, no row
        QCOMPARE(rows.picks, anyButton ? (QList<int>{1, 2}) : (QList<int>{1}));
    }

    void clickArea()
    {
        ui::ClickArea area;
        area.resize(100, 30);
        QSignalSpy clicked(&area, &ui::ClickArea::clicked);
        hover(&area, true);
        QVERIFY(area.isHovered());
        release(&area, Qt::RightButton, QPointF(50, 15));
        release(&area, Qt::LeftButton, QPointF(150, 15)); // released beside it
        QCOMPARE(clicked.count(), 0);
        release(&area, Qt::LeftButton, QPointF(50, 15));
        QCOMPARE(clicked.count(), 1);
        hover(&area, false);
        QVERIFY(!area.isHovered());
    }
};

QTEST_MAIN(TestSharedControls)
#include "tst_sharedcontrols.moc"
