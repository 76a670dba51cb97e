#pragma once

// Reading every text field and list the application shows, as drawn: for
// each visible line edit, text edit, spin box and item view of every shown
// window of the application (the main window, its floating panels and
// popovers), the colour its text is drawn in against the colour that lies
// under it in a picture of its window (the colour most of its visible area
// shows). A field reads when the two contrast at 4.5 or more; in the dark
// appearance its ground is dark as well.

#include "support/ColorContrast.h"
#include "support/InspectionImage.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/DateField.h"
#include "ui/controls/TimeField.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <functional>

namespace apptest {

struct FieldReading
{
    QWidget *widget = nullptr;
    QColor text;
    QColor ground;
    double contrast = 0;
    bool label = false;
};

inline bool isTextInput(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w)
           || qobject_cast<const QPlainTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
           || qobject_cast<const QAbstractItemView *>(w);
}

// The colour the widget draws its text in now: its text role, or the
// placeholder's while it is empty and has one.
inline QColor drawnTextColor(const QWidget *w)
{
    const QPalette::ColorGroup group =
        !w->isEnabled() ? QPalette::Disabled : (w->isActiveWindow() ? QPalette::Active : QPalette::Inactive);
    bool placeholder = false;
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        placeholder = e->text().isEmpty() && !e->placeholderText().isEmpty();
    else if (auto *t = qobject_cast<const QTextEdit *>(w))
        placeholder = t->document()->isEmpty() && !t->placeholderText().isEmpty();
    else if (auto *p = qobject_cast<const QPlainTextEdit *>(w))
        placeholder = p->document()->isEmpty() && !p->placeholderText().isEmpty();
    return w->palette().color(group, placeholder ? QPalette::PlaceholderText : QPalette::Text);
}

// The colour most pixels of `area` show (translucent ones over the page).
inline QColor mostCommonColor(const QImage &picture, const QRect &area)
{
    const QColor page = ui::Theme::background();
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            QColor c = picture.pixelColor(x, y);
            if (c.alpha() < 255) {
                const qreal a = c.alphaF();
                c = QColor::fromRgbF(c.redF() * a + page.redF() * (1 - a), c.greenF() * a + page.greenF() * (1 - a),
                                     c.blueF() * a + page.blueF() * (1 - a));
            }
            const QRgb rgb = c.rgb();
            const int n = ++counts[rgb];
            if (n > bestCount) {
                bestCount = n;
                best = rgb;
            }
        }
    return QColor::fromRgb(best);
}

// Every visible text field and list of the application's shown windows.
inline QList<FieldReading> readFields()
{
    QList<FieldReading> out;
    QHash<QWidget *, QImage> pictures;
    for (QWidget *w : QApplication::allWidgets()) {
        auto *label = qobject_cast<QLabel *>(w);
        const bool isLabel = label && !label->text().trimmed().isEmpty() && label->pixmap().isNull();
        if ((!isTextInput(w) && !isLabel) || !w->isVisible() || !w->window()->isVisible())
            continue;
        // A spin box's or combo box's own line edit is read with its box.
        if (qobject_cast<QLineEdit *>(w) && qobject_cast<QAbstractSpinBox *>(w->parentWidget()))
            continue;
        const QRect seen = w->visibleRegion().boundingRect();
        if (seen.width() < 6 || seen.height() < 6)
            continue;
        QWidget *top = w->window();
        QImage &picture = pictures[top];
        if (picture.isNull())
            picture = top->grab().toImage();
        const qreal dpr = picture.devicePixelRatio();
        QRect area(w->mapTo(top, seen.topLeft()) * dpr, seen.size() * dpr);
        area &= picture.rect();
        if (area.isEmpty())
            continue;
        FieldReading r;
        r.widget = w;
        r.text = isLabel ? w->palette().color(w->isEnabled() ? QPalette::Active : QPalette::Disabled, w->foregroundRole())
                         : drawnTextColor(w);
        r.label = isLabel;
        r.ground = mostCommonColor(picture, area);
        r.contrast = testsupport::contrastRatio(r.text, r.ground);
        out << r;
    }
    return out;
}

// Where a widget is, for a message: its class and name and those of its
// nearest named ancestors.
inline QString describeWidget(const QWidget *w)
{
    QStringList parts;
    for (const QWidget *p = w; p && parts.size() < 5; p = p->parentWidget()) {
        QString s = QString::fromLatin1(p->metaObject()->className());
        if (!p->objectName().isEmpty())
            s += QLatin1Char('#') + p->objectName();
        parts << s;
    }
    return parts.join(QStringLiteral(" < "));
}

