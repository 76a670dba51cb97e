/*
 * Carries table text from an edit or a file through a delayed background parse to rows handed to a
 * callback. Each parse request gets a new generation number, and a timer or a parse result changes
 * the state only while its number is still the current one. The parsed table and its column fields
 * feed mapped(), a cache that the counts, the preview, the problems and the import all read. Code
 * that changes the table or the fields must therefore reset m_mapped before it signals a change.
 */
#include "export/ImportSheetController.h"

#include "foundation/Detached.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <variant>

#include <qcoro/qcorotask.h>

using foundation::L;
using foundation::Lf;
using foundation::Ln;

namespace exporting {

ImportSheetController::ImportSheetController(OnImport onImport, QObject *parent)
    : QObject(parent), m_onImport(std::move(onImport))
{
}

// Header and rows have nine cells each. The empty ones keep their commas (",," in the first row,
// the trailing one in the second), or later cells would slip under the wrong header.
QString ImportSheetController::templateText()
{
    return QStringLiteral("镜号,画面内容,台词,景别,运镜,拍摄场景,场景时段,时长,备注\n"
                          "01,清晨阳光落在桌面上,,特写,固定,咖啡店,日景,3,保留环境声\n"
                          "02,主角推门进店,早上好,中景,跟,咖啡店,日景,4,");
}

void ImportSheetController::setChanged()
{
    Q_EMIT changed();
}

void ImportSheetController::setSource(const QString &text)
{
    if (text == m_source)
        return;
    m_source = text;
    // Edited text no longer belongs to a file; loadFile() sets the name again after its own call.
    m_sourceName.clear();
    setChanged();
    scheduleParse();
}

void ImportSheetController::scheduleParse()
{
    // Makes every earlier timer and running parse stale. With edits at 0 ms and 150 ms, the timer
    // due at 200 ms holds the older number and stops, and the one due at 350 ms parses.
    const quint64 generation = ++m_generation;
    m_pending = true;
    QTimer::singleShot(parseDelayMilliseconds, this, [this, generation] {
        if (generation != m_generation)
            return; // the text changed again: that change parses
        const QString text = m_source;
        // Blank text needs no worker: the table is dropped at once, and no import error is raised
        // for it.
        if (foundation::text::isBlank(text)) {
            m_pending = false;
            m_table.reset();
            m_fields.clear();
            if (m_fileErrorGeneration != generation)
                clearError();
            m_mapped.reset();
            setChanged();
            Q_EMIT parsed();
            return;
        }
        // The lambda captures nothing and takes its values as parameters, which are copied into
        // the coroutine's frame. Captures would live in the temporary lambda and be gone once the
        // coroutine resumes after the wait.
        [](QPointer<ImportSheetController> self, quint64 generation, QString text) -> QCoro::Task<> {
            using Result = std::variant<Table, StoryboardTableImport::ImportError>;
            const auto job = [text]() -> Result {
                try {
                    return StoryboardTableImport::parse(text);
                } catch (const StoryboardTableImport::ImportError &e) {
                    return e;
                }
            };
            Result result = co_await foundation::runDetached(job, foundation::TaskPriority::UserInitiated);
            // The controller may be destroyed during the wait, so this test must come before any
            // use of self.
            if (!self)
                co_return;
            // m_pending stays as it is, since the newer request set it and ends it itself.
            if (generation != self->m_generation) {
                Q_EMIT self->parsed();
                co_return; // a newer text is on its way
            }
            self->m_pending = false;
            self->m_mapped.reset();
            // A file refused while this text waited for its parse: the
            // user's last word is that file's message, and it stays.
            const bool fileRefused = self->m_fileErrorGeneration == generation;
            if (auto *table = std::get_if<Table>(&result)) {
                // Reads the headers before the next line moves the table out of the result.
                self->m_fields = StoryboardTableImport::guessFields(table->headers);
                self->m_table = std::move(*table);
                if (!fileRefused)
                    self->clearError();
                // canImport() compares this with the current text, so it must be exactly the text
                // that was parsed.
                self->m_parsedSource = text;
            } else {
                self->m_table.reset();
                self->m_fields.clear();
                if (!fileRefused)
                    self->setError(std::get<StoryboardTableImport::ImportError>(result));
            }
            self->setChanged();
            Q_EMIT self->parsed();
        }(this, generation, text);
    });
}

// Remaps without a new parse: dropping the cache is enough, as the next mapped() call applies the
// new field to the same table.
void ImportSheetController::setField(int column, Field field)
{
    if (column < 0 || column >= m_fields.size() || m_fields.at(column) == field)
        return;
    m_fields[column] = field;
    m_mapped.reset();
    setChanged();
}

// Computed on first use. The reference points into the cache, so it must not be held across
// setField(), retranslate() or the end of a parse.
const ImportSheetController::Mapped &ImportSheetController::mapped() const
{
    if (!m_mapped)
        m_mapped = m_table ? StoryboardTableImport::mapRows(*m_table, m_fields) : Mapped{};
    return *m_mapped;
}

int ImportSheetController::rowCount() const
{
    return m_table ? int(mapped().rows.size()) : 0;
}

QStringList ImportSheetController::shownProblems() const
{
    return m_table ? mapped().problems.mid(0, maxShownProblems) : QStringList();
}

QList<ImportSheetController::Row> ImportSheetController::previewRows() const
{
    return m_table ? mapped().rows.mid(0, maxPreviewRows) : QList<Row>();
}

// Columns count from 0 but titles from 1: an empty header at column 2 is shown as number 3.
QString ImportSheetController::columnTitle(int column) const
{
    if (!m_table || column < 0 || column >= m_table->headers.size())
        return {};
    const QString &title = m_table->headers.at(column);
    return title.isEmpty() ? Lf("第 %lld 列", qint64(column + 1)) : title;
}

QString ImportSheetController::importTitle() const
{
    return Ln("使用 %lld 个镜头", qint64(rowCount()));
}

QString ImportSheetController::previewTitle() const
{
    return Ln("%lld 个镜头 · 预览前 5 个", qint64(rowCount()));
}

// m_pending is tested as well as the text. After A is parsed, changing to B and back to A makes
// the two texts equal again while a parse is still due. One problem in any row blocks the whole
// import.
bool ImportSheetController::canImport() const
{
    if (!m_table || m_error || m_parsedSource != m_source || m_pending)
        return false;
    const Mapped &m = mapped();
    return !m.rows.isEmpty() && m.problems.isEmpty();
}

bool ImportSheetController::importRows()
{
    if (!canImport())
        return false;
    // A copy, because the callback may change this controller and so reset the cache the rows live
    // in.
    const QList<Row> rows = mapped().rows;
    if (m_onImport)
        m_onImport(rows, m_sourceName);
    Q_EMIT closeRequested();
    return true;
}

void ImportSheetController::loadFile(const QString &path)
{
    const QFileInfo info(path);
    // Passing a key lets retranslate() word the message again; system messages go without one.
    auto fail = [this](const QString &message, const char *key = nullptr) { setFileError(message, key); };
    if (info.exists() && info.isFile() && info.size() > StoryboardTableImport::maxFileBytes)
        return fail(L("每次请选择不超过 2 MB 的文件。"), "每次请选择不超过 2 MB 的文件。");
    if (!info.isFile())
        return fail(L("无法读取所选文件。"), "无法读取所选文件。");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // Read one byte past the limit: a file that grew meanwhile is still refused.
    const QByteArray data = file.read(StoryboardTableImport::maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    QString text;
    try {
        text = StoryboardTableImport::textFromFileData(data);
    } catch (const StoryboardTableImport::ImportError &e) {
        return fail(e.message(), e.key());
    }
    if (text == m_source) {
        // The same text again (a file picked twice, or after a file that
        // could not be read): its own outcome shows, not the message of
        // another pick. A table already read from it stands, with the
        // columns as the user set them; otherwise the text is parsed anew.
        m_sourceName = info.completeBaseName();
        if (m_table && m_parsedSource == m_source) {
            clearError();
            setChanged();
        } else {
            scheduleParse();
        }
        return;
    }
    // The old error goes before the new text comes in. setSource() also starts a new generation,
    // so an earlier file refusal no longer shields its message from the coming parse.
    clearError();
    setChanged();
    setSource(text);
    // Must follow setSource(), which clears the name.
    m_sourceName = info.completeBaseName();
}

// Any error set here makes canImport() false. The key is stored as a bare pointer, so it has to
// outlive the error, as a string literal does.
void ImportSheetController::setFileError(const QString &message, const char *key)
{
    m_error = message;
    m_errorKey = key;
    // With a parse still due, marks its generation so that its result, good or bad, leaves this
    // message in place. A later edit gets another number and clears or replaces the message as
    // usual.
    if (m_pending)
        m_fileErrorGeneration = m_generation;
    setChanged();
}

// Sends no signal; the caller does so once the rest of its state is set.
void ImportSheetController::setError(const StoryboardTableImport::ImportError &error)
{
    m_error = error.message();
    m_errorKey = error.key();
}

void ImportSheetController::clearError()
{
    m_error.reset();
    m_errorKey = nullptr;
}

void ImportSheetController::retranslate()
{
    // The problems, the counts and a fixed message are worded again; a
    // message of the system (a file that could not be read) stays as it came.
    m_mapped.reset();
    if (m_error && m_errorKey)
        m_error = L(m_errorKey);
    setChanged();
}

void ImportSheetController::copyTemplate()
{
    // A function given through setCopyText() replaces the system clipboard entirely.
    if (m_copyText) {
        m_copyText(templateText());
        return;
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(templateText());
    }
}

} // namespace exporting

#include "moc_ImportSheetController.cpp"
