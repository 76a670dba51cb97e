// The field style of sheets (padding, font, background, border by focus,
// in light and dark), the filled pill label and the plain button.

#include "ui/controls/FieldStyle.h"
#include "ui/controls/TextField.h"
#include "ui/theme/PlainButton.h"
#include "ui/theme/PrimaryPill.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

using namespace ui;

// FieldStyle is checked as a frame around a line edit, by geometry, palette and sampled pixels,
// first without and then with focus. The buttons are checked by the size they ask for, their fill,
// clicks and a change of language. Each test sets its own appearance, and cleanup() returns to
// light afterwards.
class TestFieldStyle : public QObject
{
    Q_OBJECT

    static bool near(QColor a, QColor b, int t = 3)
    {
        // Each channel may differ by up to `t`, which allows for rounding when a colour is
        // painted. Alpha is not compared.
        return qAbs(a.red() - b.red()) <= t && qAbs(a.green() - b.green()) <= t && qAbs(a.blue() - b.blue()) <= t;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup() { Theme::setAppearanceSetting(QStringLiteral("light")); }

    void look_data()
    {
        QTest::addColumn<QString>("appearance");
        QTest::addColumn<bool>("plainLineEdit");
        QTest::newRow("light, TextField") << QStringLiteral("light") << false;
        QTest::newRow("dark, TextField") << QStringLiteral("dark") << false;
        QTest::newRow("dark, QLineEdit") << QStringLiteral("dark") << true;
    }
    void look()
    {
        QFETCH(QString, appearance);
        QFETCH(bool, plainLineEdit);
        Theme::setAppearanceSetting(appearance);
        QWidget host;
        auto *v = new QVBoxLayout(&host);
        QLineEdit *field = plainLineEdit ? new QLineEdit : new TextField;
        auto *box = new FieldStyle(field);
        v->addWidget(box);
        // A second place for the focus to go, so that `field` can lose it later.
        auto *other = new QLineEdit;
        v->addWidget(other);
        host.resize(300, 120);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QCOMPARE(field->parentWidget(), box);
        QCOMPARE(field->font().pixelSize(), 14);
        QCOMPARE(field->geometry().left(), 11);
        QCOMPARE(field->geometry().top(), 7);
        // QRect::bottom() is the last row inside, hence the -1: a field at 7 that is 20 high ends
        // at 26, and a box of 34 leaves 34 - 26 - 1 = 7.
        QCOMPARE(box->height() - field->geometry().bottom() - 1, 7);
        QVERIFY(field->height() >= 18);
        QCOMPARE(field->palette().color(QPalette::Text), Theme::ink());

        // Unfocused: the border colour; the background is the card.
        const QImage idle = box->grab().toImage();
        // The top row is the border; three pixels down is still inside the padding of 7, so no
        // text can be hit.
        QVERIFY(near(idle.pixelColor(box->width() / 2, 0), Theme::border()));
        QVERIFY(near(idle.pixelColor(box->width() / 2, 3), Theme::card()));
        QCOMPARE(box->borderColor(), Theme::border());

        // By hand and by following the focus: muted at 0.7.
        box->setFocused(true);
        QCOMPARE(box->borderColor(), Palette::muted.color(0.7));
        box->setFocused(false);
        box->setFollowsFocus(true);
        host.activateWindow();
        field->setFocus();
        // Retried, because focus arrives only once the window has become active.
        QTRY_VERIFY(box->isFocused());
        other->setFocus();
        QTRY_VERIFY(!box->isFocused());
        // Padding, font and background do not change with focus.
        QCOMPARE(field->geometry().left(), 11);
        QCOMPARE(box->backgroundColor(), Theme::card());
    }

    void pillAndPlainButton()
    {
        Theme::setAppearanceSetting(QStringLiteral("dark"));
        PrimaryPillButton pill(QStringLiteral("完成"), 24);
        QCOMPARE(pill.title(), QStringLiteral("完成"));
        const QFontMetricsF fm(Theme::font(14, QFont::Medium));
        // The 24 passed to the constructor is added on both sides, giving 48.
        QCOMPARE(pill.sizeHint().width(), qCeil(fm.horizontalAdvance(QStringLiteral("完成")) + 48));
        QCOMPARE(pill.sizeHint().height(), qCeil(fm.height() + 16));
        pill.resize(pill.sizeHint());
        const QImage img = pill.grab().toImage();
        // Four pixels in is within the left padding, so the sample shows the fill and not the
        // title.
        QVERIFY(near(img.pixelColor(4, img.height() / 2), Theme::accent()));
        int clicks = 0;
        connect(&pill, &QAbstractButton::clicked, this, [&] { ++clicks; });
        pill.show();
        QTest::mouseClick(&pill, Qt::LeftButton);
        QCOMPARE(clicks, 1);

        QString text = QStringLiteral("撤销");
        // The label comes from a function that captures `text` by reference, so a later change of
        // the variable can reach the button.
        PlainButton plain([&] { return text; }, Theme::font(12, QFont::Medium), QColor(255, 59, 48));
        plain.setPadding(QMargins(2, 1, 2, 1));
        const QSize before = plain.sizeHint();
        text = QStringLiteral("撤销撤销");
        QEvent change(QEvent::LanguageChange);
        // sendEvent() delivers at once, so the new size can be read on the next line.
        QApplication::sendEvent(&plain, &change);
        QVERIFY(plain.sizeHint().width() > before.width());
        QCOMPARE(plain.label(), text);
        QCOMPARE(plain.labelColor(), QColor(255, 59, 48));
    }
};

QTEST_MAIN(TestFieldStyle)
#include "tst_fieldstyle.moc"
