/*
 * Builds the parts of a settings page: groups stack rows, and a row sets its texts beside a
 * trailing control such as a button, segmented choice, switch or picker. The controls that show a
 * value hold a Binding, read it again when they paint or take input, and write changes back
 * through it. The picker opens its menu through a floating handle; either closeMenu() or the
 * handle's callback then drops the handle, stops watching Escape and turns the chevron back. A
 * shared event filter marks controls focused by Tab, and the focus ring is painted from that mark.
 */
#include "ui/controls/SettingsControls.h"

#include "ui/controls/ControlPaint.h"
#include "ui/controls/LinkOpening.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Symbols.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace ui {

namespace {

QLabel *makeLabel(const QString &text, qreal size, QFont::Weight weight, const ColorPair &color, bool wrap)
{
    auto *l = new QLabel(text);
    styleLabel(l, Theme::font(size, weight), color);
    l->setWordWrap(wrap);
    // Left to itself, QLabel guesses the format and would render a text that looks like markup as
    // rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

void ensureArrowSymbol()
{
    // "arrow.up.right": Material Design Icons "arrow-top-right".
    if (!Symbols::contains(QStringLiteral("arrow.up.right")))
        Symbols::add(QStringLiteral("arrow.up.right"), 0xF05C);
}

// Marks a settings control that got the focus from the keyboard (Tab): only
// then does it show its focus ring, not when its window's activation or a
// program handed it the focus.
class SettingsKeyboardFocusMark : public QObject
{
public:
    // One filter object, owned by qApp, serves all watched controls. It holds no state of its own:
    // the mark is a dynamic property on the control.
    static void watch(QWidget *w)
    {
        static SettingsKeyboardFocusMark *mark = new SettingsKeyboardFocusMark(qApp);
        w->installEventFilter(mark);
    }

protected:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // The window losing and regaining the keyboard (another window, a
        // popup, a screen grab) keeps the mark as it was.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false;
        // Set when Tab or Backtab brings the focus, cleared when the focus comes another way or
        // goes to another control.
        watched->setProperty("settingsKeyboardFocus", event->type() == QEvent::FocusIn
                                                          && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason));
        // The filter just observes; the control still gets its focus event.
        return false;
    }
};

// Both tests are needed: the mark outlives a deactivation of the window, during which hasFocus()
// is false.
bool showsSettingsFocusRing(const QWidget *w)
{
    return w->hasFocus() && w->property("settingsKeyboardFocus").toBool();
}

// The keyboard focus ring of the settings controls, inside the control's edge.
void paintSettingsFocusRing(QPainter &p, const QRectF &r, qreal radius)
{
    controlpaint::strokeInside(p, r, radius, Palette::focusBorder.color(), 2);
}

// Return and Enter are not included; the link row accepts them in addition.
bool isSettingsPressKey(const QKeyEvent *e)
{
    return e->key() == Qt::Key_Space || e->key() == Qt::Key_Select;
}

QColor mixSettingsColors(const QColor &a, const QColor &b, qreal t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

} // namespace

// ---------------------------------------------------------------------------
// Group

