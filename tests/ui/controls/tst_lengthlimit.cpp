// Fields with a length limit: a paste or a key that goes past the limit
// adds what fits, leaves what the field held as it was and says so below
// the field; an editor's undo takes the paste back whole; a text given
// longer than the limit stays whole and may shrink, not grow.

#include "support/TestSupport.h"
#include "ui/controls/LengthLimit.h"
#include "ui/controls/TextEditor.h"
#include "ui/controls/TextField.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace ui;

namespace {

struct Host
{
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);

    void showWith(QWidget *w)
    {
        layout->addWidget(w);
        layout->addStretch();
        window.resize(360, 240);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        w->setFocus();
        QTRY_VERIFY(w->hasFocus());
    }
};

QString shownIn(QWidget *w)
{
    if (auto *e = qobject_cast<QTextEdit *>(w))
        return e->toPlainText();
    return static_cast<QLineEdit *>(w)->text();
}

void setCursorIn(QWidget *w, int position)
{
    if (auto *e = qobject_cast<QTextEdit *>(w)) {
        QTextCursor c = e->textCursor();
        c.setPosition(position);
        e->setTextCursor(c);
    } else {
        static_cast<QLineEdit *>(w)->setCursorPosition(position);
    }
}

} // namespace

class TestLengthLimit : public QObject
{
    Q_OBJECT
private slots:
    void pastePastTheLimit_data()
    {
        QTest::addColumn<QString>("kind"); // "field", "editor" or "line edit"
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("pasted"); // "" types the letter x instead
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("told");
        for (const char *kind : {"field", "editor", "line edit"}) {
            QTest::addRow("%s, paste at the end", kind)
                << kind << "开机前" << 3 << "abcdefghij" << "开机前abcdefg" << true;
            QTest::addRow("%s, paste in the middle", kind)
                << kind << "开机前" << 1 << "abcdefghij" << "开abcdefg机前" << true;
            QTest::addRow("%s, paste at the limit", kind)
                << kind << "开机前" << 3 << "abcdefg" << "开机前abcdefg" << false;
            QTest::addRow("%s, key at the limit", kind)
                << kind << "开机前abcdefg" << 5 << "" << "开机前abcdefg" << true;
            QTest::addRow("%s, key within the limit", kind)
                << kind << "开机前" << 3 << "" << "开机前x" << false;
        }
    }

    void pastePastTheLimit()
    {
        QFETCH(QString, kind);
        QFETCH(QString, start);
        QFETCH(int, cursor);
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        QFETCH(bool, told);
        const int limit = 10;
        QString value = start;
        QWidget *w = nullptr;
        if (kind == QLatin1String("editor")) {
            auto *e = new TextEditor;
            e->setTextBinding(Binding<QString>::to(&value));
            e->setLengthLimit(limit);
            w = e;
        } else if (kind == QLatin1String("field")) {
            auto *f = new TextField;
            f->setTextBinding(Binding<QString>::to(&value));
            f->setLengthLimit(limit);
            w = f;
        } else {
            auto *l = new QLineEdit;
            QObject::connect(l, &QLineEdit::textEdited, l, [&value](const QString &t) { value = t; });
            limitLength(l, limit);
            l->setText(start);
            w = l;
        }
        Host h;
        h.showWith(w);
        QCOMPARE(shownIn(w), start);
        setCursorIn(w, cursor);
        QVERIFY(!shownLengthLimitNotice(w));

        if (pasted.isEmpty()) {
            QTest::keyClick(w, Qt::Key_X);
        } else {
            QApplication::clipboard()->setText(pasted);
            QTest::keySequence(w, QKeySequence::Paste);
        }
        QCOMPARE(shownIn(w), shown);
        QCOMPARE(value, shown);
        QLabel *note = shownLengthLimitNotice(w);
        QCOMPARE(note != nullptr, told);
        if (!told)
            return;
        QVERIFY(note->text().contains(QStringLiteral("10")));
        QCOMPARE(note->text(), lengthLimitNotice(limit));
        // Just below the field, inside its window.
        QVERIFY(note->geometry().top() >= w->mapTo(w->window(), QPoint(0, w->height())).y());
        QVERIFY(h.window.rect().contains(note->geometry()));

        // The paste and what was left out of it are one step: undo gives
        // back the text as it was before.
        if (!pasted.isEmpty() && kind == QLatin1String("editor")) {
            QTest::keySequence(w, QKeySequence::Undo);
            QCOMPARE(shownIn(w), start);
            QCOMPARE(value, start);
        }
    }

    // A text given longer than the limit (stored before there was one) is
    // shown whole; it may shrink, and grow back to its length, not beyond.
    void longerTextGivenStays_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::addRow("field") << false;
        QTest::addRow("editor") << true;
    }

    void longerTextGivenStays()
    {
        QFETCH(bool, editor);
        const QString given(14, QLatin1Char('a'));
        QString value = given;
        QWidget *w = nullptr;
        if (editor) {
            auto *e = new TextEditor;
            e->setTextBinding(Binding<QString>::to(&value));
            e->setLengthLimit(10);
            w = e;
        } else {
            auto *f = new TextField;
            f->setLengthLimit(10);
            f->setTextBinding(Binding<QString>::to(&value));
            w = f;
        }
        Host h;
        h.showWith(w);
        QCOMPARE(shownIn(w), given);
        setCursorIn(w, 14);
        QTest::keyClick(w, Qt::Key_B);
        QCOMPARE(shownIn(w), given);
        QVERIFY(shownLengthLimitNotice(w));
        QTest::keyClick(w, Qt::Key_Backspace);
        QCOMPARE(value, QString(13, QLatin1Char('a')));
        QTest::keyClicks(w, QStringLiteral("bc"));
        QCOMPARE(value, QString(13, QLatin1Char('a')) + QLatin1Char('b'));
        QCOMPARE(shownIn(w), value);
    }

    // A character outside the basic plane is never cut in half.
    void surrogatePairsStayWhole()
    {
        QString value;
        auto *e = new TextEditor;
        e->setTextBinding(Binding<QString>::to(&value));
        e->setLengthLimit(5);
        Host h;
        h.showWith(e);
        e->setPlainText(QStringLiteral("abcd"));
        e->moveCursor(QTextCursor::End);
        QApplication::clipboard()->setText(QStringLiteral("\U0001F600z"));
        QTest::keySequence(e, QKeySequence::Paste);
        QCOMPARE(value, QStringLiteral("abcd"));
        QVERIFY(shownLengthLimitNotice(e));
    }
};

QTEST_MAIN(TestLengthLimit)
#include "tst_lengthlimit.moc"
