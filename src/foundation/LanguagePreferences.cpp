/*
 * Decides which of the three interface languages applies and tells the program when the choice
 * changes. The stored choice wins; when it follows the system, the preferred languages are matched
 * in their order, with English as the last resort. LanguagePreferences holds the choice in an
 * atomic and writes it through to Settings, while the preferred languages sit in globals behind a
 * mutex. Only the shared instance drives the process-wide code and the application's
 * LanguageChange event.
 */
#include "foundation/LanguagePreferences.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QMutex>

namespace foundation {

namespace appLanguage {

namespace {

// Guards the two lists below.
QMutex g_prefMutex;
// Wins over the system's list while set, even if it holds an empty list, which matches nothing and
// so resolves to "en".
std::optional<QStringList> g_prefOverride;
std::optional<QStringList> g_systemPrefs; // read once: the environment fixes it for the process

struct LangTag {
    QString language;
    QString script;
    QString region;
};

// Accepts both separators and normalises the case: "zh_hant_tw" gives zh, Hant, TW. Parts that are
// neither script nor region are ignored.
LangTag splitTag(const QString &id)
{
    LangTag t;
    const QStringList parts = QString(id).replace(u'_', u'-').split(u'-', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return t;
    t.language = parts.first().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &p = parts.at(i);
        // A script counts only before the region, as language tags order them. Regions are two
        // letters or three digits, such as "419".
        if (p.size() == 4 && t.script.isEmpty() && t.region.isEmpty())
            t.script = p.left(1).toUpper() + p.mid(1).toLower();
        else if ((p.size() == 2 || (p.size() == 3 && p.at(0).isDigit())) && t.region.isEmpty())
            t.region = p.toUpper();
    }
    return t;
}

} // namespace

const QList<AppLanguage> &allCases()
{
    static const QList<AppLanguage> all{AppLanguage::System, AppLanguage::Simplified,
                                        AppLanguage::Traditional, AppLanguage::English};
    return all;
}

// These texts are what is stored in the settings; changing one would make fromRawValue() reject
// choices saved earlier.
QString rawValue(AppLanguage l)
{
    switch (l) {
    case AppLanguage::System: return QStringLiteral("system");
    case AppLanguage::Simplified: return QStringLiteral("zh-Hans");
    case AppLanguage::Traditional: return QStringLiteral("zh-Hant");
    case AppLanguage::English: return QStringLiteral("en");
    }
    return QStringLiteral("system");
}

std::optional<AppLanguage> fromRawValue(const QString &raw)
{
    for (AppLanguage l : allCases())
        if (rawValue(l) == raw)
            return l;
    return std::nullopt;
}

std::optional<QString> matchPreferred(const QStringList &preferredLanguages)
{
    // The order of the list decides: for "fr", "zh-TW", "en" the French entry is passed over and
    // the result is "zh-Hant".
    for (const QString &id : preferredLanguages) {
        const LangTag t = splitTag(id);
        if (t.language == QLatin1String("en"))
            return QStringLiteral("en");
        if (t.language != QLatin1String("zh"))
            continue;
        // An explicit script beats the region, so "zh-Hans-HK" is simplified although HK alone
        // implies traditional.
        if (t.script == QLatin1String("Hans"))
            return QStringLiteral("zh-Hans");
        if (t.script == QLatin1String("Hant"))
            return QStringLiteral("zh-Hant");
        if (!t.script.isEmpty())
            continue; // another script (e.g. Latn) matches neither
        static const QStringList hantRegions{QStringLiteral("TW"), QStringLiteral("HK"),
                                             QStringLiteral("MO")};
        if (hantRegions.contains(t.region))
            return QStringLiteral("zh-Hant");
        // Mainland China, Singapore, Malaysia and a bare "zh" imply the
        // simplified script; so does any other region by the usual likely
        // subtags.
        return QStringLiteral("zh-Hans");
    }
    return std::nullopt;
}

QString code(AppLanguage selection, const QStringList &preferredLanguages)
{
    switch (selection) {
    case AppLanguage::Simplified: return QStringLiteral("zh-Hans");
    case AppLanguage::Traditional: return QStringLiteral("zh-Hant");
    case AppLanguage::English: return QStringLiteral("en");
    case AppLanguage::System: break;
    }
    return matchPreferred(preferredLanguages).value_or(QStringLiteral("en"));
}

QStringList preferredLanguages()
{
    // The list is copied out while the lock is held, so a concurrent refresh or override cannot
    // change what the caller reads.
    QMutexLocker lock(&g_prefMutex);
    if (g_prefOverride)
        return *g_prefOverride;
    if (!g_systemPrefs)
        g_systemPrefs = QLocale::system().uiLanguages();
    return *g_systemPrefs;
}

void refreshPreferredLanguages()
{
    QMutexLocker lock(&g_prefMutex);
    // Only forgets the list; the next preferredLanguages() call without an override reads it
    // again.
    g_systemPrefs.reset();
}

void setPreferredLanguagesOverride(const std::optional<QStringList> &langs)
{
    QMutexLocker lock(&g_prefMutex);
    g_prefOverride = langs;
}

QString resolvedCode()
{
    return localization::resolvedCode();
}

} // namespace appLanguage

LanguagePreferences::LanguagePreferences(Settings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
    const auto stored = settings.stringValue(QString::fromLatin1(settingsKey));
    const auto lang = stored ? appLanguage::fromRawValue(*stored) : std::nullopt;
    m_selection.store(int(lang.value_or(AppLanguage::System)), std::memory_order_release);
}

namespace {
// Lets setSelection() recognise the shared instance without calling instance(), which would create
// it.
std::atomic<LanguagePreferences *> g_shared{nullptr};
}

LanguagePreferences &LanguagePreferences::instance()
{
    // Allocated once and never deleted, so the reference stays valid for code that runs during
    // static destruction.
    static LanguagePreferences *instance = [] {
        auto *p = new LanguagePreferences(Settings::instance());
        g_shared.store(p, std::memory_order_release);
        return p;
    }();
    return *instance;
}

void LanguagePreferences::setSelection(AppLanguage language)
{
    m_settings.setString(QString::fromLatin1(settingsKey), appLanguage::rawValue(language));
    // Exchanged before any signal goes out, so slots that ask for the selection already get the
    // new one. Being a single atomic step, it also lets just one of two threads setting the same
    // new value notify.
    const int old = m_selection.exchange(int(language), std::memory_order_acq_rel);
    if (old == int(language))
        return;
    Q_EMIT selectionChanged(language);
    if (this == g_shared.load(std::memory_order_acquire)) {
        const QString code = appLanguage::resolvedCode();
        // Sent even if the code stays the same, as when the user switches from System, resolved to
        // "en", to English.
        Q_EMIT languageChanged(code);
        // Widgets re-translate in changeEvent(QEvent::LanguageChange); the
        // application forwards this event to every top-level window.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            QEvent ev(QEvent::LanguageChange);
            // Delivered synchronously, so the event may live on the stack; Qt requires the call to
            // be made in the application object's thread.
            QCoreApplication::sendEvent(app, &ev);
        }
    } else {
        // Another instance does not influence resolvedCode(), so its code is worked out from its
        // own selection.
        Q_EMIT languageChanged(appLanguage::code(language, appLanguage::preferredLanguages()));
    }
}

} // namespace foundation

#include "moc_LanguagePreferences.cpp"