SettingsGroup::SettingsGroup(const std::optional<QString> &title, QWidget *parent) : QWidget(parent)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // An empty string still makes a label. Without a title there is none, so title() returns an
    // empty string and setTitle() does nothing.
    if (title) {
        m_title = makeLabel(*title, 15, QFont::DemiBold, Palette::ink, false);
        m_title->setContentsMargins(0, 0, 0, 4);
        v->addWidget(m_title);
    }
    // Rows get a layout of their own, which keeps them below the title whenever they are added.
    m_content = new QVBoxLayout;
    m_content->setSpacing(0);
    m_content->setContentsMargins(0, 0, 0, 0);
    v->addLayout(m_content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Rows stand in the order of the calls, and the group becomes the parent of the row.
void SettingsGroup::addRow(QWidget *row) { m_content->addWidget(row); }

QString SettingsGroup::title() const
{
    return m_title ? m_title->text() : QString();
}

void SettingsGroup::setTitle(const QString &title)
{
    if (m_title)
        m_title->setText(title);
}

// ---------------------------------------------------------------------------
// Row

SettingsRow::SettingsRow(const QString &title, QWidget *trailing, const QStringList &detail, bool last,
                               QWidget *parent)
    : QWidget(parent), m_trailing(trailing), m_last(last)
{
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 12, 0, 12);
    h->setSpacing(20);
    auto *col = new QVBoxLayout;
    col->setSpacing(3);
    col->setContentsMargins(0, 0, 0, 0);
    m_title = makeLabel(title, 14, QFont::Normal, Palette::ink, true);
    col->addWidget(m_title);
    m_detail = new QVBoxLayout;
    m_detail->setSpacing(3);
    m_detail->setContentsMargins(0, 0, 0, 0);
    // These labels are remembered so that setDetailTexts() can change them in place; widgets added
    // by setDetailWidget() are not in the list.
    for (const QString &d : detail) {
        m_detailLabels.append(makeLabel(d, 13, QFont::Normal, Palette::muted, true));
        m_detail->addWidget(m_detailLabels.last());
    }
    col->addLayout(m_detail);
    // Wrapped in a widget, the title and details are centred vertically as one block, and the
    // stretch of 1 gives them the spare width.
    auto *colBox = new QWidget;
    colBox->setLayout(col);
    colBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    h->addWidget(colBox, 1, Qt::AlignVCenter);
    // The flexible space between the two is at least 12 pt, with the row's
    // 20 pt spacing on both of its sides: at least 52 pt from text to control.
    h->addSpacing(12 + 20);
    if (trailing) {
        h->addWidget(trailing, 0, Qt::AlignVCenter);
        // A switch, segmented choice or picker has no words of its own.
        if (trailing->accessibleName().isEmpty()
            && (qobject_cast<SettingsToggle *>(trailing) || qobject_cast<SettingsSegmented *>(trailing)
                || qobject_cast<SettingsPicker *>(trailing)))
            trailing->setAccessibleName(title);
    }
    // A row with a short title and no details still has this height; wrapped text makes it taller.
    setMinimumHeight(54);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

// The widget goes below the detail texts and below widgets added earlier; null is ignored.
void SettingsRow::setDetailWidget(QWidget *detail)
{
    if (detail)
        m_detail->addWidget(detail);
}

QString SettingsRow::title() const
{
    return m_title->text();
}

// A trailing control whose accessible name differs from the current title has a name of its own
// and keeps it.
void SettingsRow::setTitle(const QString &title)
{
    // A control named after the row takes the new name too.
    if (m_trailing && m_trailing->accessibleName() == m_title->text())
        m_trailing->setAccessibleName(title);
    // Comes last, because the comparison above needs the old title.
    m_title->setText(title);
}

// Replaces the texts pairwise up to the shorter list and creates no labels. With two labels and
// one new text the second label keeps its words; with three texts the third is dropped.
void SettingsRow::setDetailTexts(const QStringList &detail)
{
    for (qsizetype i = 0; i < m_detailLabels.size() && i < detail.size(); ++i)
        m_detailLabels.at(i)->setText(detail.at(i));
}

void SettingsRow::setLast(bool last)
{
    m_last = last;
    update();
}

void SettingsRow::paintEvent(QPaintEvent *)
{
    if (m_last)
        return;
    QPainter p(this);
    // One unit high at the very bottom, inside the row's lower margin of 12, so it does not touch
    // the content.
    p.fillRect(QRectF(0, height() - 1, width(), 1), Theme::divider());
}

// ---------------------------------------------------------------------------
// Button

SettingsButton::SettingsButton(const QString &label, const std::optional<QString> &icon,
                                     std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setText(label);
    setFont(Theme::font(13, QFont::Medium));
    setAttribute(Qt::WA_Hover);
    // Tab reaches the button, while a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    SettingsKeyboardFocusMark::watch(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Calling an empty std::function throws, so an empty action is not connected.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
    // Colours are fetched while painting, so a repaint is enough to follow a change of appearance.
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void SettingsButton::setProminent(bool on) { m_prominent = on; update(); }
void SettingsButton::setDestructive(bool on) { m_destructive = on; update(); }
// The icon is part of the width in sizeHint(), hence the new layout as well as the repaint.
void SettingsButton::setIconName(const std::optional<QString> &icon) { m_icon = icon; updateGeometry(); update(); }

// Shows a spinner in the place of the icon. The enabled state is left alone, so a caller that
// wants no clicks meanwhile has to disable the button itself.
void SettingsButton::setBusy(bool on)
{
    // Without this check a repeated `true` would start a second endless animation and lose the
    // pointer to the first.
    if (m_busy == on)
        return;
    m_busy = on;
    if (on) {
        m_spin = new QVariantAnimation(this);
        m_spin->setStartValue(0.0);
        m_spin->setEndValue(360.0);
        m_spin->setDuration(900);
        // Loops without end, until setBusy(false) deletes the animation.
        m_spin->setLoopCount(-1);
        connect(m_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        m_spin->start();
    } else {
        delete m_spin;
        m_spin = nullptr;
    }
    // The spinner takes 12 and the icon its own width, so the size hint changes with the state.
    updateGeometry();
    update();
}

// The 22 is the margin of 11 on both sides. A label 40 wide needs 62, and 79 while busy (12 for
// the spinner, 5 for the gap). These numbers must agree with the offsets in paintEvent(), or the
// label loses room.
QSize SettingsButton::sizeHint() const
{
    qreal w = controlpaint::textWidth(text(), font());
    if (m_busy)
        w += 12 + 5;
    else if (m_icon)
        w += controlpaint::symbolWidth(*m_icon, 11) + 5;
    return QSize(int(std::ceil(w)) + 22, 28);
}

// Prominent wins over destructive when both are set.
QColor SettingsButton::textColor() const
{
    if (m_prominent)
        return Theme::onAccent();
    return m_destructive ? Theme::danger() : Theme::ink();
}

// Hover changes the fill just for an enabled button that is not prominent.
QColor SettingsButton::fillColor() const
{
    if (m_prominent)
        return Theme::accent();
    return m_hover && isEnabled() ? Theme::surface() : Theme::card();
}

QColor SettingsButton::borderColor() const { return m_prominent ? QColor(Qt::transparent) : Theme::border(); }

void SettingsButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    const QRectF r(rect());
    controlpaint::fillRounded(p, r, 7, fillColor());
    controlpaint::strokeInside(p, r, 7, borderColor(), 1);
    const QColor c = textColor();
    // Left edge of what is drawn next; the spinner or the icon moves it on by its width and a gap
    // of 5.
    qreal x = 11;
    if (m_busy) {
        // Mini spinner: an arc turning.
        const QRectF s(x, (height() - 12) / 2.0, 12, 12);
        p.save();
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
        // QPainter counts sixteenths of a degree, counter-clockwise when positive. An animation
        // value of 90 becomes 1440 and is passed negated, so the 270-degree arc turns clockwise.
        const int start = int((m_spin ? m_spin->currentValue().toReal() : 0) * 16);
        p.drawArc(s.adjusted(1, 1, -1, -1), -start, 270 * 16);
        p.restore();
        x += 12 + 5;
    } else if (m_icon) {
        const qreal iw = controlpaint::symbolWidth(*m_icon, 11);
        controlpaint::symbol(p, *m_icon, QRectF(x, 0, iw, height()), 11, c, QFont::Medium);
        x += iw + 5;
    }
    controlpaint::text(p, QRectF(x, 0, width() - x - 11, height()), text(), font(), c);
    if (showsSettingsFocusRing(this)) {
        p.setOpacity(1.0);
        paintSettingsFocusRing(p, r, 7);
    }
}

void SettingsButton::enterEvent(QEnterEvent *) { m_hover = true; update(); }
void SettingsButton::leaveEvent(QEvent *) { m_hover = false; update(); }

// ---------------------------------------------------------------------------
// Segmented

SettingsSegmented::SettingsSegmented(QList<SettingsOption> options, Binding<QVariant> selection,
                                           QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_selection(std::move(selection))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    SettingsKeyboardFocusMark::watch(this);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(150);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    // The animated value is the share of the way that the pill has gone between two segments.
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    connect(m_anim, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    // The signal comes when a run reaches its end, not when stop() interrupts it. Clearing m_from
    // then marks the pill as resting.
    connect(m_anim, &QVariantAnimation::finished, this, [this] { m_from = -1; update(); });
    const int selected = selectedIndex();
    setAccessibleDescription(selected >= 0 ? m_options[selected].second : QString());
}

void SettingsSegmented::setOptions(QList<SettingsOption> options)
{
    m_options = std::move(options);
    const int selected = selectedIndex();
    // followSelection() sets the description when the index changes; new labels under the same
    // index need it set here.
    setAccessibleDescription(selected >= 0 ? m_options[selected].second : QString());
    updateGeometry();
    update();
}

// The pill is not moved here: the repaint calls followSelection(), which notices a different
// index.
void SettingsSegmented::setSelectionBinding(Binding<QVariant> selection)
{
    m_selection = std::move(selection);
    update();
}

// Reads the binding anew and returns the first option with an equal value, or -1 when none
// matches, so callers must check before indexing.
int SettingsSegmented::selectedIndex() const
{
    const QVariant sel = m_selection.value();
    for (int i = 0; i < m_options.size(); ++i)
        if (m_options[i].first == sel)
            return i;
    return -1;
}

bool SettingsSegmented::isAnimating() const { return m_anim->state() == QAbstractAnimation::Running; }

// Gives 1.0 when no move is under way, so the painting code treats a resting pill like one that
// has arrived.
qreal SettingsSegmented::progress() const
{
    return isAnimating() && m_from >= 0 ? m_anim->currentValue().toReal() : 1.0;
}

// Compares the bound selection with the index handled last and starts the pill's move if they
// differ. It is called from click() and from each paint; the early return keeps the repaints of a
// running animation from starting it over.
void SettingsSegmented::followSelection()
{
    const int now = selectedIndex();
    if (now == m_shown)
        return;
    // The first drawing, or no segment before or after: no move to show.
    if (m_shown >= 0 && now >= 0 && isVisible()) {
        // The move starts at the segment selected before, even if the pill was still on its way
        // there.
        m_from = m_shown;
        m_anim->stop();
        m_anim->start();
    } else {
        m_anim->stop();
        m_from = -1;
    }
    // Updated after the branch above, which needs the old index for m_from.
    m_shown = now;
    setAccessibleDescription(now >= 0 ? m_options[now].second : QString());
}

// Interpolates the position and the width between two segments. From x 2, width 40 to x 42, width
// 60, half way gives x 22, width 50. Without a selection the rectangle is empty, and paintEvent()
// draws no pill.
QRectF SettingsSegmented::pillRect() const
{
    const int sel = selectedIndex();
    if (sel < 0)
        return QRectF();
    const QRectF to = segmentRect(sel);
    const qreal t = progress();
    if (t >= 1.0 || m_from < 0)
        return to;
    const QRectF from = segmentRect(m_from);
    return QRectF(from.x() + (to.x() - from.x()) * t, to.y(), from.width() + (to.width() - from.width()) * t,
                  to.height());
}

// The labels fade along with the pill: the arriving one from secondary to ink, the one left behind
// the other way round.
QColor SettingsSegmented::labelColor(int index) const
{
    const int sel = selectedIndex();
    const qreal t = progress();
    if (index == sel)
        return t >= 1.0 ? Theme::ink() : mixSettingsColors(Theme::secondary(), Theme::ink(), t);
    if (index == m_from && t < 1.0)
        return mixSettingsColors(Theme::ink(), Theme::secondary(), t);
    return Theme::secondary();
}

// Adds up the widths that segmentRect() uses, plus the inset of 2 at both ends. Labels 30.2 and 41
// wide become 31 + 22 and 41 + 22, so the total is 4 + 53 + 63 = 120.
QSize SettingsSegmented::sizeHint() const
{
    qreal w = 4;
    const QFont f = Theme::font(13, QFont::Medium);
    for (const auto &o : m_options)
        w += std::ceil(controlpaint::textWidth(o.second, f)) + 22;
    return QSize(int(w), 30);
}

// Walks from the left because each width depends on its label. An index outside the options yields
// an empty rectangle.
QRectF SettingsSegmented::segmentRect(int index) const
{
    const QFont f = Theme::font(13, QFont::Medium);
    qreal x = 2;
    for (int i = 0; i < m_options.size(); ++i) {
        const qreal w = std::ceil(controlpaint::textWidth(m_options[i].second, f)) + 22;
        if (i == index)
            return QRectF(x, 2, w, 26);
        x += w;
    }
    return QRectF();
}

void SettingsSegmented::click(int index)
{
    if (index < 0 || index >= m_options.size())
        return;
    m_selection.write(m_options[index].first); // also when already selected
    // Reads the binding back, so a value that it refuses leaves the pill in place.
    followSelection();
    update();
}

void SettingsSegmented::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A change of the bound value made elsewhere moves the pill too.
    followSelection();
    controlpaint::fillRounded(p, QRectF(rect()), 8, Theme::surface());
    const QRectF pill = pillRect();
    if (!pill.isEmpty()) {
        // Shadow: black at 6 %, radius 1, 0.5 pt down.
        controlpaint::fillRounded(p, pill.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5), 6.5, QColor(0, 0, 0, 15));
        controlpaint::fillRounded(p, pill, 6, Theme::card());
        controlpaint::strokeInside(p, pill, 6, Theme::border(), 1);
    }
    const QFont f = Theme::font(13, QFont::Medium);
    for (int i = 0; i < m_options.size(); ++i)
        controlpaint::text(p, segmentRect(i), m_options[i].second, f, labelColor(i), Qt::AlignHCenter);
    if (showsSettingsFocusRing(this))
        paintSettingsFocusRing(p, QRectF(rect()), 8);
}

// The border of 2 around the segments belongs to none of them and gives -1.
int SettingsSegmented::segmentAt(const QPointF &pos) const
{
    for (int i = 0; i < m_options.size(); ++i)
        if (segmentRect(i).contains(pos))
            return i;
    return -1;
}

void SettingsSegmented::mousePressEvent(QMouseEvent *e)
{
    // A press of another button, or one beside the segments, stores -1, and the release then does
    // nothing.
    m_pressed = e->button() == Qt::LeftButton ? segmentAt(e->position()) : -1;
}

void SettingsSegmented::mouseReleaseEvent(QMouseEvent *e)
{
    // A click: pressed and released on the same segment.
    const int pressed = m_pressed;
    // Cleared before the click, so that a later release without a press of its own selects
    // nothing.
    m_pressed = -1;
    if (e->button() == Qt::LeftButton && pressed >= 0 && segmentAt(e->position()) == pressed)
        click(pressed);
}

// Left and Right step the selection without wrapping round. With three options and the last one
// selected, Right gives qBound(0, 3, 2) = 2, and click() writes the same value again.
void SettingsSegmented::keyPressEvent(QKeyEvent *e)
{
    const int step = e->key() == Qt::Key_Left ? -1 : e->key() == Qt::Key_Right ? 1 : 0;
    if (!step || m_options.isEmpty()) {
        // Handing other keys to QWidget leaves them unaccepted, so that a parent can use them.
        QWidget::keyPressEvent(e);
        return;
    }
    const int at = selectedIndex();
    // With nothing selected, Right starts at the first option and Left at the last.
    click(at < 0 ? (step > 0 ? 0 : int(m_options.size()) - 1) : qBound(0, at + step, int(m_options.size()) - 1));
}


// ---------------------------------------------------------------------------
// Toggle

SettingsToggle::SettingsToggle(Binding<bool> isOn, QWidget *parent)
    : QAbstractButton(parent), m_isOn(std::move(isOn))
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    SettingsKeyboardFocusMark::watch(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
    syncChecked();
}

void SettingsToggle::setBinding(Binding<bool> isOn)
{
    m_isOn = std::move(isOn);
    syncChecked();
    update();
}

// Copies the bound value into the button's checked state; the binding is the authority, the
// checked state a mirror.
void SettingsToggle::syncChecked()
{
    const bool on = m_isOn.value();
    if (isChecked() == on)
        return;
    // setChecked() calls checkStateSet(), which would write the value straight back to the
    // binding; the flag stops that. The toggled() signal is still emitted.
    m_syncing = true;
    setChecked(on);
    m_syncing = false;
}

QSize SettingsToggle::sizeHint() const { return QSize(32, 18); }

// QAbstractButton calls this on a click. The base version would flip the checked state itself;
// here the bound value is flipped and the button follows what the binding then holds.
void SettingsToggle::nextCheckState()
{
    m_isOn.write(!m_isOn.value());
    syncChecked();
    update();
}

// Reached through setChecked(), so checking the button from code changes the bound value as well.
void SettingsToggle::checkStateSet()
{
    if (m_syncing)
        return;
    m_isOn.write(isChecked());
    syncChecked(); // a binding that refuses the value puts the button back
    update();
}

void SettingsToggle::paintEvent(QPaintEvent *)
{
    syncChecked(); // the bound value may have changed elsewhere
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.45);
    const bool on = m_isOn.value();
    const QRectF r(rect());
    // A radius of half the height makes the ends of the track round.
    controlpaint::fillRounded(p, r, r.height() / 2, on ? Theme::accent() : Theme::fillStrong());
    if (!on)
        controlpaint::strokeInside(p, r, r.height() / 2, Theme::border(), 1);
    // Leaves 2 around the knob. At 32 by 18 it is 14 across, with its centre at x 9 when off and
    // at x 23 when on.
    const qreal d = r.height() - 4;
    const QPointF c(on ? r.right() - 2 - d / 2 : r.left() + 2 + d / 2, r.center().y());
    // The knob's shadow: one unit larger and half a unit lower, drawn first so that the knob
    // covers its middle.
    controlpaint::fillCircle(p, c + QPointF(0, 0.5), d + 1, QColor(0, 0, 0, 30));
    controlpaint::fillCircle(p, c, d, on ? Theme::onAccent() : Theme::card());
    if (showsSettingsFocusRing(this)) {
        p.setOpacity(1.0);
        paintSettingsFocusRing(p, r, r.height() / 2);
    }
}

