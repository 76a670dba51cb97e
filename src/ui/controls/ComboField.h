#pragma once

// Editable one-line field with a list of preset values that drops down in a
// floating panel under the field while it has keyboard focus. The user types
// any text or clicks a preset; Return closes the list (the field keeps the
// focus, a click on it opens the list again). A field asked to take the
// focus when shown opens its list also when its window is not the active
// one. Escape closes the open list and ends the editing; in a sheet, Escape
// with no list open closes the sheet.
//
//   auto *c = new ComboField;
//   c->setTextBinding(Binding<QString>::to(&role));
//   c->setPresets({"导演", "摄影"});
//   c->setCompactChrome(true);
//
// For shot fields with presets (framing, movement, focal length, ...) the
// caller passes the category's rules (shots/widgets/ShotFieldRules.h): stored values that are presets of the
// category are shown translated, typed translations are stored as the preset,
// and the focal length is normalised when editing ends (Return, focus lost,
// field hidden).

#include "ui/controls/Binding.h"

#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace ui {

class TextField;
class ThemeColor;
class FloatingMenuHandle;

// How a preset category shows and stores values.
struct ComboFieldRules
{
    // The category's own presets: stored values shown translated.
    QStringList categoryPresets;
    // Stored value → shown text (translation of a category preset).
    std::function<QString(const QString &)> displayText;
    // Typed text → stored value (a preset whose translation equals it exactly).
    std::function<QString(const QString &)> storedValue;
    // Normal form applied when editing ends; empty for categories without one.
    std::function<QString(const QString &)> normalize;
};

class ComboField : public QWidget
{
    Q_OBJECT
public:
    explicit ComboField(QWidget *parent = nullptr);
    ~ComboField() override;

    void setTextBinding(Binding<QString> text);
    // Reads the bound text again (the value changed elsewhere): shown text,
    // width when hugging the content, placeholder.
    void refresh();
    void setPlaceholder(const QString &placeholder);
    void setPresets(const QStringList &presets);
    QStringList presets() const { return m_presets; }
    void setRules(std::optional<ComboFieldRules> rules);
    void setFont(const QFont &font);
    void setTextColor(const ThemeColor &color);
    void setHugContent(bool on);
    // When set, the control draws the placeholder itself in this font (muted).
    void setPlaceholderFont(std::optional<QFont> font);
    void setFocusRequested(bool on);
    void setOnFocus(std::function<void()> f) { m_onFocus = std::move(f); }
    void setOnBlur(std::function<void()> f) { m_onBlur = std::move(f); }
    void setCompactChrome(bool on);

    // Stored value and the text shown for it.
    QString storedText() const { return m_text.value(); }
    QString shownText() const;
    QString displayOf(const QString &stored) const;
    // Typing into the field.
    void typeText(const QString &typed);

    void openMenu();
    void closeMenu();
    void choose(const QString &preset);
    // Applies the category's normal form when it has one (focal length).
    void normalizeFocalLength();
    // The stored text trimmed, when not empty and not one of the presets.
    std::optional<QString> customValue() const;
    qreal menuWidth() const;
    qreal menuHeight() const;
    bool isMenuOpen() const { return m_showMenu; }
    FloatingMenuHandle *menuHandle() const;
    TextField *field() const { return m_field; }
    // The field's rectangle in global coordinates, as last laid out.
    QRectF fieldFrameInScreen() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void focusChanged(bool focused);
    void escape();
    void updateHug();
    void updatePlaceholder();
    QWidget *buildMenu();

    Binding<QString> m_text;
    QString m_placeholder;
    QStringList m_presets;
    std::optional<ComboFieldRules> m_rules;
    bool m_hug = false;
    std::optional<QFont> m_placeholderFont;
    bool m_focusRequested = false;
    bool m_compact = false;
    std::function<void()> m_onFocus;
    std::function<void()> m_onBlur;

    bool m_showMenu = false;
    QPointer<FloatingMenuHandle> m_menuHandle;
    bool m_focused = false;
    bool m_placeholderStyled = false;

    TextField *m_field = nullptr;
    QLabel *m_placeholderLabel = nullptr;
};

} // namespace ui
