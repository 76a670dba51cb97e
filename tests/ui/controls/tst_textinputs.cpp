// Text field (commit, cancel, reuse for another value), text editor (Return,
// placeholder, own undo, content height) and combo field (menu size, preset
// mapping, choosing, normalising), with pictures.

#include "support/InspectionImage.h"
#include "support/TestSupport.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/TextEditor.h"
#include "ui/controls/TextField.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace ui;

namespace {

void save(QWidget *w, const QString &name)
{
    testsupport::saveInspection(w->grab(), QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A window with the control under test and a second focusable widget.
struct Host
{
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);
    QLineEdit *other = new QLineEdit;

    void showWith(QWidget *w)
    {
        layout->addWidget(w);
        layout->addWidget(other);
        window.resize(320, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

// Where text is drawn in a picture: pixels much darker than the picture's
// lightest colour (the background), their darkest colour and their columns.
struct Ink
{
    QColor darkest;
    int first = -1;
    int last = -1;
    bool found() const { return first >= 0; }
};

Ink inkOf(const QImage &picture)
{
    // A widget without a background of its own grabs transparent: put it on white.
    QImage img(picture.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.drawImage(0, 0, picture);
    }
    int lightest = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            lightest = std::max(lightest, img.pixelColor(x, y).lightness());
    Ink ink;
    int darkestLightness = 256;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.lightness() > lightest - 60)
                continue;
            ink.first = ink.first < 0 ? x : std::min(ink.first, x);
            ink.last = std::max(ink.last, x);
            if (c.lightness() < darkestLightness) {
                darkestLightness = c.lightness();
                ink.darkest = c;
            }
        }
    return ink;
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Types text (any characters) as key presses carrying the text.
void typeText(QWidget *w, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// A value kept through a binding that keeps less than is typed: at most five
// characters, or only the digits.
QString keptOf(const QString &typed, bool digits)
{
    if (!digits)
        return typed.left(5);
    QString out;
    for (const QChar c : typed)
        if (c.isDigit())
            out += c;
    return out;
}

QString shownIn(QWidget *w)
{
    if (auto *f = qobject_cast<TextField *>(w))
        return f->text();
    return static_cast<TextEditor *>(w)->toPlainText();
}

int cursorIn(QWidget *w)
{
    if (auto *f = qobject_cast<TextField *>(w))
        return f->cursorPosition();
    return static_cast<TextEditor *>(w)->textCursor().position();
}

void setCursorIn(QWidget *w, int position)
{
    if (auto *f = qobject_cast<TextField *>(w)) {
        f->setCursorPosition(position);
        return;
    }
    auto *e = static_cast<TextEditor *>(w);
    QTextCursor c = e->textCursor();
    c.setPosition(position);
    e->setTextCursor(c);
}

// A control over `value` whose binding keeps less than is typed.
QWidget *keepingControl(bool editor, QString *value, bool digits, bool showsKept = true)
{
    ui::Binding<QString> b{[value] { return *value; }, [value, digits](const QString &t) { *value = keptOf(t, digits); }};
    if (editor) {
        auto *e = new TextEditor;
        e->setTextBinding(b);
        e->setShowsKeptText(showsKept);
        return e;
    }
    auto *f = new TextField;
    f->setTextBinding(b);
    f->setShowsKeptText(showsKept);
    return f;
}

} // namespace

class TestTextInputs : public QObject
{
    Q_OBJECT
private slots:
    // A binding that keeps less than is typed: what the control shows while
    // it is being edited is what is kept, the cursor keeps its place, and an
    // undo never brings back what was not kept.
    void keptTextShowsWhileEditing_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::addColumn<bool>("digits");
        QTest::addColumn<bool>("byKey"); // Ctrl+V, or a paste from the menu (no key)
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("cursorAfter");
        for (const bool editor : {false, true}) {
            const QByteArray kind = editor ? "editor, " : "field, ";
            QTest::newRow(kind + "paste at the end past the limit")
                << editor << false << true << QStringLiteral("ab") << 2 << QStringLiteral("cdefgh")
                << QStringLiteral("abcde") << 5;
            QTest::newRow(kind + "paste in the middle past the limit")
                << editor << false << true << QStringLiteral("ab") << 1 << QStringLiteral("XYZW")
                << QStringLiteral("aXYZW") << 5;
            QTest::newRow(kind + "menu paste past the limit")
                << editor << false << false << QStringLiteral("") << 0 << QStringLiteral("场景一二三四五")
                << QStringLiteral("场景一二三") << 5;
            QTest::newRow(kind + "letters among digits")
                << editor << true << true << QStringLiteral("12") << 1 << QStringLiteral("a3")
                << QStringLiteral("132") << 2;
        }
    }

    void keptTextShowsWhileEditing()
    {
        QFETCH(bool, editor);
        QFETCH(bool, digits);
        QFETCH(bool, byKey);
        QFETCH(QString, start);
        QFETCH(int, cursor);
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        QFETCH(int, cursorAfter);
        QString value = start;
        QWidget *w = keepingControl(editor, &value, digits);
        Host h;
        h.showWith(w);
        w->setFocus();
        QTRY_VERIFY(w->hasFocus());
        setCursorIn(w, cursor);
        QApplication::clipboard()->setText(pasted);
        if (byKey) {
            QTest::keySequence(w, QKeySequence::Paste);
            // At once, before anything else is typed.
            QCOMPARE(shownIn(w), kept);
        } else if (editor) {
            static_cast<TextEditor *>(w)->paste();
        } else {
            static_cast<TextField *>(w)->paste();
        }
        QTRY_COMPARE(shownIn(w), kept);
        QCOMPARE(value, kept);
        QCOMPARE(cursorIn(w), cursorAfter);
        QVERIFY(w->hasFocus());

        // Typing on goes where the cursor is and is kept as shown.
        typeText(w, QStringLiteral("9"));
        QTRY_COMPARE(shownIn(w), value);
        QCOMPARE(value, keptOf(kept.left(cursorAfter) + QStringLiteral("9") + kept.mid(cursorAfter), digits));

        // Undo never shows what was not kept; the editor takes back the
        // typing and the paste with their cuts.
        for (int i = 0; i < 2; ++i) {
            QTest::keySequence(w, QKeySequence::Undo);
            QCoreApplication::processEvents();
        }
        QCOMPARE(shownIn(w), value);
        if (editor)
            QCOMPARE(value, start);
        QTest::keySequence(w, QKeySequence::Undo);
        QCoreApplication::processEvents();
        QCOMPARE(shownIn(w), value);
    }

    // While an input method composes, the text is left alone; what it
    // commits is cut once the composition is over.
    void keptTextWaitsForComposition_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::newRow("field") << false;
        QTest::newRow("editor") << true;
    }

    void keptTextWaitsForComposition()
    {
        QFETCH(bool, editor);
        QString value = QStringLiteral("ab");
        QWidget *w = keepingControl(editor, &value, false);
        Host h;
        h.showWith(w);
        w->setFocus();
        QTRY_VERIFY(w->hasFocus());
        setCursorIn(w, 2);
        {
            QInputMethodEvent e(QStringLiteral("si"), {});
            e.setCommitString(QStringLiteral("cdef"));
            QApplication::sendEvent(w, &e);
        }
        QCoreApplication::processEvents();
        QCOMPARE(shownIn(w), QStringLiteral("abcdef"));
        QCOMPARE(value, QStringLiteral("abcde"));
        {
            QInputMethodEvent e;
            e.setCommitString(QStringLiteral("四"));
            QApplication::sendEvent(w, &e);
        }
        QCOMPARE(shownIn(w), QStringLiteral("abcde"));
        QCOMPARE(value, QStringLiteral("abcde"));
    }

    // Without it a field shows what was typed until editing ends (a binding
    // that reads what is typed in its own way), then what is kept.
    void draftShowsUntilEditingEnds_data()
    {
        QTest::addColumn<bool>("editor");
        QTest::newRow("field") << false;
        QTest::newRow("editor") << true;
    }

    void draftShowsUntilEditingEnds()
    {
        QFETCH(bool, editor);
        QString value;
        QWidget *w = keepingControl(editor, &value, false, false);
        Host h;
        h.showWith(w);
        w->setFocus();
        QTRY_VERIFY(w->hasFocus());
        typeText(w, QStringLiteral("abcdefg"));
        QCoreApplication::processEvents();
        QCOMPARE(shownIn(w), QStringLiteral("abcdefg"));
        QCOMPARE(value, QStringLiteral("abcde"));
        h.other->setFocus();
        QTRY_VERIFY(h.other->hasFocus());
        if (editor)
            static_cast<TextEditor *>(w)->refresh();
        QTRY_COMPARE(shownIn(w), QStringLiteral("abcde"));
    }

    void fieldCommitOnReturnAndFocusLoss()
    {
        QString value;
        int commits = 0, cancels = 0;
        auto *f = new TextField;
        f->setTextBinding(Binding<QString>::to(&value));
        f->setOnCommit([&] { ++commits; });
        f->setOnCancel([&] { ++cancels; });
        Host h;
        h.showWith(f);
        f->setFocus();
        QTRY_VERIFY(f->hasFocus());
        typeText(f, QStringLiteral("场景"));
        QCOMPARE(value, QStringLiteral("场景")); // every keystroke
        QTest::keyClick(f, Qt::Key_Return);
        QCOMPARE(commits, 1);
        // Focus lost after Return without new typing: editing had already ended.
        h.other->setFocus();
        QTRY_VERIFY(h.other->hasFocus());
        QCOMPARE(commits, 1);
        // Typing then clicking elsewhere commits.
        f->setFocus();
        QTRY_VERIFY(f->hasFocus());
        QTest::keyClicks(f, QStringLiteral("A"));
        h.other->setFocus();
        QTRY_COMPARE(commits, 2);
        // Escape: cancel callback, key consumed, focus stays.
        f->setFocus();
        QTRY_VERIFY(f->hasFocus());
        QTest::keyClick(f, Qt::Key_Escape);
        QCOMPARE(cancels, 1);
        QVERIFY(f->hasFocus());
        // Escape without a cancel callback: nothing happens, still editing.
        f->setOnCancel({});
        QTest::keyClick(f, Qt::Key_Escape);
        QVERIFY(f->hasFocus());
    }

    void fieldKeepsUserTextWhileEditing()
    {
        QString value = QStringLiteral("旧");
        auto *f = new TextField;
        f->setTextBinding(Binding<QString>::to(&value));
        Host h;
        h.showWith(f);
        QCOMPARE(f->text(), QStringLiteral("旧"));
        f->setFocus();
        QTRY_VERIFY(f->hasFocus());
        QTest::keyClicks(f, QStringLiteral("x"));
        value = QStringLiteral("外部");
        f->refresh();
        QCOMPARE(f->text(), QStringLiteral("旧x"));
        h.other->setFocus();
        QTRY_COMPARE(f->text(), QStringLiteral("外部"));
    }

    // A field without a binding keeps what was typed when the focus leaves
    // it (a sheet reads the text when its button is clicked).
    void unboundFieldKeepsItsText()
    {
        auto *f = new TextField;
        Host h;
        h.showWith(f);
        f->setFocus();
        QTRY_VERIFY(f->hasFocus());
        QTest::keyClicks(f, QStringLiteral("Spot A"));
        h.other->setFocus();
        QTRY_VERIFY(h.other->hasFocus());
        QCOMPARE(f->text(), QStringLiteral("Spot A"));
        f->refresh();
        QCOMPARE(f->text(), QStringLiteral("Spot A"));
    }

    // A reused editor writes to and reports for its current target only.
    void fieldReusedForAnotherTarget()
    {
        QString rowA = QStringLiteral("a"), rowB = QStringLiteral("b");
        QStringList committed;
        auto *f = new TextField;
        Host h;
        h.showWith(f);
        f->setTextBinding(Binding<QString>::to(&rowA));
        f->setOnCommit([&] { committed << QStringLiteral("A"); });
        // Moved to row B, as an in-cell editor is.
        f->setTextBinding(Binding<QString>::to(&rowB));
        f->setOnCommit([&] { committed << QStringLiteral("B"); });
        QCOMPARE(f->text(), QStringLiteral("b"));
        f->setFocus();
        QTRY_VERIFY(f->hasFocus());
        f->selectAll();
        typeText(f, QStringLiteral("新"));
        QTest::keyClick(f, Qt::Key_Return);
        QCOMPARE(rowB, QStringLiteral("新"));
        QCOMPARE(rowA, QStringLiteral("a"));
        QCOMPARE(committed, QStringList{QStringLiteral("B")});
    }

    void fieldFocusRequest()
    {
        auto *f = new TextField;
        Host h;
        h.showWith(f);
        h.other->setFocus();
        f->setFocusRequested(true);
        QVERIFY(!f->hasFocus());
        QTRY_VERIFY(f->hasFocus());
        // Falling and rising edge asks again.
        h.other->setFocus();
        QTRY_VERIFY(h.other->hasFocus());
        f->setFocusRequested(true); // no new edge: nothing
        QTest::qWait(300);
        QVERIFY(h.other->hasFocus());
        f->setFocusRequested(false);
        f->setFocusRequested(true);
        QTRY_VERIFY(f->hasFocus());
    }

    // The field as drawn: a long value is cut to the width and drawn in ink;
    // an empty one shows its placeholder, lighter. The pictures are kept for
    // looking at.
    void fieldPicture()
    {
        QString value = QStringLiteral("一段很长很长的文字，放不下的时候以省略号结尾");
        TextField f;
        f.setTextBinding(Binding<QString>::to(&value));
        f.setFontSpec(14);
        f.resize(140, 18);
        save(&f, QStringLiteral("textfield-truncated"));
        const QImage text = f.grab().toImage();
        const Ink ink = inkOf(text);
        QVERIFY(ink.found());
        QVERIFY2(near(ink.darkest, Theme::ink(), 40), qPrintable(ink.darkest.name()));
        // Cut: the drawn text fills the width but is narrower than the whole value.
        QVERIFY2(ink.last >= 140 - 24, qPrintable(QString::number(ink.last)));
        QVERIFY(ink.last - ink.first < QFontMetrics(f.font()).horizontalAdvance(value));

        QString empty;
        TextField g;
        g.setTextBinding(Binding<QString>::to(&empty));
        g.setPlaceholder(QStringLiteral("搜索"));
        g.resize(140, 18);
        save(&g, QStringLiteral("textfield-placeholder"));
        const Ink hint = inkOf(g.grab().toImage());
        QVERIFY(hint.found());
        QVERIFY2(near(hint.darkest, Theme::muted(), 40), qPrintable(hint.darkest.name()));
        QVERIFY(hint.darkest.lightness() > ink.darkest.lightness());
        QVERIFY(hint.first < 8); // leading-aligned
        QVERIFY(hint.last < 70);  // two characters
    }

    // --- text editor ------------------------------------------------------------

    void editorReturnKeys()
    {
        QString value;
        int enters = 0;
        auto *e = new TextEditor;
        e->setTextBinding(Binding<QString>::to(&value));
        Host h;
        h.showWith(e);
        e->setFocus();
        QTRY_VERIFY(e->hasFocus());
        QTest::keyClicks(e, QStringLiteral("ab"));
        QTest::keyClick(e, Qt::Key_Return); // no onEnter: a line break
        QCOMPARE(value, QStringLiteral("ab\n"));
        e->setOnEnter([&] { ++enters; });
        QTest::keyClick(e, Qt::Key_Return);
        QCOMPARE(enters, 1);
        QCOMPARE(value, QStringLiteral("ab\n"));
        QTest::keyClick(e, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(value, QStringLiteral("ab\n\n"));
        QCOMPARE(enters, 1);
    }

    void editorOwnUndo()
    {
        QString a, b;
        auto *ea = new TextEditor;
        auto *eb = new TextEditor;
        ea->setTextBinding(Binding<QString>::to(&a));
        eb->setTextBinding(Binding<QString>::to(&b));
        Host h;
        h.layout->addWidget(eb);
        h.showWith(ea);
        eb->setFocus();
        QTRY_VERIFY(eb->hasFocus());
        QTest::keyClicks(eb, QStringLiteral("other"));
        ea->setFocus();
        QTRY_VERIFY(ea->hasFocus());
        QTest::keyClicks(ea, QStringLiteral("typed"));
        QCOMPARE(a, QStringLiteral("typed"));
        QTest::keyClick(ea, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(a, QString());
        QCOMPARE(b, QStringLiteral("other")); // the other editor's history is its own
        QTest::keyClick(ea, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(a, QStringLiteral("typed"));
    }

    void editorKeepsTextWhileEditing()
    {
        QString value = QStringLiteral("x");
        auto *e = new TextEditor;
        e->setTextBinding(Binding<QString>::to(&value));
        Host h;
        h.showWith(e);
        e->setFocus();
        QTRY_VERIFY(e->hasFocus());
        QTest::keyClicks(e, QStringLiteral("y"));
        value = QStringLiteral("outside");
        e->refresh();
        QVERIFY(e->toPlainText() != QStringLiteral("outside"));
        h.other->setFocus();
        QTRY_VERIFY(!e->hasFocus());
        e->refresh();
        QCOMPARE(e->toPlainText(), QStringLiteral("outside"));
    }

    void editorFocusBlur()
    {
        QString value;
        int focus = 0, blur = 0;
        auto *e = new TextEditor;
        e->setTextBinding(Binding<QString>::to(&value));
        e->setOnFocus([&] { ++focus; });
        e->setOnBlur([&] { ++blur; });
        Host h;
        h.showWith(e);
        e->setFocus();
        QTRY_VERIFY(e->hasFocus());
        QCOMPARE(focus, 0); // editing begins with the first change
        QTest::keyClicks(e, QStringLiteral("ab"));
        QCOMPARE(focus, 1);
        h.other->setFocus();
        QTRY_COMPARE(blur, 1);
    }

    void editorContentHeight()
    {
        QString value;
        QList<qreal> reports;
        auto *s = new ScrollingTextEditor;
        s->editor()->setTextBinding(Binding<QString>::to(&value));
        s->editor()->setMinHeight(40);
        s->setOnContentHeight([&](qreal h) { reports << h; });
        const QSizeF empty = s->sizeThatFits(300, std::nullopt);
        QCOMPARE(empty, QSizeF(300, 40)); // never below the minimum
        QVERIFY(reports.isEmpty());      // reported on a later turn
        QTRY_COMPARE(reports.size(), 1);
        QCOMPARE(reports.first(), 40.0);

        value = QStringList(12, QStringLiteral("一行")).join(QLatin1Char('\n'));
        s->editor()->refresh();
        const qreal line = QFontMetricsF(s->editor()->font()).lineSpacing();
        const QSizeF tall = s->sizeThatFits(300, std::nullopt);
        QVERIFY(tall.height() >= 12 * line);
        QCOMPARE(tall.height(), std::ceil(tall.height()));
        const QSizeF capped = s->sizeThatFits(300, 80.0);
        QCOMPARE(capped, QSizeF(300, 80));
        QTRY_COMPARE(reports.size(), 2);
        QCOMPARE(reports.last(), tall.height());
        // Unchanged content: no new report.
        s->sizeThatFits(300, 80.0);
        QCoreApplication::processEvents();
        QCOMPARE(reports.size(), 2);
        delete s;
    }

    void editorPicture()
    {
        QString value;
        TextEditor e;
        e.setTextBinding(Binding<QString>::to(&value));
        e.setPlaceholder(QStringLiteral("写点什么…"));
        e.setMinHeight(60);
        e.resize(260, 60);
        save(&e, QStringLiteral("texteditor-placeholder"));
        value = QStringLiteral("第一行\n第二行比较长，会自动换行到下一行显示出来\n第三行");
        e.setLineSpacing(4, true);
        e.refresh();
        e.resize(260, int(e.contentHeight()));
        QVERIFY(e.contentHeight() > 60);
        save(&e, QStringLiteral("texteditor-text"));
    }

    // --- combo field ------------------------------------------------------------

    void comboMenuSize_data()
    {
        QTest::addColumn<int>("presets");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qreal>("height");
        QTest::newRow("ten presets") << 10 << "" << 292.0;
        QTest::newRow("eight presets") << 8 << "" << 264.0;
        QTest::newRow("three and custom") << 3 << "自定义" << (4 * 30 + 10 + 4 * 2 + 5.0);
        QTest::newRow("blank is not custom") << 3 << "   " << (3 * 30 + 10 + 2 * 2.0);
        QTest::newRow("preset is not custom") << 3 << "p1" << (3 * 30 + 10 + 2 * 2.0);
    }
    void comboMenuSize()
    {
        QFETCH(int, presets);
        QFETCH(QString, stored);
        QFETCH(qreal, height);
        QStringList list;
        for (int i = 0; i < presets; ++i)
            list << QStringLiteral("p%1").arg(i);
        QString value = stored;
        ComboField c;
        c.setTextBinding(Binding<QString>::to(&value));
        c.setPresets(list);
        QCOMPARE(c.menuHeight(), height);
        QCOMPARE(c.menuWidth(), 120.0); // short titles, no field frame: the least width
    }

    void comboMenuWidthFollowsField()
    {
        QString value;
        auto *c = new ComboField;
        c->setTextBinding(Binding<QString>::to(&value));
        c->setPresets({QStringLiteral("16mm"), QStringLiteral("35mm")});
        Host h;
        h.showWith(c);
        c->setFixedWidth(300);
        QTRY_COMPARE(c->width(), 300);
        QCOMPARE(c->menuWidth(), 220.0);
        c->setFixedWidth(80);
        QTRY_COMPARE(c->width(), 80);
        QCOMPARE(c->menuWidth(), 120.0);
    }

    void comboMappingAndMenu()
    {
        // A category whose presets show translated ("远景" ↔ "Wide").
        ComboFieldRules rules;
        rules.categoryPresets = {QStringLiteral("远景"), QStringLiteral("特写")};
        rules.displayText = [](const QString &v) {
            return v == QStringLiteral("远景") ? QStringLiteral("Wide") : v == QStringLiteral("特写") ? QStringLiteral("Close") : v;
        };
        rules.storedValue = [rules](const QString &t) {
            for (const QString &p : rules.categoryPresets)
                if (rules.displayText(p) == t)
                    return p;
            return t;
        };
        QString value = QStringLiteral("远景");
        int blurs = 0;
        auto *c = new ComboField;
        c->setTextBinding(Binding<QString>::to(&value));
        c->setPresets(rules.categoryPresets);
        c->setRules(rules);
        c->setOnBlur([&] { ++blurs; });
        Host h;
        h.showWith(c);
        QCOMPARE(c->field()->text(), QStringLiteral("Wide"));
        // Focus opens the menu on the next turn.
        c->field()->setFocus();
        QTRY_VERIFY(c->isMenuOpen());
        QVERIFY(c->menuHandle() && c->menuHandle()->isOpen());
        save(c->menuHandle()->content(), QStringLiteral("combofield-menu"));
        // Typing a translation stores the preset.
        c->field()->selectAll();
        QTest::keyClicks(c->field(), QStringLiteral("Close"));
        QCOMPARE(value, QStringLiteral("特写"));
        QTest::keyClicks(c->field(), QStringLiteral("r"));
        QCOMPARE(value, QStringLiteral("Closer"));
        QCOMPARE(c->customValue(), std::optional<QString>(QStringLiteral("Closer")));
        // Choosing a preset stores it and closes the menu; no blur.
        c->choose(QStringLiteral("远景"));
        QCOMPARE(value, QStringLiteral("远景"));
        QVERIFY(!c->isMenuOpen());
        QCOMPARE(c->field()->text(), QStringLiteral("Wide"));
        // A click into the still focused field opens it again.
        QTest::mouseClick(c->field(), Qt::LeftButton);
        QVERIFY(c->isMenuOpen());
        // A click into the field while the list is open (to place the caret)
        // leaves it open: a real click's release comes events after its press.
        QTest::mousePress(c->field(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QTest::mouseRelease(c->field(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(c->isMenuOpen());
        // Escape closes and drops the focus; blur follows on a later turn.
        QTest::keyClick(c->field(), Qt::Key_Escape);
        QVERIFY(!c->isMenuOpen());
        QVERIFY(!c->field()->hasFocus());
        QTRY_COMPARE(blurs, 1);
    }

    // A preset row highlighted before the user typed (the pointer resting on
    // the list, or ↓) does not take the Return that ends the typing.
    void comboReturnKeepsTypedText_data()
    {
        QTest::addColumn<bool>("byKeys");
        QTest::newRow("pointer on a row") << false;
        QTest::newRow("row chosen with the arrow key") << true;
    }
    void comboReturnKeepsTypedText()
    {
        QFETCH(bool, byKeys);
        QString value;
        auto *c = new ComboField;
        c->setTextBinding(Binding<QString>::to(&value));
        c->setPresets({QStringLiteral("24mm"), QStringLiteral("35mm"), QStringLiteral("50mm")});
        Host h;
        h.showWith(c);
        c->field()->setFocus();
        QTRY_VERIFY(c->isMenuOpen());
        QWidget *list = c->menuHandle()->content()->findChild<QScrollArea *>()->widget();
        if (byKeys) {
            QTest::keyClick(c->field(), Qt::Key_Down);
        } else {
            QMouseEvent move(QEvent::MouseMove, QPointF(40, 20), list->mapToGlobal(QPointF(40, 20)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(list, &move);
        }
        QTest::keyClicks(c->field(), QStringLiteral("85mm"));
        QTest::keyClick(c->field(), Qt::Key_Return);
        QCOMPARE(value, QStringLiteral("85mm"));
        QCOMPARE(c->field()->text(), QStringLiteral("85mm"));
    }

    // The compact combo field as drawn: 26 high, a rounded border of the
    // theme's border colour, the value in ink or the placeholder lighter.
    void comboPictures()
    {
        QString value = QStringLiteral("35mm");
        ComboField c;
        c.setTextBinding(Binding<QString>::to(&value));
        c.setCompactChrome(true);
        c.resize(160, 26);
        QCOMPARE(c.height(), 26);
        save(&c, QStringLiteral("combofield-compact"));
        const QImage img = c.grab().toImage();
        const QColor background = img.pixelColor(80, 3);
        const QColor edge = img.pixelColor(80, 0);
        const QColor border = Theme::border();
        const auto mix = [&](int bg, int fg) { return (bg * 22 + fg * 78) / 100; };
        QVERIFY2(near(edge, QColor(mix(background.red(), border.red()), mix(background.green(), border.green()),
                                   mix(background.blue(), border.blue())), 6),
                 qPrintable(edge.name()));
        // Rounded: the very corner is not the border colour.
        QVERIFY(!near(img.pixelColor(0, 0), edge, 6) || img.pixelColor(0, 0).alpha() < 200);
        const Ink shown = inkOf(img.copy(4, 4, 152, 18));
        QVERIFY(shown.found());
        QVERIFY2(near(shown.darkest, Theme::ink(), 40), qPrintable(shown.darkest.name()));

        QString empty;
        ComboField d;
        d.setTextBinding(Binding<QString>::to(&empty));
        d.setPlaceholder(QStringLiteral("焦段"));
        d.setPlaceholderFont(Theme::font(13, QFont::Medium));
        d.setCompactChrome(true);
        d.resize(160, 26);
        d.show();
        save(&d, QStringLiteral("combofield-placeholder"));
        // Drawn by a label of its own in the placeholder font, muted (the
        // field's caret may blink beside it in ink).
        QLabel *label = nullptr;
        for (QLabel *l : d.findChildren<QLabel *>())
            if (l->text() == QStringLiteral("焦段"))
                label = l;
        QVERIFY(label && label->isVisible());
        QCOMPARE(label->font().pixelSize(), 13);
        const QImage hintImage = label->grab().toImage();
        int mutedPixels = 0;
        for (int y = 0; y < hintImage.height(); ++y)
            for (int x = 0; x < hintImage.width(); ++x)
                mutedPixels += hintImage.pixelColor(x, y).alpha() == 255 && near(hintImage.pixelColor(x, y), Theme::muted(), 24);
        QVERIFY2(mutedPixels >= 10, qPrintable(QString::number(mutedPixels) + QStringLiteral(" muted pixels; darkest ")
                                               + inkOf(hintImage).darkest.name()));
        QVERIFY(!near(inkOf(hintImage).darkest, Theme::ink(), 24));
        d.hide();
    }
};

QTEST_MAIN(TestTextInputs)
#include "tst_textinputs.moc"