// ---------------------------------------------------------------------------
// Link row

namespace {

// Called in the initialiser list of SettingsLinkRow, before its SettingsRow base exists; it
// therefore is a free function and returns a widget without a parent, which the row's layout
// adopts.
QWidget *linkTrailing(const std::optional<QString> &value)
{
    // Must come before the arrow is drawn, which looks the symbol up by name.
    ensureArrowSymbol();
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    if (value)
        h->addWidget(makeLabel(*value, 13, QFont::Normal, Palette::muted, false));
    auto *arrow = new QLabel;
    // A pixmap keeps the colour it was drawn with, so it is made anew when the appearance changes.
    // The label is the context of the connection, which thus ends with it.
    auto paintArrow = [arrow] {
        arrow->setPixmap(Symbols::pixmap(QStringLiteral("arrow.up.right"), 12, Theme::muted(), 2.0));
    };
    paintArrow();
    QObject::connect(Theme::instance(), &Theme::appearanceChanged, arrow, paintArrow);
    h->addWidget(arrow);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return w;
}

} // namespace

SettingsLinkRow::SettingsLinkRow(const QString &title, const std::optional<QString> &subtitle,
                                       const std::optional<QString> &value, const QString &url, bool last,
                                       QWidget *parent)
    : SettingsRow(title, linkTrailing(value), subtitle ? QStringList{*subtitle} : QStringList{}, last, parent),
      m_url(url)
{
    // Lets the mouse through all labels and boxes, at whatever depth, so that a press anywhere in
    // the row reaches the row itself. Widgets added later by setDetailWidget() are not covered.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::TabFocus);
    SettingsKeyboardFocusMark::watch(this);
    // The row is announced as one item: title "Version" with value "2" reads "Version, 2".
    setAccessibleName(value ? title + QStringLiteral(", ") + *value : title);
    setAccessibleDescription(url);
}

