#pragma once

// The state and rules of the storyboard import sheet ("导入分镜表"): the
// table text (typed, pasted or read from a chosen file), its parse 0.2 s
// after the last change on a worker thread, the guessed mapping that the
// user may correct, the problems and the preview, and the import.
//
// A parse whose text changed meanwhile is dropped, so a slow parse of an old
// text never overwrites a newer one. Import is possible only for the text on
// screen: a table parsed from exactly the current text, with at least one
// row and no problem. A chosen file over 2 MB, unreadable or not text is
// refused with its message and leaves the text as it was.

#include "export/StoryboardTableImport.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace exporting {

class ImportSheetController : public QObject
{
    Q_OBJECT
public:
    using Table = StoryboardTableImport::Table;
    using Field = StoryboardTableImport::Field;
    using Row = StoryboardTableImport::Row;
    using Mapped = StoryboardTableImport::Mapped;

    static constexpr int parseDelayMilliseconds = 200;
    static constexpr int maxShownProblems = 8;
    static constexpr int maxPreviewRows = 5;

    // onImport receives the accepted rows (never empty, never with a problem)
    // and the name of the file they came from (its base name; empty for a
    // pasted or edited table).
    using OnImport = std::function<void(const QList<Row> &, const QString &sourceName)>;
    explicit ImportSheetController(OnImport onImport = {}, QObject *parent = nullptr);

    // The three-line CSV template "复制模板" puts on the clipboard.
    static QString templateText();

    const QString &source() const { return m_source; }
    // The base name of the file the text was read from, while it is unchanged.
    const QString &sourceName() const { return m_sourceName; }
    void setSource(const QString &text);
    const std::optional<Table> &table() const { return m_table; }
    const QList<Field> &fields() const { return m_fields; }
    void setField(int column, Field field);
    const std::optional<QString> &error() const { return m_error; }
    const QString &parsedSource() const { return m_parsedSource; }
    // True while the text on screen has not been parsed yet.
    bool isWaiting() const { return m_parsedSource != m_source || m_pending; }

    // The rows and problems of the current table and mapping (cached).
    const Mapped &mapped() const;
    int rowCount() const;
    QStringList shownProblems() const;
    QList<Row> previewRows() const;
    // The title of a column as listed ("第 %lld 列" for an empty title).
    QString columnTitle(int column) const;
    // "使用 %lld 个镜头".
    QString importTitle() const;
    // "%lld 个镜头 · 预览前 5 个".
    QString previewTitle() const;

    bool canImport() const;
    // Hands the rows over and asks to close; nothing when import is not possible.
    bool importRows();
    // The chosen file: refused over 2 MB, when not a regular file or not
    // readable as text (the message shows, the text stays).
    void loadFile(const QString &path);
    // A failure of the file dialog itself (key: the text key of a fixed
    // message, so that it follows the language).
    void setFileError(const QString &message, const char *key = nullptr);
    // The language changed: problems, counts and fixed messages are worded
    // again.
    void retranslate();
    void copyTemplate();
    void setCopyText(std::function<void(const QString &)> copy) { m_copyText = std::move(copy); }

Q_SIGNALS:
    void changed();
    void closeRequested();
    // A parse ended (applied or dropped).
    void parsed();

private:
    void scheduleParse();
    void setChanged();
    void setError(const StoryboardTableImport::ImportError &error);
    void clearError();

    OnImport m_onImport;
    QString m_sourceName;
    std::function<void(const QString &)> m_copyText;
    QString m_source;
    std::optional<Table> m_table;
    QList<Field> m_fields;
    std::optional<QString> m_error;
    const char *m_errorKey = nullptr; // the text key of m_error, when fixed
    QString m_parsedSource;
    quint64 m_generation = 0;
    // The text whose parse was due when a picked file was refused: its
    // parse leaves the file's message standing.
    std::optional<quint64> m_fileErrorGeneration;
    bool m_pending = false;
    mutable std::optional<Mapped> m_mapped;
};

} // namespace exporting
