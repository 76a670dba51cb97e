#pragma once

// The shared palette of the interface. Every colour is a (dark, light) pair of
// opaque sRGB values; the variant is chosen each time a colour is asked for, from
// the application's appearance setting ("mac.appearance": "light", "dark", or
// anything else = follow the system, read from the palette's lightness).
//
//   painter.fillRect(r, Theme::card());                 // resolved now
//   QColor c = Theme::border(0.8);                       // with opacity
//   ColorPair p = Palette::ink; p.resolve(true);      // explicit variant
//
// Theme::instance() emits appearanceChanged() when the resolved appearance
// flips; widgets then repaint and pick the other variant on their next paint.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

class QPalette;
class QWidget;

namespace ui {

// One light/dark colour pair. Values are 0xRRGGBB.
struct ColorPair
{
    unsigned int darkRgb;
    unsigned int lightRgb;

    QColor resolve(bool dark) const;
    // Resolved for the current appearance of Theme.
    QColor color() const;
    QColor color(qreal opacity) const;
    operator QColor() const { return color(); }
};

namespace Palette {
// Shared palette.
inline constexpr ColorPair background{0x111110, 0xF6F5F2};
inline constexpr ColorPair card{0x222221, 0xFFFFFF};
inline constexpr ColorPair surface{0x191918, 0xF1F0EC};
inline constexpr ColorPair fillStrong{0x31312E, 0xE7E5E1};
inline constexpr ColorPair fill{0x2A2A28, 0xE9E7E3};
inline constexpr ColorPair border{0x3B3A37, 0xDCD8D2};
inline constexpr ColorPair accent{0xF7F7F4, 0x050505};
inline constexpr ColorPair onAccent{0x111110, 0xFFFFFF};
inline constexpr ColorPair ink{0xEEEEE5, 0x171717};
inline constexpr ColorPair secondary{0xC9C6BF, 0x3D3A36};
inline constexpr ColorPair muted{0x97948C, 0x77716B};
inline constexpr ColorPair monogramBackground{0x2E2620, 0xD4C0A2};
inline constexpr ColorPair monogramInk{0xC8A87A, 0x7A5630};
inline constexpr ColorPair success{0x34C759, 0x34C759};
inline constexpr ColorPair fieldBackground{0x191918, 0xF6F5F2};
inline constexpr ColorPair fieldBorder{0x3B3A37, 0xDCD8D2};
inline constexpr ColorPair danger{0xF07A70, 0xC4473F};

// Pairs of single screens.
inline constexpr ColorPair avatarBackground[5] = {
    {0x2E2620, 0xD4C0A2}, {0x22262E, 0xC5C8D0}, {0x26262A, 0xD0CDD8},
    {0x262622, 0xD6CFBE}, {0x22262A, 0xC8D2CC}};
inline constexpr ColorPair avatarForeground[5] = {
    {0xC8A87A, 0x7A5630}, {0x9EA8BB, 0x4A5468}, {0xA8A4B8, 0x625A78},
    {0xB0A887, 0x6A6040}, {0x8EAAA0, 0x3D6258}};

inline constexpr ColorPair activityEditBackground{0x1E1C14, 0xF0EDE2};
inline constexpr ColorPair activityEditAccent{0xA89060, 0x806030};
inline constexpr ColorPair activityAddBackground{0x162018, 0xE4F0E8};
inline constexpr ColorPair activityAddAccent{0x50A068, 0x2D6E4A};
inline constexpr ColorPair activityDeleteBackground{0x221618, 0xF0E4E4};
inline constexpr ColorPair activityDeleteAccent{0xC07070, 0x9E3030};
inline constexpr ColorPair activityCommentBackground{0x1A1624, 0xEDE8F4};
inline constexpr ColorPair activityCommentAccent{0x9070C0, 0x6040A0};
inline constexpr ColorPair activityStatusBackground{0x1E1E14, 0xF0EEE0};
inline constexpr ColorPair activityStatusAccent{0x988850, 0x6A6028};
inline constexpr ColorPair activityMemberBackground{0x141C24, 0xE4ECF4};
inline constexpr ColorPair activityMemberAccent{0x6088C0, 0x3860A0};
inline constexpr ColorPair activityCreateBackground{0x141E1C, 0xE4F0EE};
inline constexpr ColorPair activityCreateAccent{0x50A090, 0x307060};

inline constexpr ColorPair focusBorder{0x606060, 0x9E9A95};
inline constexpr ColorPair footerColor{0x3A3A3A, 0xC8C5BE};
inline constexpr ColorPair authBackdropCenter{0x181818, 0xFDFCF8};
inline constexpr ColorPair authBackdropEdge{0x0A0A0A, 0xF1EEE8};
inline constexpr ColorPair sidebarIdleColor{0xB4B4B4, 0x615D57};
inline constexpr ColorPair syncPendingColor{0xF0A840, 0xB86A00};
// Background of selected text (the text keeps its colour on it).
inline constexpr ColorPair textSelection{0x3F638B, 0xB3D7FF};
} // namespace Palette

// The initials palette: every screen that draws a person's initials on a disc
// takes its (background, foreground) pair from the five avatar pairs above,
// by one of two rules.
struct AvatarColors
{
    ColorPair background;
    ColorPair foreground;
};
// By place in a list (a call sheet's crew rows): pair p mod 5 (p < 0 counts as 0).
AvatarColors avatarColorsAt(qsizetype position);
// By identity: pair |hash(key)| mod 5, where the key is the account id as text
// (or the shown name when no id is known). The hash is seeded once per
// process, so a key keeps its pair for the whole run.
AvatarColors avatarColorsFor(const QString &key);

// A colour that is either fixed or a palette pair resolved when it is used,
// so that a control told "ink" follows a later change of the appearance.
class ThemeColor
{
public:
    ThemeColor() = default;
    ThemeColor(const QColor &fixed) : m_fixed(fixed) {}
    ThemeColor(Qt::GlobalColor fixed) : m_fixed(fixed) {}
    ThemeColor(const ColorPair &pair, qreal opacity = 1.0) : m_pair(pair), m_hasPair(true), m_opacity(opacity) {}
    QColor resolve() const;
    bool followsAppearance() const { return m_hasPair; }

private:
    QColor m_fixed;
    ColorPair m_pair{0, 0};
    bool m_hasPair = false;
    qreal m_opacity = 1.0;
};

class Theme : public QObject
{
    Q_OBJECT
public:
    static Theme *instance();