void SettingsLinkRow::paintEvent(QPaintEvent *e)
{
    SettingsRow::paintEvent(e);
    if (showsSettingsFocusRing(this)) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // One unit less at the top and the bottom keeps the ring off the divider.
        paintSettingsFocusRing(p, QRectF(rect()).adjusted(0, 1, 0, -1), 6);
    }
}

void SettingsLinkRow::keyPressEvent(QKeyEvent *e)
{
    if (isSettingsPressKey(e) || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        activate();
        return;
    }
    SettingsRow::keyPressEvent(e);
}

void SettingsLinkRow::mousePressEvent(QMouseEvent *e)
{
    // The press is not handed to QWidget, which would ignore it; accepted here, it brings the
    // matching release to the row.
    m_pressed = e->button() == Qt::LeftButton;
}

// Opens the link and tells whether an attempt was made. Strict parsing rejects malformed text, and
// an address without a scheme, such as "docs/page", is refused too.
bool SettingsLinkRow::activate()
{
    const QUrl url(m_url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    // Created at the first use and kept for later ones; the row owns it.
    if (!m_links)
        m_links = new LinkOpener(this);
    m_links->open(url);
    return true;
}

void SettingsLinkRow::mouseReleaseEvent(QMouseEvent *e)
{
    const bool pressed = m_pressed;
    m_pressed = false;
    if (pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        activate();
}

// ---------------------------------------------------------------------------
// Picker

SettingsPicker::SettingsPicker(QList<SettingsOption> options, Binding<QVariant> selection, qreal minWidth,
                                     QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_selection(std::move(selection)), m_minWidth(minWidth)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    SettingsKeyboardFocusMark::watch(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(150);
    m_anim->setEasingCurve(QEasingCurve::OutCubic);
    // m_turn is how far the chevron has turned, from 0 (closed) to 1 (open). Later animations
    // start from it, so one interrupted half way reverses without a jump.
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_turn = v.toReal();
        update();
    });
    describe();
}

// The menu's handle is not a child of the picker, so an open menu has to be closed here.
SettingsPicker::~SettingsPicker() { closeMenu(); }

bool SettingsPicker::isMenuOpen() const { return m_handle && m_handle->isOpen(); }

// The button shows the selected title, so its description and its width have to follow the new
// binding.
void SettingsPicker::setSelectionBinding(Binding<QVariant> selection)
{
    m_selection = std::move(selection);
    describe();
    updateGeometry();
    update();
}

void SettingsPicker::describe() { setAccessibleDescription(selectedTitle()); }

void SettingsPicker::setOptions(QList<SettingsOption> options)
{
    m_options = std::move(options);
    describe();
    updateGeometry();
    update();
}

// An unmatched value gives an empty string: the button stays blank instead of showing some other
// option.
QString SettingsPicker::selectedTitle() const
{
    const QVariant sel = m_selection.value();
    for (const auto &o : m_options)
        if (o.first == sel)
            return o.second;
    return QString();
}

// With a title 60 wide and a chevron 9 wide the sum is 11 + 60 + 20 + 9 + 11 = 111; a larger
// m_minWidth takes its place.
QSize SettingsPicker::sizeHint() const
{
    const qreal w = 11 + controlpaint::textWidth(selectedTitle(), Theme::font(13, QFont::Medium)) + 8 + 4 + 8
        + controlpaint::symbolWidth(QStringLiteral("chevron.down"), 9.5) + 11;
    return QSize(int(std::ceil(qMax(w, m_minWidth))), 28);
}

// A hidden picker has an empty anchor, so menuSize() then rests on the minimum and the labels.
QRectF SettingsPicker::anchor() const
{
    if (!isVisible())
        return QRectF();
    return globalFrame(this);
}

// The height is 30 a row plus the inset of 4 above and below, as in rowRect(): three options give
// 98.
QSizeF SettingsPicker::menuSize() const
{
    // As wide as the button (at least the minimum), and wider where a label
    // would not fit beside the tick: translated labels run longer than the
    // widths chosen for the Chinese ones ("Can change status").
    return QSizeF(std::max({anchor().width(), m_minWidth, SettingsPickerMenu::fittingWidth(m_options)}),
                  30.0 * m_options.size() + 8);
}

// Opens the menu, or closes it when a handle exists. Options and value are copied into the new
// menu, so later changes to the picker do not reach an open one.
void SettingsPicker::press()
{
    if (m_handle) {
        closeMenu();
        return;
    }
    const QSizeF size = menuSize();
    // The callbacks below can outlive the picker; the guarded pointer lets them notice that it is
    // gone.
    QPointer<SettingsPicker> self(this);
    auto *menu = new SettingsPickerMenu(m_options, m_selection.value(), [self](const QVariant &v) {
        if (self)
            self->pick(v);
    });
    menu->setFixedSize(size.toSize());
    auto *handle = new FloatingMenuHandle(menu, anchor(), size, 6, 32, false, false, [self] {
        if (!self)
            return;
        // Deleted later, not at once, because the handle may still be running the code that called
        // this.
        if (self->m_handle)
            self->m_handle->deleteLater();
        self->m_handle = nullptr;
        // Without this the picker would go on filtering the events of the whole application after
        // the menu has closed.
        self->watchEscape(false);
        self->m_anim->stop();
        self->m_anim->setStartValue(self->m_turn);
        self->m_anim->setEndValue(0.0);
        self->m_anim->start();
    });
    if (handle->panel())
        handle->panel()->setCardShadows({FloatingPanel::Shadow{QColor(0, 0, 0, 31), 12, QPointF(0, 4)}}, 10);
    // From here on the picker counts as open: paintEvent() keeps the hover fill, and eventFilter()
    // takes Escape.
    m_handle = handle;
    watchEscape(true);
    m_anim->stop();
    // Starts at the present angle: a menu reopened while the chevron is back at 0.4 turns it from
    // 0.4 to 1.
    m_anim->setStartValue(m_turn);
    m_anim->setEndValue(1.0);
    m_anim->start();
    update();
}

void SettingsPicker::pick(const QVariant &value)
{
    // Written before closing, because `value` refers into the option list of the menu that is
    // about to go.
    m_selection.write(value);
    closeMenu();
    describe();
    updateGeometry();
}

// While the menu is open, Escape closes the menu and nothing else: the
// keyboard stays where it was (in the sheet or page around the picker), and
// that sheet would otherwise take the key for itself and close.
void SettingsPicker::watchEscape(bool on)
{
    // closeMenu() asks for `false` even with no menu open; the flag makes such calls do nothing.
    if (on == m_watchingEscape)
        return;
    m_watchingEscape = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// Installed on the application, so it sees the events of all objects while the menu is open. It
// takes plain Escape aimed at a widget in the picker's window or the menu's panel and passes the
// rest on.
bool SettingsPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_handle || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
        return QWidget::eventFilter(watched, event);
    // The cast holds for both types let through above, as ShortcutOverride is delivered as a
    // QKeyEvent too.
    auto *key = static_cast<QKeyEvent *>(event);
    auto *target = qobject_cast<QWidget *>(watched);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier || !target
        || (target->window() != window() && target->window() != m_handle->panel()))
        return QWidget::eventFilter(watched, event);
    // Accepting ShortcutOverride tells Qt to deliver the key as an ordinary press instead of
    // triggering a shortcut; the menu closes on the KeyPress that follows.
    event->accept();
    if (event->type() == QEvent::KeyPress)
        closeMenu();
    // Ends the delivery here, so the sheet around the picker never gets this Escape.
    return true;
}

