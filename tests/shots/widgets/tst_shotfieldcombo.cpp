// The combo field with the rules of a shot field: focal lengths normalise
// when editing ends, preset categories show and store their translations.

#include "model/ShotFieldOptions.h"
#include "shots/widgets/ShotFieldRules.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/TextField.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace shots;
using namespace ui;
using namespace model;

namespace {

// A window with the control under test and a second focusable widget.
struct Host
{
    // Must stay the first member, since the layout below is built on its address. Widgets added
    // later become its children and are deleted with it.
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);
    QLineEdit *other = new QLineEdit;

    // Adding both widgets to the layout gives them the window as parent. The window has to be
    // active before focus can move between them.
    void showWith(QWidget *w)
    {
        layout->addWidget(w);
        layout->addWidget(other);
        window.resize(320, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

// Types text (any characters) as key presses carrying the text.
void typeText(QWidget *w, const QString &text)
{
    // One press carries the whole string, so the field receives it as a single insertion.
    // Characters such as 毫 or ～ have no key code of their own, hence the unknown key.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

} // namespace

class TestShotFieldCombo : public QObject
{
    Q_OBJECT
private slots:
    void focalLength_data()
    {
        QTest::addColumn<QString>("typed");
        // What the binding holds once editing ends. In "24 ~ 70 毫米" the spaces go, the tilde
        // becomes a hyphen and the unit becomes mm. Text that is no complete focal length, such as
        // "24-" or "35mm wide", stays as typed.
        QTest::addColumn<QString>("stored");
        QTest::newRow("spaces around") << " 35 " << "35mm";
        QTest::newRow("range") << "24-70" << "24-70mm";
        QTest::newRow("tilde and 毫米") << "24 ~ 70 毫米" << "24-70mm";
        QTest::newRow("full-width tilde") << "24 ～ 70mm" << "24-70mm";
        QTest::newRow("en dash") << "24–70mm" << "24-70mm";
        QTest::newRow("upper-case unit") << "35MM" << "35mm";
        QTest::newRow("fraction") << "16.5" << "16.5mm";
        QTest::newRow("leading zero") << "035" << "035mm";
        QTest::newRow("aperture") << " f/2.8 " << "f/2.8";
        QTest::newRow("word after unit") << "35mm wide" << "35mm wide";
        QTest::newRow("open range") << "24-" << "24-";
        QTest::newRow("empty") << "" << "";
    }
    // The focal-length field normalises on Return, on focus loss and when hidden.
    void focalLength()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        for (const char *ending : {"return", "blur", "hide"}) {
            // Declared before the host, so it outlives the field whose binding points at it.
            QString value;
            auto *c = new ComboField;
            c->setTextBinding(Binding<QString>::to(&value));
            c->setPresets(ShotFieldOptions::presets(ShotFieldOptions::Category::focalLength));
            c->setRules(shotFieldRules(ShotFieldOptions::Category::focalLength));
            Host h;
            h.showWith(c);
            c->field()->setFocus();
            QTRY_VERIFY(c->field()->hasFocus());
            if (!typed.isEmpty())
                typeText(c->field(), typed);
            // Typing stores the raw text at once. Normalising must wait for the end of editing, or
            // " 35 " would change under the cursor.
            QCOMPARE(value, typed);
            const QByteArray how(ending);
            if (how == "return") {
                QTest::keyClick(c->field(), Qt::Key_Return);
                QCOMPARE(value, stored);
                QCOMPARE(c->field()->text(), stored);
                QVERIFY(c->field()->hasFocus());
            } else if (how == "blur") {
                h.other->setFocus();
                // Polled, because the value may settle after the focus change; hiding the field
                // has to store it before hide() returns.
                QTRY_COMPARE(value, stored);
            } else {
                c->hide();
                QCOMPARE(value, stored);
            }
        }
    }

    void presetCategoryMapping()
    {
        using ShotFieldOptions::Category;
        QString value = QStringLiteral("远景");
        auto *c = new ComboField;
        c->setTextBinding(Binding<QString>::to(&value));
        c->setPresets(ShotFieldOptions::presets(Category::size));
        c->setRules(shotFieldRules(Category::size));
        Host h;
        h.showWith(c);
        // The binding keeps the Chinese preset while the field shows its display text in the
        // current language.
        QCOMPARE(c->field()->text(), ShotFieldOptions::displayText(QStringLiteral("远景"), Category::size));
        c->field()->setFocus();
        QTRY_VERIFY(c->field()->hasFocus());
        // Selecting everything makes the typed text replace the old one instead of being inserted
        // into it.
        c->field()->selectAll();
        // Typing a preset's display text has to store the preset itself, whatever the language
        // shown.
        typeText(c->field(), ShotFieldOptions::displayText(QStringLiteral("特写"), Category::size));
        QCOMPARE(value, QStringLiteral("特写"));
        c->field()->selectAll();
        // This text comes back unchanged, so the field takes more than a translated preset.
        typeText(c->field(), QStringLiteral("俯拍"));
        QCOMPARE(value, QStringLiteral("俯拍"));
        // Return on a field without a normal form changes nothing.
        QTest::keyClick(c->field(), Qt::Key_Return);
        QCOMPARE(value, QStringLiteral("俯拍"));
    }

};

QTEST_MAIN(TestShotFieldCombo)
#include "tst_shotfieldcombo.moc"
