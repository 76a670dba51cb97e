/*
 * Shows the form in which a storyboard table is pasted or loaded from a file, its columns are
 * matched to shot fields, and the resulting shots are previewed and imported. Edits, picks and
 * buttons go to m_controller, whose changed() signal runs refresh(), which copies the controller's
 * state back into the widgets. Three remembered values keep that loop from redoing work:
 * m_shownSource for the text, m_mappingKey for the column rows and m_previewKey for the preview.
 */
#include "export/widgets/ImportSheet.h"
#include "ui/controls/FileDialogFolder.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "ui/controls/ClearScrollArea.h"
#include "ui/controls/SettingsControls.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using foundation::Lf;
using foundation::Ln;

namespace exporting {

namespace {

// One chooser for the whole process, created empty on first use; while it is empty, chooseFile()
// opens its own dialog.
ImportSheet::FileChooser &fileChooser()
{
    static ImportSheet::FileChooser chooser;
    return chooser;
}

// Plain text keeps markup in a pasted cell from being interpreted. A maxLines of 0 leaves the
// height free; otherwise taller text is cut off.
QLabel *importLabel(const QString &text, qreal size, const ColorPair &colour, int maxLines = 0)
{
    auto *l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    styleLabel(l, Theme::font(size), colour);
    if (maxLines > 0) {
        // The metrics are taken after styleLabel() has set the font. For example, 3 lines at a
        // line spacing of 17 give a limit of 3 * 17 + 2 = 53.
        const QFontMetrics fm(l->font());
        l->setMaximumHeight(fm.lineSpacing() * maxLines + 2);
    }
    l->setText(text);
    return l;
}

// The text field's frame: a rounded card with a 1-pt border.
class EditorFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-unit inset keeps the 1-wide border inside the widget: at a width of 100 the
        // path runs from 0.5 to 99.5, so its stroke covers 0 to 100.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, Theme::card());
        p.setPen(QPen(Theme::border(), 1));
        p.drawPath(path);
    }
};

// Empties a layout that holds widgets directly; the widgets of a nested layout would be left
// alive. takeAt() gives up ownership of the item, so it is deleted here, while the widget goes
// through deleteLater() because a rebuild may be running inside a signal from that very widget,
// such as a picker.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

} // namespace

void ImportSheet::setFileChooser(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

// The refresh() connection is made near the end, when the widgets it touches exist. The lambdas
// use the controller without a null check, so it must live as long as the sheet does; it gets the
// sheet as its parent.
ImportSheet::ImportSheet(ImportSheetController::OnImport onImport, QWidget *parent)
    : QWidget(parent), m_controller(new ImportSheetController(std::move(onImport), this))
{
    setFixedSize(620, 720);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_header = new SheetHeader(L("导入分镜表"), QString(), [this] { SheetPresenter::dismissSheetOf(this); }, nullptr, this);
    v->addWidget(m_header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The sheet's card shows through the scroll area.
    ui::clearScrollBackground(scroll);
    auto *body = new QWidget;
    auto *b = new QVBoxLayout(body);
    b->setContentsMargins(20, 20, 20, 20);
    b->setSpacing(16);
    scroll->setWidget(body);
    // Thin bars over the content's edge while it scrolls, as in the other
    // sheets, rather than the system's bar with its arrow buttons beside it.
    ui::OverlayScrollers::apply(scroll);
    v->addWidget(scroll, 1);

    m_hint = importLabel(QString(), 12.5, Palette::muted);
    b->addWidget(m_hint);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_chooseButton = new SettingsButton(L("选择 CSV 文件"), QStringLiteral("doc"), [this] { chooseFile(); });
    buttons->addWidget(m_chooseButton);
    buttons->addStretch(1);
    m_templateButton = new SettingsButton(L("复制模板"), QStringLiteral("doc.on.doc"), [this] { m_controller->copyTemplate(); });
    buttons->addWidget(m_templateButton);
    b->addLayout(buttons);

    auto *frame = new EditorFrame(body);
    frame->setFixedHeight(150);
    auto *fl = new QVBoxLayout(frame);
    fl->setContentsMargins(8, 8, 8, 8);
    m_editor = new QPlainTextEdit(frame);
    m_editor->setFrameShape(QFrame::NoFrame);
    // Both the field and its viewport stop filling their background, so the card painted by
    // EditorFrame stays visible behind the text.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    m_editor->setFont(mono);
    m_editor->setAccessibleName(L("粘贴分镜表，包含标题行"));
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    fl->addWidget(m_editor);
    b->addWidget(frame);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // Recorded before setSource(), so that a refresh() set off by it finds both texts equal
        // and leaves the field and its cursor alone.
        m_shownSource = m_editor->toPlainText();
        m_controller->setSource(m_shownSource);
    });

    m_error = importLabel(QString(), 12, Palette::danger);
    b->addWidget(m_error);

    m_mapping = new QWidget(body);
    {
        auto *m = new QVBoxLayout(m_mapping);
        m->setContentsMargins(0, 0, 0, 0);
        m->setSpacing(0);
        m_mappingGroup = new SettingsGroup(L("识别字段"), m_mapping);
        SettingsGroup *group = m_mappingGroup;
        m_mappingNote = importLabel(QString(), 12, Palette::muted);
        m_mappingNote->setContentsMargins(0, 0, 0, 2);
        group->addRow(m_mappingNote);
        auto *rows = new QWidget(group);
        m_mappingRows = new QVBoxLayout(rows);
        m_mappingRows->setContentsMargins(0, 0, 0, 0);
        m_mappingRows->setSpacing(0);
        group->addRow(rows);
        m->addWidget(group);
    }
    b->addWidget(m_mapping);

    m_preview = new QWidget(body);
    m_previewRows = new QVBoxLayout(m_preview);
    m_previewRows->setContentsMargins(0, 0, 0, 0);
    m_previewRows->setSpacing(0);
    b->addWidget(m_preview);
    b->addStretch(1);

    auto *footer = new SheetFooter(this);
    m_cancel = new DialogSecondaryButton(L("取消"));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { SheetPresenter::dismissSheetOf(this); });
    footer->addWidget(m_cancel);
    m_import = new DialogPrimaryButton(Ln("使用 %lld 个镜头", qint64(0)));
    connect(m_import, &QAbstractButton::clicked, this, [this] { m_controller->importRows(); });
    footer->addWidget(m_import);
    v->addWidget(footer);
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // In the text field Return starts a new line, as typing expects.
            if (m_editor->hasFocus()) {
                m_editor->insertPlainText(QStringLiteral("\n"));
                return;
            }
            m_controller->importRows();
        });
    }

    connect(m_controller, &ImportSheetController::changed, this, &ImportSheet::refresh);
    connect(m_controller, &ImportSheetController::closeRequested, this, [this] { SheetPresenter::dismissSheetOf(this); });
    // The fixed texts in the interface language, again whenever it changes
    // while the sheet is shown; then everything computed.
    followLanguage(this, [this] { retranslate(); });
}