// Can be called at any time, also without an open menu: pick(), Escape, hiding and the destructor
// all come through here.
void SettingsPicker::closeMenu()
{
    watchEscape(false);
    if (FloatingMenuHandle *h = m_handle) {
        // Forgotten before close() is called: should closing run the callback set in press(), it
        // finds no handle to delete a second time.
        m_handle = nullptr;
        h->close(false);
        // pick() arrives here from within the menu's own release handler, so the handle must not
        // be deleted on the spot.
        h->deleteLater();
        m_anim->stop();
        m_anim->setStartValue(m_turn);
        m_anim->setEndValue(0.0);
        m_anim->start();
    }
    update();
}

void SettingsPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    controlpaint::fillRounded(p, r, 7, m_hover || m_handle ? Theme::surface() : Theme::card());
    controlpaint::strokeInside(p, r, 7, Theme::border(), 1);
    const qreal cw = controlpaint::symbolWidth(QStringLiteral("chevron.down"), 9.5);
    const QRectF chevron(r.right() - 11 - cw, 0, cw, r.height());
    // A full m_turn is half a circle, so the chevron points up while the menu is open.
    controlpaint::symbol(p, QStringLiteral("chevron.down"), chevron, 9.5, Theme::muted(), QFont::Medium,
                         180 * m_turn);
    // Stops 12 short of the chevron. At the width of 111 from sizeHint() the chevron starts at 91,
    // which leaves 68 for the title of 60.
    controlpaint::text(p, QRectF(11, 0, chevron.left() - 12 - 11, r.height()), selectedTitle(),
                       Theme::font(13, QFont::Medium), Theme::ink());
    if (showsSettingsFocusRing(this))
        paintSettingsFocusRing(p, r, 7);
}

