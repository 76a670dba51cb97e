#include "ui/controls/ComboField.h"

#include "ui/controls/ControlPaint.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/ClearScrollArea.h"
#include "ui/controls/TextField.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/EscapeScope.h"
#include "ui/theme/Theme.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QWindow>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

namespace ui {

namespace {

constexpr qreal kRow = 30;
constexpr qreal kComboSpacing = 2;
constexpr qreal kPadding = 5;
constexpr qreal kMenuRadius = 10;

struct MenuEntry
{
    enum Kind { Row, Divider } kind = Row;
    QString title;
    bool selected = false;
    std::function<void()> action;
};

// The rows of the preset menu, drawn in one widget inside a scroll area
// without visible scroll bars.
class ComboMenuList : public QWidget
{
public:
    explicit ComboMenuList(QList<MenuEntry> entries) : m_entries(std::move(entries))
    {
        setMouseTracking(true);
        qreal h = 2 * kPadding;
        for (int i = 0; i < m_entries.size(); ++i)
            h += (m_entries[i].kind == MenuEntry::Row ? kRow : 5) + (i ? kComboSpacing : 0);
        setFixedHeight(int(std::ceil(h)));
    }
    QRectF entryRect(int i) const
    {
        qreal y = kPadding;
        for (int k = 0; k < i; ++k)
            y += (m_entries[k].kind == MenuEntry::Row ? kRow : 5) + kComboSpacing;
        return QRectF(kPadding, y, width() - 2 * kPadding, m_entries[i].kind == MenuEntry::Row ? kRow : 5);
    }
    int count() const { return int(m_entries.size()); }
    void click(int i)
    {
        if (i >= 0 && i < m_entries.size() && m_entries[i].action)
            m_entries[i].action();
    }
    int hover() const { return m_hover; }
    void clearHighlight() { setHover(-1); }
    // The arrow keys: the highlight moves to the next row up or down (over
    // dividers, stopping at the ends); with none yet, ↓ starts at the first
    // row and ↑ at the last.
    void step(int delta)
    {
        int i = m_hover;
        if (i < 0)
            i = delta > 0 ? -1 : int(m_entries.size());
        for (int k = i + delta; k >= 0 && k < m_entries.size(); k += delta) {
            if (m_entries[k].kind == MenuEntry::Row) {
                setHover(k);
                if (auto *area = qobject_cast<QScrollArea *>(parentWidget() ? parentWidget()->parentWidget() : nullptr)) {
                    const QRectF r = entryRect(k);
                    area->ensureVisible(int(r.center().x()), int(r.center().y()), 0, int(r.height() / 2 + kPadding));
                }
                return;
            }
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        for (int i = 0; i < m_entries.size(); ++i) {
            const MenuEntry &e = m_entries[i];
            const QRectF r = entryRect(i);
            if (e.kind == MenuEntry::Divider) {
                p.fillRect(QRectF(r.left() + 7, r.top() + 2, r.width() - 14, 1), Theme::border(0.72));
                continue;
            }
            if (i == m_hover)
                controlpaint::fillRounded(p, r, 7, Theme::fill());
            else if (e.selected)
                controlpaint::fillRounded(p, r, 7, Theme::accent(0.055));
            QRectF content = r.adjusted(10, 0, -10, 0);
            if (e.selected) {
                const qreal tw = controlpaint::symbolWidth(QStringLiteral("checkmark"), 11);
                controlpaint::symbol(p, QStringLiteral("checkmark"), QRectF(content.right() - tw, r.top(), tw, r.height()),
                                     11, Theme::accent(), QFont::Medium);
                content.setRight(content.right() - tw - 12);
            }
            controlpaint::text(p, content, e.title, controlpaint::font(13, e.selected ? QFont::DemiBold : QFont::Medium),
                               Theme::ink());
        }
    }
    void mouseMoveEvent(QMouseEvent *e) override { setHover(rowAt(e->position())); }
    void leaveEvent(QEvent *) override { setHover(-1); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton)
            click(rowAt(e->position()));
    }

private:
    int rowAt(const QPointF &pt) const
    {
        for (int i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].kind == MenuEntry::Row && entryRect(i).contains(pt))
                return i;
        return -1;
    }
    void setHover(int i)
    {
        if (i != m_hover) {
            m_hover = i;
            update();
        }
    }
    QList<MenuEntry> m_entries;
    int m_hover = -1;
};

class ComboMenu : public QWidget
{
public:
    ComboMenu(QList<MenuEntry> entries, QSize size)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(size);
        auto *area = new QScrollArea(this);
        // The menu never takes the keyboard: typing stays in the field.
        area->setFocusPolicy(Qt::NoFocus);
        area->setGeometry(rect());
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(true);
        area->viewport()->setAutoFillBackground(false);
        list = new ComboMenuList(std::move(entries));
        area->setWidget(list);
        clearScrollBackground(area);
    }
    ComboMenuList *list = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        controlpaint::fillRounded(p, QRectF(rect()), kMenuRadius, Theme::card());
    }
    void paintOverChildren()
    {
    }
    bool event(QEvent *e) override
    {
        const bool r = QWidget::event(e);
        return r;
    }
};

