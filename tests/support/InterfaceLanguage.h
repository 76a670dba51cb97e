#pragma once

// Switching the interface language by its code in a test, and back to
// Simplified Chinese when the scope ends (tests that link the foundation;
// header only).

#include "foundation/LanguagePreferences.h"

#include <QString>

namespace testsupport {

class InterfaceLanguage
{
public:
    // "zh-Hans", "zh-Hant" or "en".
    explicit InterfaceLanguage(const QString &code)
    {
        using foundation::AppLanguage;
        foundation::LanguagePreferences::instance().setSelection(
            code == QLatin1String("en")        ? AppLanguage::English
            : code == QLatin1String("zh-Hant") ? AppLanguage::Traditional
                                               : AppLanguage::Simplified);
    }
    ~InterfaceLanguage()
    {
        foundation::LanguagePreferences::instance().setSelection(foundation::AppLanguage::Simplified);
    }
    InterfaceLanguage(const InterfaceLanguage &) = delete;
    InterfaceLanguage &operator=(const InterfaceLanguage &) = delete;
};

} // namespace testsupport
