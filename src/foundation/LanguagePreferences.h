#pragma once

// The interface language: the user's choice (LanguagePreferences, stored under
// "app.language") and the rule that turns it into one of the three codes
// "zh-Hans", "zh-Hant", "en".

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

namespace foundation {

class Settings;

enum class AppLanguage { System, Simplified, Traditional, English };

namespace appLanguage {

// All cases in picker order.
const QList<AppLanguage> &allCases();
// "system", "zh-Hans", "zh-Hant", "en".
QString rawValue(AppLanguage l);
// Exact, case-sensitive; none for any other text.
std::optional<AppLanguage> fromRawValue(const QString &raw);

// selection + preferred languages (e.g. "zh-Hant-TW", "en-US") -> code.
QString code(AppLanguage selection, const QStringList &preferredLanguages);
// The first of "zh-Hans", "zh-Hant", "en" that the preferred languages match,
// tried in their order; none when no entry matches.
std::optional<QString> matchPreferred(const QStringList &preferredLanguages);

// The current code for LanguagePreferences::shared(), cached per
// (selection, preferred languages). Thread-safe.
QString resolvedCode();

// The user's preferred languages (QLocale::system().uiLanguages(), read once
// and kept: on this platform the environment fixes them for the process), or
// the list set with setPreferredLanguagesOverride().
QStringList preferredLanguages();
// Reads the system's list again at the next lookup (after QEvent::LocaleChange).
void refreshPreferredLanguages();
// Replaces the system's list (tests); nullopt restores the system list.
void setPreferredLanguagesOverride(const std::optional<QStringList> &langs);

} // namespace appLanguage

class LanguagePreferences : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *settingsKey = "app.language";

    // Reads "app.language"; missing or unknown values give System.
    explicit LanguagePreferences(Settings &settings, QObject *parent = nullptr);

    // The process-wide instance over Settings::instance(), made on first use.
    static LanguagePreferences &instance();

    Settings &settings() const { return m_settings; }

    AppLanguage selection() const { return AppLanguage(m_selection.load(std::memory_order_acquire)); }
    // Writes the raw value under "app.language" on every call; notifies only
    // when the value changed.
    void setSelection(AppLanguage language);

Q_SIGNALS:
    void selectionChanged(AppLanguage language);
    // Emitted after selectionChanged with the newly resolved code, and when a
    // change of the system's languages is noticed while following the system.
    void languageChanged(const QString &code);

private:
    Settings &m_settings;
    std::atomic<int> m_selection{int(AppLanguage::System)};
};

} // namespace foundation