// The border is drawn over the scrolling rows.
class MenuBorder : public QWidget
{
public:
    explicit MenuBorder(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        controlpaint::strokeInside(p, QRectF(rect()), kMenuRadius, Theme::border(0.9), 1);
    }
};

} // namespace

ComboField::ComboField(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_field = new TextField(this);
    m_field->setTextBinding(Binding<QString>{[this] { return shownText(); }, [this](const QString &t) { typeText(t); }});
    // Return ends the entry: the list closes, so it neither floats over the
    // next field nor takes the next click.
    m_field->setOnReturn([this] {
        normalizeFocalLength();
        closeMenu();
    });
    // Escape closes the open list and leaves the field. In a sheet (or a
    // panel that closes on Escape) with no list open, the key is the
    // sheet's: it closes.
    m_field->setOnEscape([this] {
        if (!m_showMenu && closesOnEscape(this))
            return false;
        escape();
        return true;
    });
    m_field->installEventFilter(this);
    // (Also in a popover, which would otherwise take the key first.)
    setTakesEscapeWhile(m_field, [this] { return m_showMenu; });
    row->addWidget(m_field, 1);
    m_placeholderLabel = new QLabel(m_field);
    m_placeholderLabel->setTextFormat(Qt::PlainText);
    m_placeholderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholderLabel->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(Theme::font(13));
}

ComboField::~ComboField()
{
    if (m_menuHandle)
        m_menuHandle->close(false);
    delete m_menuHandle;
}

void ComboField::setTextBinding(Binding<QString> text)
{
    m_text = std::move(text);
    m_field->refresh();
    updateHug();
    updatePlaceholder();
}

void ComboField::refresh()
{
    m_field->refresh();
    updateHug();
    updatePlaceholder();
}

void ComboField::setPlaceholder(const QString &placeholder)
{
    m_placeholder = placeholder;
    updatePlaceholder();
}

void ComboField::setPresets(const QStringList &presets) { m_presets = presets; }

void ComboField::setRules(std::optional<ComboFieldRules> rules)
{
    m_rules = std::move(rules);
    m_field->refresh();
}

void ComboField::setFont(const QFont &font)
{
    QWidget::setFont(font);
    m_field->setFont(font);
    updateHug();
}

void ComboField::setTextColor(const ThemeColor &color) { m_field->setTextColor(color); }

void ComboField::setHugContent(bool on)
{
    m_hug = on;
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->setStretchFactor(m_field, on ? 0 : 1);
    if (on && row->count() == 1)
        row->addStretch(1);
    updateHug();
}

void ComboField::setPlaceholderFont(std::optional<QFont> font)
{
    m_placeholderFont = std::move(font);
    updatePlaceholder();
}

void ComboField::setFocusRequested(bool on) { m_focusRequested = on; }

