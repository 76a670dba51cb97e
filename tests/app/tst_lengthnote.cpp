// The note that a paste went past a text's length limit, in the
// application's main window (KORVANA_TEST_NEEDS_BACKEND): pasted into the
// project sheet's name and client fields, and into the shot table's content
// cell, whose editor grows over the rows below, the note shows beside what
// was pasted into and hides nothing the user reads there: no label, field
// or button of the sheet, no line of the grown editor, neither the table's
// header nor the text of another cell.

#include "app/MainWindowHarness.h"
#include "support/InspectionImage.h"

#include "foundation/LanguagePreferences.h"
#include "model/TextLimits.h"
#include "projects/widgets/ProjectSheets.h"
#include "shots/table/ShotTableModel.h"
#include "shots/table/widgets/CellEditors.h"
#include "shots/table/widgets/NativeHeaderView.h"
#include "shots/table/widgets/NativeShotTable.h"
#include "shots/table/widgets/NativeShotTableView.h"
#include "ui/controls/LengthLimit.h"
#include "ui/controls/TextField.h"
#include "window/widgets/Overlays.h"
#include "workspace/AuthoringMode.h"
#include "workspace/widgets/ShotArea.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

using namespace apptest;
using foundation::AppLanguage;
using shots::table::NativeShotTable;

namespace {

// A widget's visible part in its window's coordinates.
QRect shownRect(const QWidget *w)
{
    const QRect seen = w->visibleRegion().boundingRect();
    return QRect(w->mapTo(w->window(), seen.topLeft()), seen.size());
}

// What of the window `note` covers that shows text: a label, a field or a
// button (other than `field`, what holds it and what it holds).
QStringList hiddenBy(const QLabel *note, const QWidget *field)
{
    QStringList out;
    const QRect area = shownRect(note);
    for (QWidget *w : note->window()->findChildren<QWidget *>()) {
        if (w == note || !w->isVisible() || w == field || w->isAncestorOf(field) || field->isAncestorOf(w))
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
        if (text.trimmed().isEmpty())
            continue;
        if (shownRect(w).intersects(area))
            out << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text.left(20));
    }
    return out;
}

void paste(QWidget *into, int length)
{
    QApplication::clipboard()->setText(QString(length, QChar(0x5F71)));
    QTest::keySequence(into, QKeySequence::Paste);
}

} // namespace

