/*
 * Matches a search query against projects and shots, regardless of case and of composed or
 * decomposed Unicode forms, and builds the line that shows where a shot matched. The query is
 * prepared once in the constructor, and contains() is the test that the searches share. For a shot
 * found by matchedShots(), fieldMatch() names the field that matched outside its content, and
 * matchLine() cuts a snippet from that field, with firstOccurrence() supplying the highlight. A
 * blank query matches nothing.
 */
#include "window/SearchMatcher.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/ProjectCustomColumn.h"
#include "model/ProjectEnums.h"
#include "model/Shot.h"

#include <QMap>
#include <QTextBoundaryFinder>

using namespace model;
using foundation::L;

namespace window {

namespace {

// Composed form; already composed texts come back without a copy.
inline QString composed(const QString &s)
{
    return s.normalized(QString::NormalizationForm_C);
}

} // namespace

// m_folded is made from m_trimmed, so m_trimmed must stay declared first in the class: members are
// initialised in the order of declaration.
SearchMatcher::SearchMatcher(const QString &query)
    : m_trimmed(foundation::text::trimWhitespaceAndNewlines(query)), m_folded(composed(m_trimmed))
{
}

bool SearchMatcher::contains(const QString &text) const
{
    // An empty query has to be refused here, since QString finds an empty string in every text.
    if (m_folded.isEmpty() || text.size() < 1)
        return false;
    return composed(text).contains(m_folded, Qt::CaseInsensitive);
}

QString SearchMatcher::aspectText(const QString &orientationRawValue)
{
    // A raw value that is not recognised reads as landscape, so such a project is found by the
    // landscape ratio.
    const auto o = ProjectOrientation::fromRawValue(orientationRawValue);
    return (o ? *o : ProjectOrientation(ProjectOrientation::landscape)).ratioLabel();
}

QList<Project *> SearchMatcher::matchedProjects(const QList<Project *> &projects) const
{
    QList<Project *> out;
    if (isEmpty())
        return out;
    for (Project *p : projects) {
        if (contains(p->name()) || contains(p->client()) || contains(p->type().label())
            || contains(aspectText(p->orientationRawValue())))
            out.append(p);
    }
    return out;
}

namespace {

// The display texts of a shot's custom values over its project's active
// columns (decoded once per project).
QStringList customTexts(const Shot *shot, const QList<ProjectCustomColumn> &columns)
{
    if (columns.isEmpty() || shot->customFieldsJSON().isEmpty())
        return {};
    const QMap<QString, QString> values = shot->customFields();
    QStringList out;
    for (const ProjectCustomColumn &column : columns) {
        const auto it = values.constFind(column.id);
        if (it == values.constEnd())
            continue;
        if (column.type == QLatin1String("select")) {
            // A select column's stored value is looked up among its options, and the option's name
            // is searched. A value without an option gives an empty text, which contains() never
            // matches.
            const auto option = column.option(it.value());
            out << (option ? option->name : QString());
        } else {
            out << it.value();
        }
    }
    return out;
}

} // namespace

// Hits come in the order of the projects and of their ordered shots, and the limit counts over all
// projects together. One matching field is enough, so the order of the tests affects the cost and
// not the result.
QList<SearchMatcher::ShotHit> SearchMatcher::matchedShots(const QList<Project *> &projects, int limit) const
{
    QList<ShotHit> out;
    if (isEmpty() || limit <= 0)
        return out;
    for (Project *p : projects) {
        QList<ProjectCustomColumn> columns;
        bool columnsRead = false;
        for (Shot *s : p->orderedShots()) {
            bool hit = contains(s->content()) || contains(s->dialogue()) || contains(s->note())
                || contains(s->takeNote());
            if (!hit) {
                for (const QString &tag : s->tags()) {
                    if (contains(tag)) {
                        hit = true;
                        break;
                    }
                }
            }
            if (!hit && !s->customFieldsJSON().isEmpty()) {
                // A flag of its own, because an empty list is also a valid answer: a project
                // without active columns is then asked only once.
                if (!columnsRead) {
                    columns = p->activeCustomColumns();
                    columnsRead = true;
                }
                for (const QString &t : customTexts(s, columns)) {
                    if (contains(t)) {
                        hit = true;
                        break;
                    }
                }
            }
            if (!hit)
                hit = contains(s->shotNumber());
            if (hit) {
                out.append({s, p});
                if (out.size() >= limit)
                    return out;
            }
        }
    }
    return out;
}

// Returns nothing when the content itself matches. Otherwise the first matching field wins, in the
// order below. The fields are those matchedShots() searches; one added there but not here would
// give hits without a label.
std::optional<SearchMatcher::FieldMatch> SearchMatcher::fieldMatch(const Shot *shot) const
{
    if (isEmpty() || !shot || contains(shot->content()))
        return std::nullopt;
    if (shot->dialogue() && contains(*shot->dialogue()))
        return FieldMatch{L("台词"), *shot->dialogue()};
    if (shot->note() && contains(*shot->note()))
        return FieldMatch{L("备注"), *shot->note()};
    if (shot->takeNote() && contains(*shot->takeNote()))
        return FieldMatch{L("实拍记录"), *shot->takeNote()};
    for (const QString &tag : shot->tags())
        if (contains(tag))
            return FieldMatch{L("标签"), tag};
    if (const Project *p = shot->project()) {
        const QMap<QString, QString> values = shot->customFields();
        for (const ProjectCustomColumn &column : p->activeCustomColumns()) {
            QString text;
            const auto it = values.constFind(column.id);
            if (it != values.constEnd()) {
                if (column.type == QLatin1String("select")) {
                    if (const auto option = column.option(it.value()))
                        text = option->name;
                } else {
                    text = it.value();
                }
            }
            // A missing value or an unknown option has left the text empty, which does not match.
            if (contains(text))
                return FieldMatch{column.name, text};
        }
    }
    if (contains(shot->shotNumber()))
        return FieldMatch{L("镜号"), shot->shotNumber()};
    return std::nullopt;
}

// The range counts QString's UTF-16 units in the text as passed in, not in its composed form.
// matchLine() takes a negative start as nothing found.
SearchMatcher::Range SearchMatcher::firstOccurrence(const QString &text) const
{
    if (m_trimmed.isEmpty())
        return {};
    const int at = int(text.indexOf(m_trimmed, 0, Qt::CaseInsensitive));
    if (at >= 0)
        return {at, int(m_trimmed.size())};
    // The text holds the query in another, canonically equivalent form (as
    // contains() found it): decomposed Hangul or accents, a CJK
    // compatibility ideograph. Sought in the composed form, and the range
    // taken back to the text by whole user-perceived characters.
    const qsizetype composedAt = composed(text).indexOf(m_folded, 0, Qt::CaseInsensitive);
    if (composedAt < 0)
        return {};
    const qsizetype composedEnd = composedAt + m_folded.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype pos = 0, composedPos = 0;
    int start = -1;
    // Walks both forms in step. For "caf" + "e" + U+0301 and the query "é", the composed match is
    // 3 to 4; the fourth character spans 3 to 5 in the text, so the range is start 3, length 2.
    while (composedPos < composedEnd) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return {};
        const qsizetype width = composed(text.mid(pos, next - pos)).size();
        // The first character whose composed end passes the match's start holds that start, so a
        // match beginning inside a character is widened to all of it.
        if (start < 0 && composedPos + width > composedAt)
            start = int(pos);
        composedPos += width;
        pos = next;
    }
    return start < 0 ? Range{} : Range{start, int(pos) - start};
}

