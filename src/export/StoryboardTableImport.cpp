#include "export/StoryboardTableImport.h"

#include "cloudsync/TagText.h"
#include "export/StoryboardCsv.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"

#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <vector>

using foundation::L;
using foundation::Lf;

namespace exporting {

namespace {

using Field = StoryboardTableImport::Field;

struct FieldInfo
{
    Field field;
    const char *title;
    QStringList synonyms;
};

const QList<FieldInfo> &fieldTable()
{
    static const QList<FieldInfo> table{
        {Field::ignore, "忽略", {}},
        {Field::number, "镜号", {"镜号", "镜头号", "shot", "shotnumber", "shotno", "编号", "編號", "鏡頭號"}},
        {Field::content, "画面内容", {"画面内容", "画面", "内容", "描述", "內容", "content", "description", "action"}},
        {Field::dialogue, "台词", {"台词", "对白", "旁白", "dialogue", "dialog", "voiceover"}},
        {Field::size, "景别", {"景别", "size", "shotsize"}},
        {Field::movement, "运镜", {"运镜", "镜头运动", "鏡頭運動", "movement"}},
        {Field::focal, "焦段", {"焦段", "焦距", "focallength", "lens"}},
        {Field::scene, "拍摄场景", {"场景", "拍摄场景", "shootingscene", "scene", "location"}},
        {Field::time, "场景时段", {"场景时段", "拍摄时间", "拍攝時間", "时段", "shootingtime", "timeofday"}},
        {Field::duration, "时长", {"时长", "时长(秒)", "时长（秒）", "秒数", "秒數", "duration", "durationsec"}},
        {Field::note, "备注", {"备注", "拍摄备注", "note", "notes", "备注/机位"}},
        {Field::tags, "标签", {"标签", "tag", "tags", "label", "labels"}},
    };
    return table;
}

[[noreturn]] void failWith(const char *key)
{
    throw StoryboardTableImport::ImportError(L(key), key);
}

// UTF-8 length of a text without converting it (a lone surrogate counts as
// the three bytes of its replacement).
qsizetype utf8Length(QStringView s)
{
    qsizetype n = 0;
    const qsizetype size = s.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x80) {
            n += 1;
        } else if (u < 0x800) {
            n += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(s[i + 1].unicode())) {
            n += 4;
            ++i;
        } else {
            n += 3;
        }
    }
    return n;
}

// True when every code point of the character is white space or a line break.
bool isBlankCharacter(QStringView g)
{
    if (g.isEmpty())
        return false;
    for (const char32_t c : g.toUcs4())
        if (!foundation::text::isWhitespaceOrNewline(c))
            return false;
    return true;
}

