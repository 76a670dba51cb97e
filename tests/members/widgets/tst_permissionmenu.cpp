// The permission menu of a member row shows each level's whole description
// in every language (over two lines where one is too short), inside its row,
// and is as wide as the floating panel made for it; rendered in light and
// dark.

#include "support/InspectionImage.h"
#include "members/widgets/MemberRow.h"

#include "foundation/LanguagePreferences.h"
#include "support/TestSupport.h"
#include "ui/theme/Theme.h"

#include <QTest>

using foundation::AppLanguage;
using foundation::LanguagePreferences;
using members::MemberRow;
using members::PermissionPickerMenu;
using model::PermissionLevel;

// Runs once per language and appearance. The values are read from a menu that is really on screen,
// so they depend on its actual width, fonts and line breaks.
class TestPermissionMenu : public QObject
{
    Q_OBJECT

    static QString withoutSpaces(QString s)
    {
        // A line break may swallow the blank it falls on, so both texts are compared with their
        // white space removed.
        s.remove(QRegularExpression(QStringLiteral("\\s")));
        return s;
    }

private Q_SLOTS:
    void cleanup()
    {
        // Both settings are global to the process. Resetting them here also works when a check
        // fails, because Qt Test runs cleanup after each data row whatever its result.
        LanguagePreferences::instance().setSelection(AppLanguage::Simplified);
        ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    void wholeDescriptions_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("appearance");
        for (int lang : {int(AppLanguage::Simplified), int(AppLanguage::Traditional), int(AppLanguage::English)})
            for (const char *look : {"light", "dark"})
                QTest::addRow("%d-%s", lang, look) << lang << QString::fromLatin1(look);
    }
    void wholeDescriptions()
    {
        QFETCH(int, language);
        QFETCH(QString, appearance);
        // Both are set before the menu is constructed, so that its layout is made for the language
        // and look of this row.
        LanguagePreferences::instance().setSelection(AppLanguage(language));
        ui::Theme::setAppearanceSetting(appearance);
        const QList<PermissionLevel> levels{PermissionLevel::viewOnly, PermissionLevel::canChangeStatus,
                                            PermissionLevel::canEdit, PermissionLevel::projectAdmin};
        PermissionPickerMenu menu(PermissionLevel::canEdit, levels, [](PermissionLevel) {});
        menu.show();
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        // The expected size comes from a static function that has only the levels and no menu, so
        // the two calculations can drift apart. int() drops a fraction of the width before the
        // comparison.
        QCOMPARE(menu.width(), int(MemberRow::permissionMenuSize(levels).width()));
        QVERIFY(menu.width() >= PermissionPickerMenu::baseWidth);
        for (int i = 0; i < menu.listed().size(); ++i) {
            const QString description = members::permissionDescription(menu.listed().at(i));
            const QStringList lines = menu.descriptionLines(i);
            QVERIFY2(lines.size() <= 2, qPrintable(lines.join(QLatin1Char('|'))));
            // Joining the lines must give back the full text; an elided or cut line would fail
            // here.
            QCOMPARE(withoutSpaces(lines.join(QString())), withoutSpaces(description));
            const QRectF text = menu.descriptionRect(i);
            QVERIFY2(menu.rowRect(i).contains(text), qPrintable(description));
            // Measured with the 12 font independently of the menu; the half unit leaves room for
            // fractional text widths.
            for (const QString &line : lines)
                QVERIFY2(QFontMetricsF(ui::Theme::font(12)).horizontalAdvance(line) <= text.width() + 0.5,
                         qPrintable(line));
        }
        QVERIFY(testsupport::saveInspection(menu.grab(), QStringLiteral("/permission-menu-%1-%2.png").arg(language).arg(appearance)));
    }
};

QTEST_MAIN(TestPermissionMenu)
#include "tst_permissionmenu.moc"