void SettingsPicker::enterEvent(QEnterEvent *) { m_hover = true; update(); }
void SettingsPicker::leaveEvent(QEvent *) { m_hover = false; update(); }

void SettingsPicker::mousePressEvent(QMouseEvent *e)
{
    m_pressed = e->button() == Qt::LeftButton;
}

void SettingsPicker::mouseReleaseEvent(QMouseEvent *e)
{
    const bool pressed = m_pressed;
    m_pressed = false;
    // A click counts when the left button went down on the picker and comes up inside it.
    if (!pressed || e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
        return;
    // The second click: its press closed the open menu as a click outside it.
    if (FloatingMenuHandle::isClosingClick(anchor())) {
        if (isMenuOpen())
            closeMenu();
        // Going on to press() would let the click that dismissed the menu open it again.
        return;
    }
    press();
}

void SettingsPicker::keyPressEvent(QKeyEvent *e)
{
    // Space opens the menu (no key closes it); Up / Down step the selection.
    if (isSettingsPressKey(e)) {
        // With the menu open, the key is consumed without effect.
        if (!m_handle)
            press();
        return;
    }
    const int step = e->key() == Qt::Key_Up ? -1 : e->key() == Qt::Key_Down ? 1 : 0;
    if (!step || m_options.isEmpty()) {
        QWidget::keyPressEvent(e);
        return;
    }
    const QVariant sel = m_selection.value();
    int at = -1;
    for (int i = 0; i < m_options.size(); ++i)
        if (m_options[i].first == sel) {
            at = i;
            break;
        }
    // Stops at both ends, and with no match Down takes the first option and Up the last.
    const int next = at < 0 ? (step > 0 ? 0 : int(m_options.size()) - 1) : qBound(0, at + step, int(m_options.size()) - 1);
    // At an end nothing is written, unlike in SettingsSegmented, where the same value is written
    // again.
    if (next == at)
        return;
    m_selection.write(m_options[next].first);
    describe();
    updateGeometry();
    update();
}

void SettingsPicker::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    // The menu floats on its own and would otherwise stay on screen without its button.
    closeMenu();
}