bool hasLineBreak(const QString &s)
{
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

// The walk of one text: cells, records and the quote states.
class TableWalk
{
public:
    explicit TableWalk(QChar delimiter) : m_delimiter(delimiter) {}

    void run(const QString &text, const std::vector<qsizetype> &bounds)
    {
        const qsizetype count = qsizetype(bounds.size()) - 1;
        const QChar *data = text.constData();
        // The character at index i when it is a single code unit, else NUL
        // (a quote, delimiter or line feed is never part of a longer one).
        auto single = [&](qsizetype i) -> char16_t {
            return bounds[i + 1] - bounds[i] == 1 ? data[bounds[i]].unicode() : u'\0';
        };
        for (qsizetype i = 0; i < count; ++i) {
            const QStringView g(data + bounds[i], bounds[i + 1] - bounds[i]);
            const char16_t c = single(i);
            if (m_inQuotes) {
                if (c == u'"') {
                    if (i + 1 < count && single(i + 1) == u'"') {
                        append(g);
                        ++i;
                    } else {
                        m_closedQuote = true;
                        m_openQuote = false;
                        m_inQuotes = false;
                    }
                } else {
                    append(g);
                }
                continue;
            }
            if (c != u'\0' && c == m_delimiter.unicode()) {
                finishCell();
            } else if (c == u'\n') {
                finishCell();
                finishRecord();
            } else if (c == u'"' && m_cell.isEmpty() && !m_closedQuote) {
                m_inQuotes = true;
                m_openQuote = true;
            } else if (c == u'"' && !m_closedQuote) {
                append(g);
            } else if (m_closedQuote) {
                if (!isBlankCharacter(g))
                    failWith("引号后的内容格式有误，请检查 CSV 文件。");
            } else {
                append(g);
            }
        }
        if (m_openQuote)
            failWith("有未闭合的双引号，请检查 CSV 文件。");
        finishCell();
        finishRecord();
    }

    QList<QStringList> takeRecords() { return std::move(m_records); }
    // The place of each kept record among all records, from 1.
    QList<qint64> takeLines() { return std::move(m_lines); }

private:
    void append(QStringView g)
    {
        m_cell.append(g);
        ++m_cellCharacters;
    }

    void finishCell()
    {
        if (m_cellCharacters > StoryboardTableImport::maxCellCharacters)
            failWith("单个单元格超过 10000 字，请精简后再导入。");
        // The one quote our export puts before a formula-like text comes off
        // again, before the white space after it is trimmed (a quote before
        // a tab or line breaks only must not stay behind alone); then the
        // cell is trimmed as any.
        qsizetype lead = 0;
        while (lead < m_cell.size() && foundation::text::isWhitespaceOrNewline(m_cell.at(lead).unicode()))
            ++lead;
        m_record.append(foundation::text::trimWhitespaceAndNewlines(formulaGuardRemoved(m_cell.mid(lead))));
        m_cell.clear();
        m_cellCharacters = 0;
        m_closedQuote = false;
        if (m_record.size() > StoryboardTableImport::maxColumns)
            failWith("表格最多支持 64 列。");
    }

    void finishRecord()
    {
        bool any = false;
        for (const QString &c : std::as_const(m_record))
            if (!c.isEmpty()) {
                any = true;
                break;
            }
        if (any) {
            m_records.append(std::move(m_record));
            m_lines.append(m_recordNumber);
        }
        ++m_recordNumber;
        m_record = QStringList();
        if (m_records.size() >= StoryboardTableImport::maxRecords + 1)
            failWith("每次最多导入 1000 个镜头，请分批导入。");
    }

    QChar m_delimiter;
    QString m_cell;
    qsizetype m_cellCharacters = 0;
    QStringList m_record;
    QList<QStringList> m_records;
    QList<qint64> m_lines;
    qint64 m_recordNumber = 1;
    bool m_inQuotes = false;
    bool m_closedQuote = false;
    bool m_openQuote = false;
};

} // namespace

// ---- fields -------------------------------------------------------------------

const QList<Field> &StoryboardTableImport::allFields()
{
    static const QList<Field> all = [] {
        QList<Field> out;
        for (const FieldInfo &i : fieldTable())
            out << i.field;
        return out;
    }();
    return all;
}

QString StoryboardTableImport::rawValue(Field field)
{
    return QString::fromUtf8(fieldTable().at(int(field)).title);
}

std::optional<Field> StoryboardTableImport::fieldFromRawValue(const QString &raw)
{
    for (const FieldInfo &i : fieldTable())
        if (raw == QString::fromUtf8(i.title))
            return i.field;
    return std::nullopt;
}

const QStringList &StoryboardTableImport::synonyms(Field field)
{
    return fieldTable().at(int(field)).synonyms;
}

QString StoryboardTableImport::title(Field field)
{
    return L(fieldTable().at(int(field)).title);
}

// ---- parsing --------------------------------------------------------------------