// The fields that do not read now, one line each (empty: all read). In the
// dark appearance a field on a light ground counts too.
inline QStringList unreadableFields(const QString &surface, QList<FieldReading> *read = nullptr)
{
    QStringList problems;
    const bool dark = ui::Theme::isDark();
    const QList<FieldReading> readings = readFields();
    if (read)
        *read = readings;
    for (const FieldReading &r : readings) {
        const bool lightGround = !r.label && dark && testsupport::relativeLuminance(r.ground) >= 0.2;
        if (r.contrast >= (r.label ? 3.0 : 4.5) && !lightGround)
            continue;
        problems << QStringLiteral("%1: %2: text %3 on %4 (%5:1)")
                        .arg(surface, describeWidget(r.widget), r.text.name(), r.ground.name())
                        .arg(r.contrast, 0, 'f', 2);
    }
    return problems;
}

// Pictures of the application's shown windows, for people to look at.
inline void saveWindowPictures(const QString &surface)
{
    int i = 0;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || top->width() < 4 || top->height() < 4)
            continue;
        QString name = surface;
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("_"));
        testsupport::saveInspection(top->grab(), QStringLiteral("/fields_%1_%2.png").arg(name).arg(i++));
    }
}

// Waits up to `ms` for `ready`; whether it held. The caller acts on the
// answer (a surface that did not open is a failure of the sweep, see
// FieldSweep::expect), so it may not be dropped.
[[nodiscard]] inline bool waitFor(const std::function<bool()> &ready, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!ready() && t.elapsed() < ms)
        QTest::qWait(20);
    return ready();
}

// The shared popover's window while one shows (a control's panel: the
// colour swatches, a date, a time), else null.
inline QWidget *shownPopoverPanel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("MacPopoverPanel"))
            return w;
    return nullptr;
}

// The first visible widget of a type in `scope`.
template <typename T>
T *firstShown(QWidget *scope)
{
    for (T *w : scope->findChildren<T *>())
        if (w->isVisible())
            return w;
    return nullptr;
}

// Goes through surfaces of the window one after the other, in the dark
// appearance reached one of three ways: the window started in dark; the
// window made in light and switched to dark before the surface opens; or
// the surface opened in light and the appearance switched to dark while it
// shows (and back to light after it was read).
class FieldSweep
{
public:
    enum class Dark { AtStart, SwitchedBefore, SwitchedWhileOpen };

    FieldSweep(Dark dark, QString pictures) : m_live(dark == Dark::SwitchedWhileOpen), m_name(std::move(pictures)) {}

    // The appearance the window is to be made in.
    static QString startingAppearance(Dark dark)
    {
        return dark == Dark::AtStart ? QStringLiteral("dark") : QStringLiteral("light");
    }
    // The appearance once the window shows.
    static void windowShown(Dark dark)
    {
        if (dark == Dark::SwitchedBefore)
            ui::Theme::setAppearanceSetting(QStringLiteral("dark"));
    }

    bool isLive() const { return m_live; }
    const QStringList &problems() const { return m_problems; }
    // Prints the problems, one warning each (a test's failure message is
    // cut short), and the surfaces read; true when there is none.
    bool report() const
    {
        qInfo().noquote() << m_log.join(QLatin1Char('\n'));
        for (const QString &p : m_problems)
            qWarning().noquote() << p;
        return m_problems.isEmpty();
    }
    const QStringList &log() const { return m_log; }

    // Waits up to `ms` for `ready`. When it does not hold, "<what>" is a
    // problem of the sweep (a surface that does not open, or does not
    // close again, fails it) and the answer is false.
    bool expect(const QString &what, const std::function<bool()> &ready, int ms = 10000)
    {
        if (waitFor(ready, ms))
            return true;
        m_problems << what;
        return false;
    }

    // Reads what shows now. Each widget of `mustRead` has to be among what
    // is read (else the surface did not show what it should).
    void check(const QString &surface, const QList<QWidget *> &mustRead = {})
    {
        QList<QPointer<QWidget>> required;
        for (QWidget *w : mustRead)
            required << w;
        if (m_live)
            ui::Theme::setAppearanceSetting(QStringLiteral("dark"));
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QList<FieldReading> readings;
        m_problems << unreadableFields(surface, &readings);
        m_log << QStringLiteral("%1: %2 fields").arg(surface).arg(readings.size());
        for (const QPointer<QWidget> &w : required) {
            const bool read = w && std::any_of(readings.cbegin(), readings.cend(),
                                               [&w](const FieldReading &r) { return r.widget == w; });
            if (!read)
                m_problems << QStringLiteral("%1: %2 was not shown").arg(surface, w ? describeWidget(w) : QStringLiteral("a field"));
        }
        saveWindowPictures(QStringLiteral("%1_%2_%3").arg(m_name).arg(++m_pictures, 2, 10, QLatin1Char('0')).arg(surface));
        if (m_live)
            ui::Theme::setAppearanceSetting(QStringLiteral("light"));
    }

