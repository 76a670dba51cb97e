/*
 * Decides whether the interface is light or dark, from the stored setting or else from the system
 * palette, and gives Qt's widget classes a palette to match. A setting change or a palette change
 * of the application ends in reevaluate(), which restores the class palettes, then repaints and
 * announces the change only if the variant flipped. The singleton holds the setting, the last
 * announced variant and the last applied one. Colour pairs ask it again on each resolve, so
 * painting code picks up a new variant without being rebuilt.
 */
#include "ui/theme/Theme.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

using namespace foundation;

namespace ui {

AvatarColors avatarColorsAt(qsizetype position)
{
    // Positions wrap over five colours, so 7 gives index 2; a negative position takes the first.
    // Both palette arrays need at least five entries.
    const qsizetype i = position < 0 ? 0 : position % 5;
    return {Palette::avatarBackground[i], Palette::avatarForeground[i]};
}

AvatarColors avatarColorsFor(const QString &key)
{
    // qHash is seeded at random once per process; the unsigned value is
    // already |h|.
    const size_t h = qHash(key, QHashSeed::globalSeed());
    // The remainder is taken while the hash is still unsigned. Cast first, a large hash could turn
    // negative and land on index 0. A key keeps its colour within one run, but may get another in
    // the next.
    return avatarColorsAt(qsizetype(h % 5));
}

QColor ColorPair::resolve(bool dark) const
{
    // Fills the alpha byte, so 0x336699 becomes the opaque 0xFF336699.
    return QColor::fromRgb(QRgb(0xFF000000u | (dark ? darkRgb : lightRgb)));
}

QColor ColorPair::color() const
{
    return resolve(Theme::isDark());
}

QColor ColorPair::color(qreal opacity) const
{
    QColor c = color();
    c.setAlphaF(float(qBound<qreal>(0.0, opacity, 1.0)));
    return c;
}

QColor ThemeColor::resolve() const
{
    // A fixed colour ignores both the appearance and m_opacity. A pair is resolved at each call,
    // so a result kept by a caller goes stale when the appearance changes.
    if (!m_hasPair)
        return m_fixed;
    return m_pair.color(m_opacity);
}

Theme *Theme::instance()
{
    // Created on first use and kept for the life of the process.
    static Theme *theme = new Theme();
    return theme;
}

namespace {
const QString kAppearanceKey = QStringLiteral("mac.appearance");
}

Theme::Theme()
{
    Settings &settings = Settings::instance();
    m_setting = settings.stringValue(kAppearanceKey).value_or(QStringLiteral("system"));
    settings.observe(kAppearanceKey, this, [this] {
        m_setting = Settings::instance().stringValue(kAppearanceKey)
                        .value_or(QStringLiteral("system"));
        reevaluate();
    });
    // Uses resolveDark() because isDark() calls instance(), whose static is still being
    // initialised while this constructor runs.
    m_dark = resolveDark();
}

namespace {
// False also when there is no QApplication, since class palettes exist only with one.
bool onGuiThread()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}
} // namespace

// Depends only on `dark`, not on the current setting, so ensureWidgetPalette() can rebuild it to
// compare with what is installed. The disabled group differs only in its text roles, which turn
// muted; tooltip text stays ink.
QPalette Theme::widgetPalette(bool dark)
{
    const auto c = [dark](const ColorPair &pair) { return pair.resolve(dark); };
    QPalette pal;
    const QColor link = dark ? QColor(0x6A, 0xA9, 0xFF) : QColor(0x0A, 0x64, 0xD6);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? c(Palette::muted) : c(Palette::ink);
        pal.setColor(group, QPalette::Window, c(Palette::background));
        pal.setColor(group, QPalette::WindowText, text);
        pal.setColor(group, QPalette::Base, c(Palette::card));
        pal.setColor(group, QPalette::AlternateBase, c(Palette::surface));
        pal.setColor(group, QPalette::Text, text);
        pal.setColor(group, QPalette::PlaceholderText, c(Palette::muted));
        pal.setColor(group, QPalette::Button, c(Palette::fill));
        pal.setColor(group, QPalette::ButtonText, text);
        pal.setColor(group, QPalette::BrightText, c(Palette::accent));
        pal.setColor(group, QPalette::Light, c(Palette::card));
        pal.setColor(group, QPalette::Midlight, c(Palette::fill));
        pal.setColor(group, QPalette::Mid, c(Palette::border));
        pal.setColor(group, QPalette::Dark, c(Palette::muted));
        pal.setColor(group, QPalette::Shadow, dark ? QColor(0, 0, 0) : QColor(0x40, 0x40, 0x40));
        // Selected text keeps its own colour on a light tint, as on the Mac.
        pal.setColor(group, QPalette::Highlight, c(Palette::textSelection));
        pal.setColor(group, QPalette::HighlightedText, text);
        pal.setColor(group, QPalette::ToolTipBase, c(Palette::card));
        pal.setColor(group, QPalette::ToolTipText, c(Palette::ink));
        pal.setColor(group, QPalette::Link, link);
        pal.setColor(group, QPalette::LinkVisited, link);
    }
    return pal;
}