StoryboardTableImport::Table StoryboardTableImport::parse(const QString &input)
{
    if (utf8Length(input) > maxTextBytes)
        failWith("内容过多，请分批导入（每次最多 1000 个镜头）。");
    QString text = input;
    // A NUL can come along with a pasted range (a file holding one is
    // refused when it is read). It is nothing anyone wrote and the backend
    // cannot store a text holding one: a shot made of such a cell would
    // never leave this machine. It goes.
    if (text.contains(QChar(u'\0')))
        text.remove(QChar(u'\0'));
    if (text.contains(QChar(u'\r'))) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QChar(u'\r'), QChar(u'\n'));
    }
    qsizetype from = 0, to = text.size();
    while (from < to && text.at(from) == QChar(0xFEFF))
        ++from;
    while (to > from && text.at(to - 1) == QChar(0xFEFF))
        --to;
    if (from > 0 || to < text.size())
        text = text.mid(from, to - from);

    // The characters, once: the boundaries of every grapheme cluster.
    std::vector<qsizetype> bounds;
    bounds.reserve(size_t(text.size()) + 1);
    bounds.push_back(0);
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype position;
        while ((position = finder.toNextBoundary()) != -1)
            if (position > bounds.back())
                bounds.push_back(position);
    }

    // The delimiter: a tab outside quotes in the title row, else a comma.
    // Blank lines before the title row (a range copied from an empty row
    // down, a line feed typed first) are no title row: the walk goes on
    // past them.
    QChar delimiter = u',';
    {
        bool inQuotes = false;
        bool lineHasText = false;
        for (size_t i = 0; i + 1 < bounds.size(); ++i) {
            const QStringView g(text.constData() + bounds[i], bounds[i + 1] - bounds[i]);
            if (!isBlankCharacter(g))
                lineHasText = true;
            if (g.size() != 1)
                continue;
            const QChar c = g.front();
            if (c == u'"') {
                inQuotes = !inQuotes;
            } else if (!inQuotes && c == u'\t') {
                delimiter = u'\t';
                break;
            } else if (!inQuotes && c == u'\n') {
                if (lineHasText)
                    break;
            }
        }
    }

    TableWalk walk(delimiter);
    walk.run(text, bounds);
    QList<QStringList> records = walk.takeRecords();
    QList<qint64> lines = walk.takeLines();
    if (records.size() < 2)
        failWith("请包含第一行字段标题，以及至少一个镜头。");
    Table table;
    table.headers = records.takeFirst();
    lines.removeFirst();
    table.rowLines = std::move(lines);
    for (const QStringList &r : std::as_const(records))
        if (r.size() > table.headers.size())
            failWith("有行的列数超过标题行；含逗号或换行的 CSV 单元格需要用双引号包住。");
    table.rows = std::move(records);
    return table;
}

QString StoryboardTableImport::textFromFileData(const QByteArray &data)
{
    if (data.size() > maxFileBytes)
        failWith("文件过大，请分批导入（每次不超过 2 MB / 1000 个镜头）。");
    const auto b0 = uchar(data.size() > 0 ? data.at(0) : 0);
    const auto b1 = uchar(data.size() > 1 ? data.at(1) : 0);
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
        QStringDecoder utf16(b0 == 0xFF ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        QString text = utf16.decode(QByteArrayView(data).sliced(2));
        if (!utf16.hasError() && data.size() % 2 == 0 && !text.contains(QChar(u'\0')))
            return text;
    }
    // No text table holds a NUL: bytes with one are another format (UTF-16
    // without a byte-order mark reads as valid UTF-8 when it is plain
    // ASCII), and a shot holding one could never be stored by the backend.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8.decode(data);
    if (utf8.hasError() || data.contains('\0'))
        failWith("请将表格另存为 CSV UTF-8，或直接从 Excel 复制表格粘贴。暂不直接读取 .xlsx 文件。");
    return text;
}

// ---- field guessing ---------------------------------------------------------------

QString StoryboardTableImport::normalizedHeader(const QString &header)
{
    const QString lower = header.toLower();
    QString out;
    out.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar c = lower.at(i);
        if (c.isHighSurrogate() && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            if (QChar::isLetterOrNumber(QChar::surrogateToUcs4(c, lower.at(i + 1))))
                out += lower.mid(i, 2);
            ++i;
            continue;
        }
        if (c.isLetterOrNumber())
            out += c;
    }
    return out;
}

