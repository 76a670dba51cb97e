// The flow layout's words style (sentences of the activity feed): lines
// break between children, never inside one; a child wider than the bounds
// stands alone with its own width; children are centred on their line; the
// measured width is the widest line. (The chips style is tested with the tag
// chips.)

#include "ui/controls/FlowLayout.h"

#include <QTest>

using ui::FlowLayout;

class TestFlowLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wordsMeasure_data()
    {
        QTest::addColumn<QList<QSizeF>>("children");
        QTest::addColumn<qreal>("proposed"); // < 0: none
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("nothing") << QList<QSizeF>{} << 100.0 << QSizeF(0, 0);
        QTest::newRow("one line, gaps after every child")
            << QList<QSizeF>{{30, 18}, {20, 16}} << -1.0 << QSizeF(30 + 4 + 20 + 4, 18);
        QTest::newRow("narrower than offered") << QList<QSizeF>{{30, 18}} << 100.0 << QSizeF(34, 18);
        QTest::newRow("wraps between children")
            << QList<QSizeF>{{60, 18}, {30, 16}, {20, 16}} << 100.0 << QSizeF(98, 18 + 4 + 16);
        QTest::newRow("too wide keeps its width, capped in the measure")
            << QList<QSizeF>{{20, 18}, {150, 16}} << 100.0 << QSizeF(100, 18 + 4 + 16);
    }

    void wordsMeasure()
    {
        QFETCH(QList<QSizeF>, children);
        QFETCH(qreal, proposed);
        QFETCH(QSizeF, size);
        QCOMPARE(FlowLayout::measure(children, proposed < 0 ? std::nullopt : std::optional<qreal>(proposed), 4, 4,
                                     FlowLayout::Style::words),
                 size);
    }

    void wordsPlace()
    {
        const auto frames = FlowLayout::place({{60, 18}, {30, 14}, {20, 16}, {150, 16}}, QRectF(10, 5, 100, 200), 0, 4,
                                              FlowLayout::Style::words);
        QCOMPARE(frames.at(0), QRectF(10, 5, 60, 18));
        QCOMPARE(frames.at(1), QRectF(70, 7, 30, 14)); // centred on the 18-high line
        QCOMPARE(frames.at(2), QRectF(10, 27, 20, 16));
        QCOMPARE(frames.at(3), QRectF(10, 47, 150, 16)); // alone, its own width
    }
};

QTEST_GUILESS_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