void Theme::applyWidgetPalette()
{
    // Returning here leaves m_appliedDark as it was, so a later call on the GUI thread still sees
    // that work is due.
    if (!onGuiThread())
        return;
    Theme *t = instance();
    const bool dark = t->resolveDark();
    const QPalette pal = widgetPalette(dark);
    // The palette calls below can send palette change events at once. While this is set,
    // eventFilter() and ensureWidgetPalette() ignore them; otherwise each would queue another
    // reevaluate().
    t->m_applyingPalette = true;
    // A palette for the class QWidget reaches every widget and window but
    // leaves the application palette (the system's) alone.
    QApplication::setPalette(pal, "QWidget");
    // Classes the platform theme may have given palettes of their own: the
    // same palette for them, so no class keeps the system's colours.
    for (const char *cls : {"QAbstractButton", "QToolButton", "QCheckBox", "QRadioButton", "QHeaderView",
                            "QAbstractItemView", "QMessageBoxLabel", "QTabBar", "QLabel", "QGroupBox", "QMenu",
                            "QMenuBar", "QTextEdit", "QTextControl", "QLineEdit", "QComboBox",
                            "QAbstractSpinBox", "QPlainTextEdit"})
        if (QApplication::palette(cls) != QApplication::palette())
            QApplication::setPalette(pal, cls);
    QToolTip::setPalette(pal);
    t->m_applyingPalette = false;
    t->m_appliedDark = dark ? 1 : 0;
}

void Theme::ensureWidgetPalette()
{
    if (!onGuiThread() || m_applyingPalette)
        return;
    const bool dark = resolveDark();
    // Setting the application palette (a system theme change does) drops
    // class palettes: put ours back then too.
    if (m_appliedDark != (dark ? 1 : 0) || QApplication::palette("QWidget") != widgetPalette(dark))
        applyWidgetPalette();
}

QString Theme::appearanceSetting()
{
    return instance()->m_setting;
}

void Theme::setAppearanceSetting(const QString &value)
{
    Theme *t = instance();
    // A missing key reads as "system"; the value is stored as given, without a check.
    Settings::instance().setString(kAppearanceKey, value);
    // The observer may run later (another thread); resolve now all the same.
    t->m_setting = value;
    // If the observer has already handled the change, this pass finds m_dark up to date and emits
    // nothing more.
    t->reevaluate();
}

bool Theme::systemIsDark()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    // Reads the application palette, which applyWidgetPalette() leaves alone, so our own colours
    // never feed back into the answer. A window colour of #1E1E1E has lightness 30 and counts as
    // dark.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool Theme::isDark()
{
    Theme *t = instance();
    // The first call made once an application object exists also installs the filter and the
    // palette. Calls before that leave the flag unset, so a later one does it.
    if (!t->m_filterInstalled && QCoreApplication::instance()) {
        // Follow palette changes of the system while the choice is "system".
        t->m_filterInstalled = true;
        QCoreApplication::instance()->installEventFilter(t);
        if (t->m_appliedDark < 0)
            t->ensureWidgetPalette();
    }
    return t->resolveDark();
}

bool Theme::resolveDark() const
{
    if (m_setting == QLatin1String("dark"))
        return true;
    if (m_setting == QLatin1String("light"))
        return false;
    // Any value other than "dark" or "light" follows the system.
    return systemIsDark();
}

void Theme::reevaluate()
{
    const bool dark = isDark();
    // Comes before the early return, because a system theme change can drop the class palettes
    // without flipping the variant.
    ensureWidgetPalette();
    if (dark == m_dark)
        return;
    // Updated before the signal, so a handler that leads back here does not announce the same
    // change twice.
    m_dark = dark;
    // Every widget paints anew with the other variant; nothing is rebuilt.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        const auto widgets = QApplication::allWidgets();
        for (QWidget *w : widgets)
            w->update();
    }
    emit appearanceChanged(dark);
}

bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application sees events of other objects too, hence the check on `watched`.
    // The zero timer lets the palette change finish before it is evaluated.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()
        && !m_applyingPalette)
        QTimer::singleShot(0, this, &Theme::reevaluate);
    return QObject::eventFilter(watched, event);
}

QColor Theme::statusColor(const QString &rawValue)
{
    if (rawValue == QLatin1String("pending"))
        return QColor(245, 166, 35);
    if (rawValue == QLatin1String("shot"))
        return QColor(52, 199, 89);
    if (rawValue == QLatin1String("reshoot"))
        return QColor(71, 145, 255);
    if (rawValue == QLatin1String("cancelled"))
        return QColor(154, 154, 154);
    // An unknown status gives an invalid colour, which callers can detect with isValid().
    return QColor();
}

QString Theme::permissionDeniedMessage(const QString &action, int level)
{
    switch (level) {
    case 0:
        return Lf("你在这个项目里是「仅查看」权限，可以浏览但不能新增或修改%@。如需编辑，请联系项目所有者调整权限。", action);
    case 1:
        return Lf("你在这个项目里是「可改状态」权限，可以修改镜头拍摄状态，但不能新增或修改%@。如需编辑，请联系项目所有者调整权限。", action);
    default:
        return L("当前操作无法完成，请刷新权限后重试。");
    }
}

QFont Theme::font(qreal pointSize, QFont::Weight weight, qreal tracking)
{
    QFont f;
    f.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Noto Sans CJK TC")});
    // The size is set in pixels, rounded, so 12.5 becomes 13. The floor of 1 matters because Qt
    // rejects a pixel size of zero or less.
    f.setPixelSize(qMax(1, qRound(pointSize)));
    f.setWeight(weight);
    if (tracking != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

void Theme::clearFieldEditorBackground()
{
    // Runs on the next pass of the event loop, so it acts on whichever field has the focus by
    // then, not at the time of the call.
    QTimer::singleShot(0, instance(), [] {
        QWidget *window = QApplication::activeWindow();
        if (!window)
            return;
        QWidget *focus = window->focusWidget();
        // A single-line field is our field editor; other editors keep their look.
        auto *edit = qobject_cast<QLineEdit *>(focus);
        // Also covers a window without a focus widget, as the cast of null gives null.
        if (!edit)
            return;
        edit->setFrame(false);
        edit->setAutoFillBackground(false);
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        edit->setPalette(p);
    });
}

} // namespace ui

#include "moc_Theme.cpp"