// Spoiling the two keys has to come before the controller call at the end: a language switch
// leaves the table's headers as they are, so with the old key the refresh would keep the column
// rows and their old titles.
void ImportSheet::retranslate()
{
    m_header->titleLabel()->setText(L("导入分镜表"));
    m_hint->setText(L("从 Excel / Numbers 复制表格（含标题行），或选择 CSV UTF-8 文件。最多 1000 个镜头；参考图可在导入后添加。"));
    m_chooseButton->setText(L("选择 CSV 文件"));
    m_chooseButton->updateGeometry();
    m_templateButton->setText(L("复制模板"));
    m_templateButton->updateGeometry();
    m_editor->setAccessibleName(L("粘贴分镜表，包含标题行"));
    m_mappingGroup->setTitle(L("识别字段"));
    m_mappingNote->setText(L("检查每一列的用途；不需要的列选择忽略。"));
    m_cancel->setLabel(L("取消"), Theme::font(14), Palette::secondary);
    // The column rows (field names, "第 %lld 列") and the preview are built again.
    m_mappingKey = QStringLiteral("\x1Dretranslated");
    m_previewKey = QStringLiteral("\x1Dretranslated");
    m_controller->retranslate(); // refreshes through changed()
}

void ImportSheet::chooseFile()
{
    // The answer may come after the sheet is gone, because the dialog belongs to the window and an
    // installed chooser may answer later; the QPointer then makes the call do nothing. An empty
    // path is dropped too.
    auto chosen = [self = QPointer<ImportSheet>(this)](const QString &path) {
        if (self && !path.isEmpty())
            self->m_controller->loadFile(path);
    };
    if (const FileChooser &chooser = fileChooser()) {
        chooser(this, chosen);
        return;
    }
    auto *dialog = new QFileDialog(window(), QString(), QString(), L("表格文件 (*.csv *.tsv *.txt)"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    ui::openInRememberedFolder(dialog);
    connect(dialog, &QFileDialog::fileSelected, this, chosen);
    dialog->open();
}

void ImportSheet::refresh()
{
    ImportSheetController *c = m_controller;
    // Only a text that did not come from the field goes into it (a chosen
    // file). The field's own text may differ from it (it turns CR LF and
    // no-break spaces into plain line feeds and spaces): comparing with
    // the field would set the text again, cursor and scrolling reset, at
    // every change of the sheet.
    if (c->source() != m_shownSource) {
        // With signals on, setPlainText() would report a text change and send the field's
        // converted text back to the controller as a new source, in the middle of this refresh.
        const QSignalBlocker block(m_editor);
        m_editor->setPlainText(c->source());
        // The controller's text is kept rather than the field's, so the comparison above holds
        // next time even if the field converted it.
        m_shownSource = c->source();
    }
    m_error->setVisible(bool(c->error()));
    m_error->setText(c->error().value_or(QString()));
    m_mapping->setVisible(bool(c->table()));
    m_preview->setVisible(bool(c->table()));
    rebuildMapping();
    rebuildPreview();
    m_import->setText(c->importTitle());
    m_import->setEnabled(c->canImport());
    m_import->updateGeometry();
}

// Recreates the column rows only when the key differs and otherwise rebinds the pickers in place,
// so that a picker is not replaced while its own change is being handled.
void ImportSheet::rebuildMapping()
{
    ImportSheetController *c = m_controller;
    QString key;
    // The separator keeps titles apart, so that columns ab, c and a, bc give different keys. The
    // table's address is part of the key too; with no table the key stays empty.
    if (c->table())
        key = c->table()->headers.join(QChar(0x1F)) + QChar(0x1E) + QString::number(quintptr(&*c->table()));
    // The index is checked at each read because a picker waiting for deletion can outlast its
    // column; it then reads 0, which is Field::ignore. Fields travel as their int value, the same
    // one the options below carry.
    auto binding = [c](int i) {
        return Binding<QVariant>{[c, i] { return i < c->fields().size() ? QVariant(int(c->fields().at(i))) : QVariant(0); },
                                 [c, i](const QVariant &v) { c->setField(i, StoryboardTableImport::Field(v.toInt())); }};
    };
    if (key == m_mappingKey) {
        // Same titles: the rows stay, but a new parse put the guesses back
        // (or a pick changed one); each picker shows its field again.
        for (qsizetype i = 0; i < m_pickers.size(); ++i)
            if (m_pickers.at(i))
                m_pickers.at(i)->setSelectionBinding(binding(int(i)));
        return;
    }
    m_mappingKey = key;
    // The lists are emptied before the widgets go, so that columnRowTitle() and pickerTitle() no
    // longer reach rows that await deletion.
    m_pickers.clear();
    m_columnRows.clear();
    clearLayout(m_mappingRows);
    if (!c->table())
        return;
    QList<SettingsOption> options;
    for (StoryboardTableImport::Field f : StoryboardTableImport::allFields())
        options.append({int(f), StoryboardTableImport::title(f)});
    const int count = int(c->table()->headers.size());
    for (int i = 0; i < count; ++i) {
        auto *picker = new SettingsPicker(options, binding(i), 120);
        m_pickers.append(picker);
        auto *row = new SettingsRow(c->columnTitle(i), picker, {}, i + 1 == count);
        m_columnRows.append(row);
        m_mappingRows->addWidget(row);
    }
}

// Columns count from 0. An index out of range or a row that no longer exists gives an empty
// string.
QString ImportSheet::columnRowTitle(int column) const
{
    return column >= 0 && column < m_columnRows.size() && m_columnRows.at(column) ? m_columnRows.at(column)->title()
                                                                                  : QString();
}

QString ImportSheet::pickerTitle(int column) const
{
    return column >= 0 && column < m_pickers.size() && m_pickers.at(column) ? m_pickers.at(column)->selectedTitle()
                                                                            : QString();
}

void ImportSheet::rebuildPreview()
{
    ImportSheetController *c = m_controller;
    QString key;
    if (c->table()) {
        // The key holds what the preview draws: the title, the problems and three fields per row.
        // A change to another field, such as the focal length, keeps the widgets unless it alters
        // the title or a shown problem.
        key = c->previewTitle() + c->shownProblems().join(u'\n');
        for (const auto &row : c->previewRows())
            key += row.value(StoryboardTableImport::Field::number) + u'\x1F' + row.value(StoryboardTableImport::Field::content) +
                   u'\x1F' + row.value(StoryboardTableImport::Field::dialogue);
    }
    if (key == m_previewKey)
        return;
    m_previewKey = key;
    clearLayout(m_previewRows);
    if (!c->table())
        return;
    for (const QString &problem : c->shownProblems())
        m_previewRows->addWidget(importLabel(problem, 12, Palette::danger));
    auto *group = new SettingsGroup(c->previewTitle());
    const QList<StoryboardTableImport::Row> rows = c->previewRows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto *item = new QWidget;
        auto *col = new QVBoxLayout(item);
        col->setContentsMargins(0, 9, 0, 9);
        col->setSpacing(3);
        col->addWidget(importLabel(rows.at(i).value(StoryboardTableImport::Field::number) + QStringLiteral("  ") +
                                       rows.at(i).value(StoryboardTableImport::Field::content),
                                   13, Palette::ink, 3));
        const QString dialogue = rows.at(i).value(StoryboardTableImport::Field::dialogue);
        if (!dialogue.isEmpty())
            col->addWidget(importLabel(dialogue, 12, Palette::muted, 2));
        // A divider goes between rows and not after the last, so 3 rows get 2. Row and line are
        // wrapped in one widget so that they enter the group as a single row.
        if (i + 1 < rows.size()) {
            auto *line = new QWidget;
            line->setFixedHeight(1);
            line->setAutoFillBackground(true);
            QPalette pal = line->palette();
            pal.setColor(QPalette::Window, Theme::divider());
            line->setPalette(pal);
            auto *wrap = new QWidget;
            auto *w = new QVBoxLayout(wrap);
            w->setContentsMargins(0, 0, 0, 0);
            w->setSpacing(0);
            w->addWidget(item);
            w->addWidget(line);
            group->addRow(wrap);
        } else {
            group->addRow(item);
        }
    }
    m_previewRows->addWidget(group);
}

void ImportSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

} // namespace exporting

#include "moc_ImportSheet.cpp"
