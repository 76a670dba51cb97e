#include "export/StoryboardTableImport.h"

#include "cloudsync/TagText.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"

#include <QSet>
#include <QTextBoundaryFinder>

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
        {Field::number, "镜号", {"镜号", "镜头号", "shot", "shotnumber", "shotno", "编号"}},
        {Field::content, "画面内容", {"画面内容", "画面", "内容", "描述", "content", "description", "action"}},
        {Field::dialogue, "台词", {"台词", "对白", "旁白", "dialogue", "dialog", "voiceover"}},
        {Field::size, "景别", {"景别", "size", "shotsize"}},
        {Field::movement, "运镜", {"运镜", "镜头运动", "movement"}},
        {Field::focal, "焦段", {"焦段", "焦距", "focallength", "lens"}},
        {Field::scene, "拍摄场景", {"场景", "拍摄场景", "shootingscene", "scene", "location"}},
        {Field::time, "场景时段", {"场景时段", "拍摄时间", "时段", "shootingtime", "timeofday"}},
        {Field::duration, "时长", {"时长", "时长(秒)", "时长（秒）", "秒数", "duration", "durationsec"}},
        {Field::note, "备注", {"备注", "拍摄备注", "note", "notes", "备注/机位"}},
        {Field::tags, "标签", {"标签", "tag", "tags", "label", "labels"}},
    };
    return table;
}

[[noreturn]] void fail(const char *key)
{
    throw StoryboardTableImport::ImportError(L(key));
}

// The grapheme clusters of a text (a quote followed by a combining mark is
// not a quote).
QStringList graphemes(const QString &text)
{
    QStringList out;
    out.reserve(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

bool isWhitespaceGrapheme(const QString &g)
{
    for (const QChar c : g)
        if (!foundation::text::isWhitespaceOrNewline(c.unicode()))
            return false;
    return !g.isEmpty();
}

QString removeBomAtEnds(QString s)
{
    while (s.startsWith(QChar(0xFEFF)))
        s.remove(0, 1);
    while (s.endsWith(QChar(0xFEFF)))
        s.chop(1);
    return s;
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

} // namespace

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

StoryboardTableImport::Table StoryboardTableImport::parse(const QString &input)
{
    if (input.toUtf8().size() > maxTextBytes)
        fail("内容过多，请分批导入（每次最多 1000 个镜头）。");
    QString text = input;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QChar(u'\r'), QChar(u'\n'));
    text = removeBomAtEnds(text);

    // The delimiter: a tab outside quotes in the first record, else a comma.
    QChar delimiter = u',';
    {
        bool inQuotes = false;
        for (const QChar c : std::as_const(text)) {
            if (c == u'"') {
                inQuotes = !inQuotes;
                continue;
            }
            if (inQuotes)
                continue;
            if (c == u'\t') {
                delimiter = u'\t';
                break;
            }
            if (c == u'\n')
                break;
        }
    }
    const QString delim(delimiter);
    const QString quote(QChar(u'"'));
    const QString lineFeed(QChar(u'\n'));

    const QStringList chars = graphemes(text);
    QList<QStringList> records;
    QStringList record;
    QString cell;
    qsizetype cellLength = 0;
    bool inQuotes = false, closedQuote = false, openQuote = false;

    auto finishCell = [&] {
        if (cellLength > maxCellCharacters)
            fail("单个单元格超过 10000 字，请精简后再导入。");
        record.append(foundation::text::trimWhitespaceAndNewlines(cell));
        cell.clear();
        cellLength = 0;
        closedQuote = false;
        if (record.size() > maxColumns)
            fail("表格最多支持 64 列。");
    };
    auto finishRecord = [&] {
        bool any = false;
        for (const QString &c : std::as_const(record))
            any = any || !c.isEmpty();
        if (any)
            records.append(record);
        record.clear();
        if (records.size() >= maxRecords + 1)
            fail("每次最多导入 1000 个镜头，请分批导入。");
    };
    auto append = [&](const QString &g) {
        cell += g;
        ++cellLength;
    };

    for (qsizetype i = 0; i < chars.size(); ++i) {
        const QString &g = chars.at(i);
        if (inQuotes) {
            if (g == quote) {
                if (i + 1 < chars.size() && chars.at(i + 1) == quote) {
                    append(quote);
                    ++i;
                } else {
                    closedQuote = true;
                    openQuote = false;
                    inQuotes = false;
                }
            } else {
                append(g);
            }
            continue;
        }
        if (g == delim) {
            finishCell();
        } else if (g == lineFeed) {
            finishCell();
            finishRecord();
        } else if (g == quote && cell.isEmpty() && !closedQuote) {
            inQuotes = true;
            openQuote = true;
        } else if (g == quote && !cell.isEmpty() && !closedQuote) {
            append(g);
        } else if (closedQuote) {
            if (!isWhitespaceGrapheme(g))
                fail("引号后的内容格式有误，请检查 CSV 文件。");
        } else {
            append(g);
        }
    }
    if (openQuote)
        fail("有未闭合的双引号，请检查 CSV 文件。");
    finishCell();
    finishRecord();
    if (records.size() < 2)
        fail("请包含第一行字段标题，以及至少一个镜头。");
    Table table;
    table.headers = records.takeFirst();
    for (const QStringList &r : std::as_const(records))
        if (r.size() > table.headers.size())
            fail("有行的列数超过标题行；含逗号或换行的 CSV 单元格需要用双引号包住。");
    table.rows = records;
    return table;
}

QString StoryboardTableImport::normalizedHeader(const QString &header)
{
    const QString lower = header.toLower();
    QString out;
    out.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        const QChar c = lower.at(i);
        if (c.isHighSurrogate() && i + 1 < lower.size()) {
            const char32_t u = QChar::surrogateToUcs4(c, lower.at(i + 1));
            if (QChar::isLetterOrNumber(u))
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
    static const QStringList languages{QStringLiteral("zh-Hant"), QStringLiteral("en")};
    for (const FieldInfo &info : fieldTable()) {
        QStringList candidates{QString::fromUtf8(info.title)};
        candidates += info.synonyms;
        for (const QString &candidate : std::as_const(candidates)) {
            if (normalizedHeader(candidate) == wanted)
                return info.field;
            for (const QString &code : languages)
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
    for (qsizetype index = 0; index < table.rows.size(); ++index) {
        const QStringList &cells = table.rows.at(index);
        const qint64 line = index + 2;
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
        if (hasLineBreak(number) || foundation::text::graphemeCount(number) > 64)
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
    input.tags = cloudsync::normalizeTags(cloudsync::parseTagText(row.value(Field::tags)));
    return input;
}

} // namespace exporting