void ComboField::setCompactChrome(bool on)
{
    m_compact = on;
    if (on) {
        layout()->setContentsMargins(6, 0, 4, 0);
        setFixedHeight(FieldStyle::compactHeight);
    } else {
        layout()->setContentsMargins(0, 0, 0, 0);
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    update();
}

QString ComboField::displayOf(const QString &stored) const
{
    if (!m_rules || !m_rules->categoryPresets.contains(stored) || !m_rules->displayText)
        return stored;
    return m_rules->displayText(stored);
}

QString ComboField::shownText() const { return displayOf(m_text.value()); }

void ComboField::typeText(const QString &typed)
{
    // Typing leaves the list: a row highlighted before (by the pointer or
    // the arrow keys) no longer takes the Return that ends the typing.
    if (auto *menu = m_menuHandle ? dynamic_cast<ComboMenu *>(m_menuHandle->content()) : nullptr)
        menu->list->clearHighlight();
    m_text.write(m_rules && m_rules->storedValue ? m_rules->storedValue(typed) : typed);
    updateHug();
    updatePlaceholder();
}

std::optional<QString> ComboField::customValue() const
{
    const QString t = m_text.value().trimmed();
    if (t.isEmpty() || m_presets.contains(t))
        return std::nullopt;
    return t;
}

qreal ComboField::menuWidth() const
{
    // As wide as the rows' texts as shown (a preset in the interface
    // language), not as stored.
    QStringList titles;
    for (const QString &p : m_presets)
        titles << displayOf(p);
    if (const auto c = customValue())
        titles << *c;
    const QFont f = Theme::font(13, QFont::Medium);
    qreal w = -1;
    for (const QString &t : titles)
        w = qMax(w, controlpaint::textWidth(t, f));
    const qreal a = w < 0 ? 54 : std::ceil(w + 54);
    return qMax<qreal>(qMin<qreal>(qMax(a, fieldFrameInScreen().width()), 220), 120);
}

qreal ComboField::menuHeight() const
{
    const int c = customValue() ? 1 : 0;
    const int rows = int(m_presets.size()) + c;
    const int items = rows + c;
    return qMin<qreal>(rows * kRow + 10 + qMax(items - 1, 0) * kComboSpacing + 5 * c, 292);
}

QRectF ComboField::fieldFrameInScreen() const
{
    if (!window() || !isVisible())
        return QRectF();
    return globalFrame(this);
}

QWidget *ComboField::buildMenu()
{
    QList<MenuEntry> entries;
    const QString stored = m_text.value();
    if (const auto c = customValue()) {
        entries << MenuEntry{MenuEntry::Row, *c, true, [this] { closeMenu(); }};
        entries << MenuEntry{MenuEntry::Divider, {}, false, {}};
    }
    for (const QString &p : std::as_const(m_presets))
        entries << MenuEntry{MenuEntry::Row, displayOf(p), stored == p, [this, p] { choose(p); }};
    auto *menu = new ComboMenu(entries, QSize(int(menuWidth()), int(menuHeight())));
    new MenuBorder(menu);
    return menu;
}

void ComboField::openMenu()
{
    if (m_presets.isEmpty() || m_showMenu)
        return;
    m_showMenu = true;
    const QSizeF size(menuWidth(), menuHeight());
    QWidget *menu = buildMenu();
    QPointer<ComboField> self(this);
    m_menuHandle = new FloatingMenuHandle(menu, fieldFrameInScreen(), size, 6, 0, false, false, [self] {
        if (!self)
            return;
        self->m_showMenu = false;
        if (self->m_menuHandle)
            self->m_menuHandle->deleteLater();
        self->m_menuHandle = nullptr;
    });
    // The list's card is rounded: without a compositor the panel's corners
    // are cut to it instead of showing the window's own square ground.
    m_menuHandle->panel()->setCardShadows({}, kMenuRadius);
    // A click into the field itself (placing the caret) is no click outside
    // its list: the list stays open.
    m_menuHandle->setPassthroughFrames([self] {
        if (!self || !self->m_field->isVisible())
            return QList<QRectF>();
        return QList<QRectF>{globalFrame(self->m_field)};
    });
}

void ComboField::closeMenu()
{
    m_showMenu = false;
    if (FloatingMenuHandle *h = m_menuHandle) {
        m_menuHandle = nullptr;
        h->close(false);
        h->deleteLater();
    }
}

void ComboField::choose(const QString &preset)
{
    m_text.write(preset);
    if (m_field->isEditing())
        m_field->QLineEdit::setText(shownText());
    else
        m_field->refresh();
    closeMenu();
    updateHug();
    updatePlaceholder();
}

void ComboField::normalizeFocalLength()
{
    if (!m_rules || !m_rules->normalize)
        return;
    const QString current = m_text.value();
    const QString normal = m_rules->normalize(current);
    if (normal == current)
        return;
    m_text.write(normal);
    // Shown at once, also while the field keeps the focus.
    const int pos = m_field->cursorPosition();
    m_field->QLineEdit::setText(shownText());
    m_field->setCursorPosition(qMin(pos, int(shownText().size())));
    updateHug();
}

void ComboField::escape()
{
    closeMenu();
    // Without the application's focus (its window counted inactive) giving
    // it up sends no focus-out, and the field may never have heard of its
    // focus either (it took the window's keyboard while another window of
    // the application was the active one): the field is left all the same.
    const bool had = m_field->hasFocus();
    m_field->clearFocus();
    if (!had)
        focusChanged(false);
}

void ComboField::focusChanged(bool focused)
{
    m_focused = focused;
    QPointer<ComboField> self(this);
    if (focused) {
        Theme::clearFieldEditorBackground();
        if (m_onFocus)
            m_onFocus();
        QMetaObject::invokeMethod(
            this, [self] {
                if (self && self->m_focused)
                    self->openMenu();
            },
            Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            this, [self] {
                if (!self || self->m_focused)
                    return;
                self->closeMenu();
                self->normalizeFocalLength();
                if (self->m_onBlur)
                    self->m_onBlur();
            },
            Qt::QueuedConnection);
    }
}

bool ComboField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason && !m_focused)
                focusChanged(true);
            break;
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            // The menu panel never takes the focus; where the window system
            // activates it anyway, the field keeps editing.
            if (reason == Qt::ActiveWindowFocusReason && m_menuHandle && m_menuHandle->panel()
                && QGuiApplication::focusWindow() == m_menuHandle->panel()->windowHandle()) {
                QPointer<ComboField> self(this);
                QMetaObject::invokeMethod(
                    this, [self] {
                        if (self && self->window()) {
                            self->window()->activateWindow();
                            self->m_field->setFocus(Qt::OtherFocusReason);
                        }
                    },
                    Qt::QueuedConnection);
                break;
            }
            if (reason != Qt::PopupFocusReason && m_focused)
                focusChanged(false);
            break;
        }
        case QEvent::MouseButtonPress:
            if (m_focused)
                openMenu();
            break;
        case QEvent::KeyPress: {
            // ↓ / ↑ move through the presets, Return takes the highlighted one.
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
                break;
            auto *menu = m_menuHandle ? dynamic_cast<ComboMenu *>(m_menuHandle->content()) : nullptr;
            if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
                if (!menu) {
                    openMenu();
                    menu = m_menuHandle ? dynamic_cast<ComboMenu *>(m_menuHandle->content()) : nullptr;
                }
                if (menu)
                    menu->list->step(key->key() == Qt::Key_Down ? 1 : -1);
                return true;
            }
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && menu && menu->list->hover() >= 0) {
                menu->list->click(menu->list->hover());
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ComboField::updateHug()
{
    if (!m_hug) {
        m_field->setMinimumWidth(0);
        m_field->setMaximumWidth(QWIDGETSIZE_MAX);
        return;
    }
    const QString t = m_field->QLineEdit::text();
    int w = int(std::ceil(controlpaint::textWidth(t.isEmpty() ? m_field->placeholderText() : t, m_field->font()))) + 6;
    // Never wider than the control may grow: a longer text ends in an
    // ellipsis (or scrolls while edited) instead of being cut at its edge.
    if (maximumWidth() < QWIDGETSIZE_MAX) {
        const QMargins m = layout()->contentsMargins();
        w = qMin(w, maximumWidth() - m.left() - m.right());
    }
    m_field->setFixedWidth(qMax(w, 8));
}

void ComboField::updatePlaceholder()
{
    if (!m_placeholderFont) {
        m_field->setPlaceholder(m_placeholder);
        m_placeholderLabel->hide();
        return;
    }
    m_field->setPlaceholder(QString());
    m_placeholderLabel->setText(m_placeholder);
    m_placeholderLabel->setFont(*m_placeholderFont);
    // A label inside a line edit draws in the edit's text role unless told
    // otherwise: give it its own, muted.
    m_placeholderLabel->setForegroundRole(QPalette::WindowText);
    if (!m_placeholderStyled) {
        m_placeholderStyled = true;
        styleLabel(m_placeholderLabel, *m_placeholderFont, Palette::muted);
    }
    m_placeholderLabel->setGeometry(2, 0, qMax(m_field->width(), m_placeholderLabel->sizeHint().width()), m_field->height());
    m_placeholderLabel->setVisible(m_text.value().isEmpty() && !m_placeholder.isEmpty());
}

void ComboField::paintEvent(QPaintEvent *)
{
    if (!m_compact)
        return;
    QPainter p(this);
    FieldStyle::paintCompact(p, QRectF(rect()));
}

void ComboField::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_focusRequested) {
        QPointer<ComboField> self(this);
        QMetaObject::invokeMethod(
            this, [self] {
                if (!self)
                    return;
                self->m_field->setFocus(Qt::OtherFocusReason);
                // While another window of the application is the active one
                // the field takes its window's keyboard without hearing of
                // it (no focus event): it is focused all the same, and its
                // list opens.
                QWidget *w = self->m_field->window();
                if (!self->m_focused && w && !w->isActiveWindow() && w->focusWidget() == self->m_field)
                    self->focusChanged(true);
            },
            Qt::QueuedConnection);
    }
}

void ComboField::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    closeMenu();
    normalizeFocalLength();
}

void ComboField::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    updatePlaceholder();
}

FloatingMenuHandle *ComboField::menuHandle() const
{
    return m_menuHandle;
}

} // namespace ui

#include "moc_ComboField.cpp"
