/*
 * Keeps the settings window's selected section, its search text and the current toast, and signals
 * each change. The search narrows the sidebar through matches(), which visibleGroups() and
 * selectFirstMatch() both use, so they agree on what is found. A toast is stored as a function
 * that makes its text, not as the text.
 */
#include "settings/SettingsController.h"
#include "foundation/Delays.h"

#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"

#include <QPointer>
#include <QTimer>

namespace settings {

SettingsController::SettingsController(SettingsSection initial, QObject *parent) : QObject(parent), m_section(initial)
{
    // The stored wording gives another text in the new language, so a visible toast is announced
    // again to be read anew.
    connect(&foundation::LanguagePreferences::instance(), &foundation::LanguagePreferences::languageChanged, this,
            [this] {
                if (m_toast)
                    Q_EMIT toastChanged();
            });
}

void SettingsController::setSection(SettingsSection section)
{
    if (m_section == section)
        return;
    m_section = section;
    Q_EMIT sectionChanged();
}

void SettingsController::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT queryChanged();
}

// A query of spaces alone matches everything. Title and keywords ignore letter case, the raw value
// does not; keywords are tried both as written and translated.
bool SettingsController::matches(SettingsSection section) const
{
    const QString q = foundation::text::trimWhitespace(m_query);
    if (q.isEmpty())
        return true;
    if (settingsSection::title(section).contains(q, Qt::CaseInsensitive))
        return true;
    if (settingsSection::rawValue(section).contains(q))
        return true;
    for (const QString &k : settingsSection::keywords(section))
        if (k.contains(q, Qt::CaseInsensitive) || foundation::L(k).contains(q, Qt::CaseInsensitive))
            return true;
    return false;
}

QList<std::pair<QString, QList<SettingsSection>>> SettingsController::visibleGroups() const
{
    QList<std::pair<QString, QList<SettingsSection>>> out;
    for (const SettingsGroupSpec &g : sidebarGroups()) {
        QList<SettingsSection> shown;
        for (SettingsSection s : g.sections)
            if (matches(s))
                shown.append(s);
        // A group without a match is left out, heading included.
        if (!shown.isEmpty())
            out.append({foundation::L(g.title), shown});
    }
    return out;
}

// Goes by the order of allCases(). If nothing matches, the selection stays.
void SettingsController::selectFirstMatch()
{
    for (SettingsSection s : settingsSection::allCases())
        if (matches(s)) {
            setSection(s);
            return;
        }
}

std::optional<QString> SettingsController::toast() const
{
    if (!m_toast)
        return std::nullopt;
    return m_toast();
}

void SettingsController::showToast(const QString &message)
{
    // A fixed text: it stays the same when the language changes.
    showToast([message] { return message; });
}

void SettingsController::showToast(std::function<QString()> wording)
{
    // An empty function would make m_toast read as "no toast", so it is ignored and a toast
    // already showing stays.
    if (!wording)
        return;
    m_toast = std::move(wording);
    Q_EMIT toastChanged();
    foundation::callAfter(std::chrono::milliseconds(toastMs), this, [this] {
        if (!m_toast)
            return;
        m_toast = {};
        Q_EMIT toastChanged();
    });
}

} // namespace settings

#include "moc_SettingsController.cpp"
