#pragma once

// Finding projects and shots of the local store by their texts, for the
// search panel. Everything is local and synchronous over the models in
// memory; nothing is cached between keystrokes.
//
//   SearchMatcher m(query);
//   for (Project *p : m.matchedProjects(projects)) ...
//   for (const auto &hit : m.matchedShots(projects)) ...    // at most 40
//
// A text contains the query when the trimmed query (white space and line
// breaks removed at both ends, nothing else) occurs in it as one piece,
// ignoring letter case, with canonically equivalent character sequences
// taken as equal (both compared in composed form). Accents and full-width /
// half-width forms count.

#include <QList>
#include <QString>
#include <optional>

namespace model { class Project; class Shot; }

namespace window {

class SearchMatcher
{
public:
    static constexpr int shotLimit = 40;        // shots matched
    static constexpr int shownProjects = 8;     // project rows shown
    static constexpr int shownShots = 30;       // shot rows shown
    static constexpr int snippetLead = 10;      // characters before a match

    explicit SearchMatcher(const QString &query);

    const QString &trimmedQuery() const { return m_trimmed; }
    bool isEmpty() const { return m_trimmed.isEmpty(); }

    bool contains(const QString &text) const;
    bool contains(const std::optional<QString> &text) const { return text && contains(*text); }

    // "16:9", "9:16", … by orientation raw value; "16:9" for an unknown one.
    static QString aspectText(const QString &orientationRawValue);

    // Every project whose name, client, type label or aspect text contains
    // the query, in the given order.
    QList<model::Project *> matchedProjects(const QList<model::Project *> &projects) const;

    struct ShotHit
    {
        model::Shot *shot = nullptr;
        model::Project *project = nullptr;
    };
    // The first `limit` shots (projects in order, then their ordered shots)
    // whose content, dialogue, note, take note, a tag, a custom value or
    // shot number contains the query.
    QList<ShotHit> matchedShots(const QList<model::Project *> &projects, int limit = shotLimit) const;

    // The field that explains a shot match when its content does not: the
    // label (looked up, or a custom column's name as stored) and the text.
    struct FieldMatch
    {
        QString label;
        QString text;
        bool operator==(const FieldMatch &) const = default;
    };
    std::optional<FieldMatch> fieldMatch(const model::Shot *shot) const;

    // The second line of a shot row: "<project> · <label>：" and the snippet
    // (line breaks as blanks; from 10 characters before the first match, with
    // "…" when it does not start at the beginning); the highlight is the
    // first match within the snippet (start -1 when none).
    struct MatchLine
    {
        QString prefix;
        QString snippet;
        int highlightStart = -1;
        int highlightLength = 0;
    };
    MatchLine matchLine(const QString &projectName, const FieldMatch &match) const;

    // The first case-insensitive occurrence of the query in a text (no
    // locale rules): {start, length}; start -1 when none or the query is empty.
    // A text holding it only in another canonically equivalent form (which
    // contains() matches) gives the whole characters that hold it.
    struct Range
    {
        int start = -1;
        int length = 0;
    };
    Range firstOccurrence(const QString &text) const;

private:
    QString m_trimmed;
    QString m_folded; // composed form of the trimmed query
};

} // namespace window