    // --- appearance -------------------------------------------------------
    // The stored choice: "system", "light" or "dark"; any other value follows
    // the system. Kept in Settings::instance() under "mac.appearance"
    // (default "system"); a change of the stored value takes effect at once.
    static QString appearanceSetting();
    static void setAppearanceSetting(const QString &value);
    // True when colours resolve to their dark variant.
    static bool isDark();
    // "System": the application palette's window colour is dark.
    static bool systemIsDark();

    // --- palette, resolved for the current appearance ---------------------
    static QColor background() { return Palette::background.color(); }
    static QColor card() { return Palette::card.color(); }
    static QColor surface() { return Palette::surface.color(); }
    static QColor fillStrong() { return Palette::fillStrong.color(); }
    static QColor fill() { return Palette::fill.color(); }
    static QColor border(qreal opacity = 1.0) { return Palette::border.color(opacity); }
    static QColor accent(qreal opacity = 1.0) { return Palette::accent.color(opacity); }
    static QColor onAccent() { return Palette::onAccent.color(); }
    static QColor ink() { return Palette::ink.color(); }
    static QColor secondary() { return Palette::secondary.color(); }
    static QColor muted() { return Palette::muted.color(); }
    static QColor monogramBackground() { return Palette::monogramBackground.color(); }
    static QColor monogramInk() { return Palette::monogramInk.color(); }
    static QColor success() { return Palette::success.color(); }
    static QColor fieldBackground() { return Palette::fieldBackground.color(); }
    static QColor fieldBorder() { return Palette::fieldBorder.color(); }
    static QColor danger() { return Palette::danger.color(); }
    // Theme.border at opacity 0.7: 1-pt separators.
    static QColor divider() { return Palette::border.color(0.7); }

    // --- status colours (the same in both appearances) ---------------------
    // By raw value: "pending", "shot", "reshoot", "cancelled"; an unknown raw
    // value gives an invalid QColor. (ui/controls/StatusChip.h keys them by
    // ShotStatus.)
    static QColor statusColor(const QString &rawValue);

    // --- refusal text --------------------------------------------------------
    // level: PermissionLevel raw value (0 viewOnly, 1 canChangeStatus,
    // 2 canEdit, 3 projectAdmin).
    static QString permissionDeniedMessage(const QString &action, int level);

    // --- type ----------------------------------------------------------------
    // The system UI font at a size in points (= logical pixels), in the given
    // weight. `tracking` is letter spacing in points (may be negative).
    static QFont font(qreal pointSize, QFont::Weight weight = QFont::Normal, qreal tracking = 0);

    // --- widget palette -----------------------------------------------------
    // The palette every widget of the application gets (text, placeholder,
    // caret = text colour, selection, window, base, buttons, tool tips), for
    // the given appearance. The theme applies the current one to all widgets
    // and re-applies it whenever the appearance flips; the application's own
    // palette stays the system's, so "system" keeps reading it.
    static QPalette widgetPalette(bool dark);
    // Applies widgetPalette(isDark()) now (done by the theme itself once a
    // QApplication exists; callable again, e.g. after a style change).
    static void applyWidgetPalette();

    // Makes the focused field editor of the active window draw no background,
    // one event-loop turn after the call (see clearFieldEditorBackground()).
    static void clearFieldEditorBackground();

signals:
    // The resolved appearance changed (dark = isDark()).
    void appearanceChanged(bool dark);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Theme();
    void reevaluate();
    bool resolveDark() const;
    void ensureWidgetPalette();
    QString m_setting = QStringLiteral("system");
    bool m_dark = false;
    bool m_filterInstalled = false;
    bool m_applyingPalette = false;
    // Appearance of the widget palette last applied; -1 none yet.
    int m_appliedDark = -1;
};

} // namespace ui