SearchMatcher::MatchLine SearchMatcher::matchLine(const QString &projectName, const FieldMatch &match) const
{
    MatchLine line;
    line.prefix = projectName + QStringLiteral(" \u00B7 ") + match.label + QStringLiteral("\uFF1A");
    // Line breaks read as blanks ("\r\n" as one).
    const QString text = foundation::text::oneLine(match.text);
    // Sought in the flattened text, from which the snippet is cut: "\r\n" became one blank there,
    // so offsets into match.text could be off.
    const Range r = firstOccurrence(text);
    if (r.start < 0) {
        line.snippet = text;
        return line;
    }
    // Ten user-perceived characters back from the match.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(r.start);
    int start = r.start;
    for (int i = 0; i < snippetLead && start > 0; ++i) {
        const qsizetype prev = finder.toPreviousBoundary();
        if (prev < 0) {
            start = 0;
            break;
        }
        start = int(prev);
    }
    // The walk reached the beginning, so nothing is cut off and the match keeps its offset.
    if (start <= 0) {
        line.snippet = text;
        line.highlightStart = r.start;
    } else {
        line.snippet = QStringLiteral("\u2026") + text.mid(start);
        // The ellipsis takes one unit. With single-unit characters, a match at 25 and a lead of
        // 10, the cut is at 15 and the highlight starts at 1 + 10 = 11. The offset is into the
        // snippet, without the prefix.
        line.highlightStart = 1 + (r.start - start);
    }
    line.highlightLength = r.length;
    return line;
}

} // namespace window