class TestLengthNote : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!prepareWindowTest())
            QSKIP("no backend fixture");
    }
    void cleanup() { foundation::LanguagePreferences::instance().setSelection(AppLanguage::Simplified); }

    // The project sheet's two text fields, one above the other, each under
    // its label, in each language.
    void projectSheetNoteHidesNoLabel_data()
    {
        QTest::addColumn<bool>("client");
        QTest::addColumn<int>("language");
        for (const auto &[lang, code] : {std::pair{AppLanguage::Simplified, "zh-Hans"},
                                         {AppLanguage::Traditional, "zh-Hant"}, {AppLanguage::English, "en"}}) {
            QTest::addRow("name, %s", code) << false << int(lang);
            QTest::addRow("client, %s", code) << true << int(lang);
        }
    }
    void projectSheetNoteHidesNoLabel()
    {
        QFETCH(bool, client);
        QFETCH(int, language);
        foundation::LanguagePreferences::instance().setSelection(AppLanguage(language));
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        h.controller()->setShowNewProject(true);
        projects::NewProjectSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = findShown<projects::NewProjectSheet>()));
        ui::TextField *field = client ? sheet->clientField() : sheet->nameField();
        h.window->activateWindow();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("Rain"));
        paste(field, model::textlimits::name);
        QLabel *note = nullptr;
        QTRY_VERIFY((note = ui::shownLengthLimitNotice(field)));
        testsupport::saveInspection(h.window->grab(), QStringLiteral("/length_note_sheet_%1_%2.png")
                                                          .arg(client ? QStringLiteral("client") : QStringLiteral("name"))
                                                          .arg(language));
        const QStringList hidden = hiddenBy(note, field);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral(", "))));
        // Beside the field: it touches the field's box or lies within a
        // line's height of it, inside the window.
        const QRect box = shownRect(field->parentWidget());
        const QRect at = shownRect(note);
        QVERIFY(h.window->rect().contains(at));
        QVERIFY2(at.intersects(box.adjusted(-24, -24, 24, 24)),
                 qPrintable(QStringLiteral("note %1,%2 %3x%4 far from the field")
                                .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
    }

    // The content cell of a row, its editor grown over the rows below (or
    // up to the top of the rows) by the long text pasted: the first row,
    // whose editor reaches from the header to the bottom of the rows, a row
    // in the middle, and the last row on screen of a table longer than its
    // view.
    void tableCellNoteHidesNothing_data()
    {
        QTest::addColumn<int>("shots");
        QTest::addColumn<int>("row"); // -1: the last row wholly on screen
        QTest::newRow("first row") << 3 << 0;
        QTest::newRow("middle row") << 3 << 1;
        QTest::newRow("last row on screen") << 24 << -1;
    }
    void tableCellNoteHidesNothing()
    {
        QFETCH(int, shots);
        QFETCH(int, row);
        MainWindowHarness h;
        QVERIFY(h.showWorkspace());
        QStringList contents;
        for (int i = 0; i < shots; ++i)
            contents << QStringLiteral("镜头内容 %1").arg(i + 1);
        model::Project *p = h.project(QStringLiteral("长夜"), contents);
        h.controller()->openProject(p);
        h.controller()->setMode(workspace::AuthoringMode::Table);
        NativeShotTable *table = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((table = h.root()->findChild<NativeShotTable *>()) && table->isVisible()
                                     && table->rows()->rowCount() == shots,
                                 20000);
        shots::table::NativeShotTableView *view = table->view();
        if (row < 0) {
            const double rowHeight = table->coordinator()->rowHeight();
            QVERIFY(rowHeight > 0);
            row = int(view->viewport()->height() / rowHeight) - 1;
            QVERIFY2(row > 1 && row < shots - 1, "the table is to be longer than its view");
        }
        h.window->activateWindow();
        table->coordinator()->editCellDeferred(row, QStringLiteral("content"));
        QTextEdit *editor = nullptr;
        QTRY_VERIFY((editor = view->editorHost() ? view->editorHost()->textEdit() : nullptr) && editor->hasFocus());
        editor->moveCursor(QTextCursor::End);
        paste(editor, model::textlimits::text + 50);
        QLabel *note = nullptr;
        QTRY_VERIFY((note = ui::shownLengthLimitNotice(editor)));
        QTRY_VERIFY(view->editorHost()->isExpanded());
        // Placed anew as the editor grows.
        QTRY_VERIFY(!shownRect(note).intersects(shownRect(editor->viewport())));
        testsupport::saveInspection(h.window->grab(), QStringLiteral("/length_note_table_%1.png").arg(row));
        const QRect at = shownRect(note);
        const auto where = [&at] {
            return QStringLiteral("note %1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
        };
        // The editor's text shows in its viewport, within the grown card.
        const QRect lines = shownRect(editor->viewport());
        QVERIFY(!lines.isEmpty());
        QVERIFY2(!at.intersects(lines), qPrintable(where() + QStringLiteral(" over the editor's lines")));
        // Over the rows, not the header with the column titles.
        const QRect header = shownRect(view->header());
        QVERIFY(!header.isEmpty());
        QVERIFY2(!at.intersects(header), qPrintable(where() + QStringLiteral(" over the header")));
        QVERIFY2(shownRect(view->viewport()).contains(at), qPrintable(where() + QStringLiteral(" outside the rows")));
        // Clear of every text the cells on screen show (each row shows its
        // number at least).
        const QList<QRect> texts = view->noteRoomTexts();
        const auto [first, last] = view->visibleRowRange();
        QVERIFY(texts.size() >= last - first + 1);
        for (const QRect &t : texts) {
            const QRect text(view->mapTo(h.window, t.topLeft()), t.size());
            QVERIFY2(!at.intersects(text), qPrintable(where() + QStringLiteral(" over a cell's text at %1,%2 %3x%4")
                                                                    .arg(text.x()).arg(text.y())
                                                                    .arg(text.width()).arg(text.height())));
        }
        const QStringList hidden = hiddenBy(note, editor);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestLengthNote)
#include "tst_lengthnote.moc"