// ---------------------------------------------------------------------------
// Picker menu

SettingsPickerMenu::SettingsPickerMenu(QList<SettingsOption> options, QVariant selection,
                                             std::function<void(const QVariant &)> onPick, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_selection(std::move(selection)), m_onPick(std::move(onPick))
{
    // Without tracking, moves arrive just while a button is held, and rows would not light up
    // under a free pointer.
    setMouseTracking(true);
    // Keeps the corners outside the card's radius of 10 clear.
    setAttribute(Qt::WA_TranslucentBackground);
}

namespace {
// The menu's rows: inset from its edge, their text inset from the row's
// edges, the tick of the selection at the right with a gap before it.
constexpr qreal kMenuRowInset = 4;
constexpr qreal kMenuTextInset = 10;
constexpr qreal kMenuTickGap = 8;
// Computed on call, because a constant at namespace scope would be initialised before the
// application and its fonts exist.
qreal menuTickWidth() { return controlpaint::symbolWidth(QStringLiteral("checkmark"), 12); }
QFont menuFont() { return Theme::font(14); }
} // namespace

// Rows follow each other without gaps: row 2 starts at y = 4 + 60 = 64.
QRectF SettingsPickerMenu::rowRect(int index) const
{
    return QRectF(kMenuRowInset, kMenuRowInset + 30 * index, width() - 2 * kMenuRowInset, 30);
}

// The width at which the longest label fits beside the tick. Room for the tick is counted
// whichever row is selected: a label 80 wide and a tick 12 wide give 28 + 80 + 8 + 12 = 128. No
// options give 0.
qreal SettingsPickerMenu::fittingWidth(const QList<SettingsOption> &options)
{
    if (options.isEmpty())
        return 0;
    const QFont f = menuFont();
    qreal widest = 0;
    for (const SettingsOption &o : options)
        widest = std::max(widest, controlpaint::textWidth(o.second, f));
    return std::ceil(2 * (kMenuRowInset + kMenuTextInset) + widest + kMenuTickGap + menuTickWidth());
}

void SettingsPickerMenu::enterRow(int i)
{
    m_hovered = i;
    update();
}

void SettingsPickerMenu::leaveRow(int i)
{
    // Another row may have become the hovered one already; its highlight must stay.
    if (m_hovered == i) {
        m_hovered.reset();
        update();
    }
}

void SettingsPickerMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    controlpaint::fillRounded(p, r, 10, Theme::card());
    controlpaint::strokeInside(p, r, 10, Theme::border(), 1);
    const QFont f = menuFont();
    for (int i = 0; i < m_options.size(); ++i) {
        const QRectF row = rowRect(i);
        // An empty m_hovered equals no index, so then no row is filled.
        if (m_hovered == i)
            controlpaint::fillRounded(p, row, 6, Theme::fill());
        QRectF content = row.adjusted(kMenuTextInset, 0, -kMenuTextInset, 0);
        if (m_options[i].first == m_selection) {
            const qreal tw = menuTickWidth();
            controlpaint::symbol(p, QStringLiteral("checkmark"), QRectF(content.right() - tw, row.top(), tw, row.height()),
                                 12, Theme::ink(), QFont::Medium);
            // The label ends before the tick; at the 128 worked out for fittingWidth(), this
            // leaves exactly the 80 it needs.
            content.setRight(content.right() - tw - kMenuTickGap);
        }
        controlpaint::text(p, content, m_options[i].second, f, Theme::ink());
    }
}

void SettingsPickerMenu::mouseMoveEvent(QMouseEvent *e)
{
    // Stays empty over the inset around the rows, which clears the highlight.
    std::optional<int> at;
    for (int i = 0; i < m_options.size(); ++i)
        if (rowRect(i).contains(e->position()))
            at = i;
    // Moves within one row cause no repaint.
    if (at == m_hovered)
        return;
    if (m_hovered)
        leaveRow(*m_hovered);
    if (at)
        enterRow(*at);
}

void SettingsPickerMenu::leaveEvent(QEvent *)
{
    if (m_hovered)
        leaveRow(*m_hovered);
}

// The release alone picks; the menu does not look at where the button went down.
void SettingsPickerMenu::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < m_options.size(); ++i)
        if (rowRect(i).contains(e->position())) {
            if (m_onPick)
                m_onPick(m_options[i].first);
            // Leaves at once, since the callback closes the menu and its rows must not be tested
            // further.
            return;
        }
}

} // namespace ui

#include "moc_SettingsControls.cpp"
