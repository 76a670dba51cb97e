#pragma once

// Storyboard tables brought into a new project: a range pasted from a
// spreadsheet (tab-separated) or a CSV/TSV text becomes a table of trimmed
// text cells (parse), each column title is matched to a shot field
// (guessFields), the rows are checked against that mapping and numbered
// (mapRows), and each accepted row becomes the editable form of a new shot
// (shotInput). A chosen file's bytes become text first (textFromFileData).
//
//   const Table t = StoryboardTableImport::parse(text);          // throws ImportError
//   const Mapped m = StoryboardTableImport::mapRows(t, StoryboardTableImport::guessFields(t.headers));
//   if (m.problems.isEmpty()) for (const Row &r : m.rows) shots << StoryboardTableImport::shotInput(r);
//
// Parsing walks the text by user-perceived characters (grapheme clusters):
// a quote followed by a combining mark is not a quote, and the cell limit
// counts characters as a reader sees them. Every limit and every malformed
// input ends the parse with one message, already in the user's language;
// no partial table is ever returned.
//
// All functions are pure (apart from the text lookup) and may run on any
// thread.

#include "model/ShotInput.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

namespace exporting {

class StoryboardTableImport
{
public:
    // Limits of one import.
    static constexpr qsizetype maxTextBytes = 2000000;   // UTF-8 bytes of the text
    static constexpr qsizetype maxFileBytes = 2000000;   // bytes of a chosen file
    static constexpr qsizetype maxCellCharacters = 10000;
    static constexpr int maxColumns = 64;
    static constexpr int maxRecords = 1001;              // the title row and 1,000 shots
    static constexpr int maxNumberCharacters = 64;

    struct Table
    {
        QStringList headers;
        QList<QStringList> rows; // never longer than headers
        // The line of each row in the parsed text: its record's place among
        // all records, blank ones included (a quoted line break stays within
        // its record), as a spreadsheet numbers its rows. Empty for a table
        // made otherwise, whose rows are lines 2, 3, ...
        QList<qint64> rowLines;
        bool operator==(const Table &) const = default;
    };

    class ImportError : public std::exception
    {
    public:
        explicit ImportError(QString message, const char *key = nullptr)
            : m_message(std::move(message)), m_utf8(m_message.toUtf8()), m_key(key)
        {
        }
        const QString &message() const { return m_message; }
        // The text key the message was looked up with (null: none), so that
        // a screen can word it again in another language.
        const char *key() const { return m_key; }
        QString localizedDescription() const { return m_message; }
        const char *what() const noexcept override { return m_utf8.constData(); }

    private:
        QString m_message;
        QByteArray m_utf8;
        const char *m_key = nullptr;
    };

    // The meaning of a column, in declaration order; the raw value is its
    // title (and the text key it is shown with).
    enum class Field { ignore, number, content, dialogue, size, movement, focal, scene, time, duration, note, tags };
    static const QList<Field> &allFields();
    static QString rawValue(Field field);
    // Exactly the twelve titles; anything else gives none.
    static std::optional<Field> fieldFromRawValue(const QString &raw);
    static const QStringList &synonyms(Field field);
    // The title in the interface language.
    static QString title(Field field);

    struct Row
    {
        // One entry per mapped column (empty where the row had no cell), and
        // always a non-empty number.
        QHash<Field, QString> values;
        bool operator==(const Row &) const = default;
        QString value(Field f) const { return values.value(f); }
    };

    struct Mapped
    {
        QList<Row> rows;
        QStringList problems; // in the user's language, in the order found
        bool operator==(const Mapped &) const = default;
    };

    // CSV or TSV text (the delimiter is a tab when the title row holds one
    // outside quotes, else a comma) into a table; throws ImportError.
    static Table parse(const QString &text);
    // The text of a chosen file: UTF-16 when it begins with a byte-order
    // mark, else UTF-8; throws ImportError (too large, not readable text).
    static QString textFromFileData(const QByteArray &data);

    // Lower case, letters and digits only ("Shot No." -> "shotno").
    static QString normalizedHeader(const QString &header);
    // The field whose title or synonym (as written, or as the application
    // shows it in Simplified Chinese, Traditional Chinese or English)
    // equals the header; ignore when none.
    static Field fieldForHeader(const QString &header);
    static QList<Field> guessFields(const QStringList &headers);

    // Checks the mapping and every row; never throws.
    static Mapped mapRows(const Table &table, const QList<Field> &fields);

    // The editable form of a new shot from one row.
    static model::ShotInput shotInput(const Row &row);
};

inline size_t qHash(StoryboardTableImport::Field f, size_t seed = 0) noexcept
{
    return ::qHash(int(f), seed);
}

} // namespace exporting