StoryboardTableImport::Field StoryboardTableImport::fieldForHeader(const QString &header)
{
    const QString wanted = normalizedHeader(header);
    // The three tables the application speaks; a language without one is
    // left out (its lookup would only give the key again).
    static const QStringList languages{QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("en")};
    QStringList tables;
    for (const QString &code : languages)
        if (foundation::localization::hasTable(code))
            tables << code;
    for (const FieldInfo &info : fieldTable()) {
        QStringList candidates{QString::fromUtf8(info.title)};
        candidates += info.synonyms;
        for (const QString &candidate : std::as_const(candidates)) {
            if (normalizedHeader(candidate) == wanted)
                return info.field;
            for (const QString &code : std::as_const(tables))
                if (normalizedHeader(foundation::localization::lookupIn(code, candidate)) == wanted)
                    return info.field;
        }
    }
    return Field::ignore;
}

QList<StoryboardTableImport::Field> StoryboardTableImport::guessFields(const QStringList &headers)
{
    QList<Field> out;
    out.reserve(headers.size());
    for (const QString &h : headers)
        out << fieldForHeader(h);
    return out;
}

// ---- rows -----------------------------------------------------------------------------

StoryboardTableImport::Mapped StoryboardTableImport::mapRows(const Table &table, const QList<Field> &fields)
{
    Mapped out;
    if (fields.size() != table.headers.size()) {
        out.problems << L("字段映射不完整。");
        return out;
    }
    QSet<Field> seenFields;
    for (Field f : fields) {
        if (f == Field::ignore)
            continue;
        if (seenFields.contains(f)) {
            out.problems << L("同一个字段不能对应多列，请把重复的列设为忽略。");
            return out;
        }
        seenFields.insert(f);
    }
    if (!seenFields.contains(Field::content)) {
        out.problems << L("请至少选择一列作为画面内容。");
        return out;
    }
    QSet<QString> numbers;
    out.rows.reserve(table.rows.size());
    for (qsizetype index = 0; index < table.rows.size(); ++index) {
        const QStringList &cells = table.rows.at(index);
        // The row's line as the user sees the table: blank lines between
        // rows (a spreadsheet's empty rows) count.
        const qint64 line = index < table.rowLines.size() ? table.rowLines.at(index) : index + 2;
        Row row;
        bool any = false;
        for (qsizetype col = 0; col < fields.size(); ++col) {
            if (fields.at(col) == Field::ignore)
                continue;
            const QString value = col < cells.size() ? cells.at(col) : QString();
            row.values.insert(fields.at(col), value);
            any = any || !value.isEmpty();
        }
        if (!any)
            continue;
        QString number = row.values.value(Field::number);
        if (number.isEmpty())
            number = QStringLiteral("%1").arg(out.rows.size() + 1, 2, 10, QLatin1Char('0'));
        row.values.insert(Field::number, number);
        if (hasLineBreak(number) || foundation::text::graphemeCount(number) > maxNumberCharacters)
            out.problems << Lf("第 %lld 行：镜号格式不正确。", line);
        if (numbers.contains(number))
            out.problems << Lf("第 %lld 行：镜号「%@」重复。", line, number);
        numbers.insert(number);
        const QString duration = row.values.value(Field::duration);
        if (!duration.isEmpty() && !model::ShotInput::parseDuration(duration))
            out.problems << Lf("第 %lld 行：时长「%@」无法识别，请使用秒数或分:秒。", line, duration);
        out.rows << row;
    }
    if (out.rows.isEmpty())
        out.problems << L("没有可导入的镜头。");
    return out;
}

model::ShotInput StoryboardTableImport::shotInput(const Row &row)
{
    model::ShotInput input;
    input.shotNumber = row.value(Field::number);
    input.content = row.value(Field::content);
    input.dialogue = row.value(Field::dialogue);
    input.size = row.value(Field::size);
    input.movement = row.value(Field::movement);
    input.focalLength = row.value(Field::focal);
    input.shootingScene = row.value(Field::scene);
    input.shootingTime = row.value(Field::time);
    input.durationText = row.value(Field::duration);
    input.note = row.value(Field::note);
    // Tags between double quotes (as our export writes a tag that holds a
    // separator) stay whole.
    input.tags = cloudsync::normalizeTags(tagsFromCell(row.value(Field::tags)));
    return input;
}

} // namespace exporting
