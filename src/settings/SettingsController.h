#pragma once

// The state of the settings panel that its pages share: the page shown,
// the sidebar's search, and the passing notice ("toast").
//
// Search: a page matches an empty query (after spaces and tabs are trimmed;
// line breaks stay), or when its localised title contains the query
// (ignoring case), its raw title contains it exactly, or one of its
// keywords contains it (as stored or localised, ignoring case). Typing
// never changes the page; Return selects the first match in declaration
// order.
//
// Toast: every message shows at once and starts its own 2.2 s timer; a
// timer that ends clears whatever message shows then. A message given as a
// wording is worded anew when the interface language changes while it shows.

#include "settings/SettingsSection.h"

#include <QObject>
#include <functional>
#include <optional>

namespace settings {

class SettingsController : public QObject
{
    Q_OBJECT
public:
    static constexpr int toastMs = 2200;

    explicit SettingsController(SettingsSection initial, QObject *parent = nullptr);

    SettingsSection section() const { return m_section; }
    void setSection(SettingsSection section);

    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    bool matches(SettingsSection section) const;
    // The groups with at least one match, each with its matching pages.
    QList<std::pair<QString, QList<SettingsSection>>> visibleGroups() const;
    // Return in the search field.
    void selectFirstMatch();

    // The message shown, in the words of the moment; none when none shows.
    std::optional<QString> toast() const;
    void showToast(const QString &message);
    void showToast(std::function<QString()> wording);

Q_SIGNALS:
    void sectionChanged();
    void queryChanged();
    void toastChanged();

private:
    SettingsSection m_section;
    QString m_query;
    // Words the message each time it is read; none: no message.
    std::function<QString()> m_toast;
};

} // namespace settings