    // Reads what shows now, then opens each popover and sheet that `scope`
    // holds (one whose anchor or presenting view shows) and reads it, and
    // closes it again. One that is taken up and then does not show, or
    // does not close, is a problem; one that declines at once (nothing to
    // show for now) is noted in the log.
    void checkWithNested(const QString &surface, QWidget *scope, const QList<QWidget *> &mustRead = {})
    {
        const QPointer<QWidget> guard(scope);
        check(surface, mustRead);
        if (!guard)
            return;
        // The panel of the first date field and of the first time field,
        // opened and closed by a click on the field.
        for (ui::PopoverField *field : {static_cast<ui::PopoverField *>(firstShown<ui::DateField>(scope)),
                                        static_cast<ui::PopoverField *>(firstShown<ui::TimeField>(scope))}) {
            if (!field)
                continue;
            const QString name = surface + QStringLiteral(" > panel of ") + describeWidget(field);
            QTest::mouseClick(field, Qt::LeftButton);
            if (expect(name + QStringLiteral(" did not open"), [] { return shownPopoverPanel() != nullptr; }))
                check(name);
            if (shownPopoverPanel())
                QTest::mouseClick(field, Qt::LeftButton);
            expect(name + QStringLiteral(" did not close"), [] { return !shownPopoverPanel(); });
        }
        // The preset menu of the first field that has one.
        for (ui::ComboField *combo : scope->findChildren<ui::ComboField *>()) {
            if (!combo->isVisible() || combo->presets().isEmpty())
                continue;
            const QString name = surface + QStringLiteral(" > presets of ") + describeWidget(combo);
            combo->openMenu();
            if (expect(name + QStringLiteral(" did not open"),
                       [combo] { return combo->menuHandle() && combo->menuHandle()->isOpen(); }))
                check(name);
            combo->closeMenu();
            break;
        }
        // Taken as guarded pointers first: what one of them opens or closes
        // may take others away.
        QList<QPointer<ui::Popover>> popovers;
        for (ui::Popover *pop : scope->findChildren<ui::Popover *>())
            popovers << pop;
        QList<QPointer<ui::Sheet>> sheets;
        for (ui::Sheet *sheet : scope->findChildren<ui::Sheet *>())
            sheets << sheet;
        for (const QPointer<ui::Popover> &pop : popovers) {
            auto *anchor = qobject_cast<QWidget *>(pop ? pop->parent() : nullptr);
            if (!pop || pop->isPresented() || !anchor || !anchor->isVisible())
                continue;
            const QString name = surface + QStringLiteral(" > popover of ") + describeWidget(anchor);
            pop->setPresented(true);
            // One that has nothing to show now says so at once.
            if (pop && !pop->isPresented()) {
                m_log << name + QStringLiteral(": nothing to show");
                continue;
            }
            if (!expect(name + QStringLiteral(" did not open"), [&] {
                    return pop && pop->controller()->isOpen() && pop->controller()->panel()
                        && pop->controller()->panel()->isVisible();
                }))
                continue;
            check(name);
            if (pop)
                pop->setPresented(false);
            expect(name + QStringLiteral(" did not close"), [] { return !shownPopoverPanel(); });
        }
        for (const QPointer<ui::Sheet> &sheet : sheets) {
            QWidget *view = sheet ? sheet->presentingView() : nullptr;
            if (!sheet || sheet->isPresented() || !view || !view->isVisible())
                continue;
            ui::SheetPresenter *presenter = ui::SheetPresenter::forWidget(view);
            // The window's own sheets follow its controller: opened there.
            if (!presenter || view == presenter->window())
                continue;
            const QString id = sheet->id();
            const auto content = [presenter, id]() -> QWidget * {
                for (const ui::SheetPresenter::Entry &e : presenter->stack())
                    if (e.id == id)
                        return e.content;
                return nullptr;
            };
            const QString name = surface + QStringLiteral(" > sheet of ") + describeWidget(view);
            sheet->setPresented(true);
            // One that has nothing to show now (no subject: a shot to
            // rename, a day to edit) declines at once; it opens where its
            // own view opens it, read there.
            if (sheet && !sheet->isPresented()) {
                m_log << name + QStringLiteral(": nothing to show");
                continue;
            }
            if (!expect(name + QStringLiteral(" did not open"),
                        [&] { return sheet && sheet->isPresented() && content() && content()->isVisible(); }))
                continue;
            check(surface + QStringLiteral(" > sheet ") + QString::fromLatin1(content()->metaObject()->className()));
            if (sheet) {
                sheet->setPresented(false);
                expect(name + QStringLiteral(" did not close"), [&] { return !content(); });
            }
        }
    }

private:
    bool m_live;
    QString m_name;
    int m_pictures = 0;
    QStringList m_problems;
    QStringList m_log;
};

} // namespace apptest
