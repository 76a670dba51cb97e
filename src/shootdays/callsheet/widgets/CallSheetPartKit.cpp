/*
 * Makes the labels, chips, icon rows, card frames and press-catching shield that the call-sheet
 * sections are put together from, and paints their backgrounds and rules. Colours and symbols are
 * applied through a small child object of the widget that keeps the last look as a function and
 * runs it again when the appearance flips. Wording is handled the same way through the language
 * follower. The layout helpers return layouts for the caller to fill. The text binding shares one
 * remembered day id between its read and its write, so a read has to come before a write can land.
 */
#include "shootdays/callsheet/widgets/CallSheetPartKit.h"

#include "model/ShootDay.h"
#include "shootdays/callsheet/widgets/CallSheetParts.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace shootdays::callsheet {

void ensureCallSheetSymbols()
{
    // The static's initialiser runs on the first call only, so later calls cost nothing and
    // callers may ask as often as they like.
    static const bool done = [] {
        const std::pair<const char *, char32_t> extra[] = {
            {"calendar.badge.plus", 0xF0F3}, // calendar-plus
            {"arrow.down.doc", 0xF1DA},      // download
            {"location", 0xF1A3},            // crosshairs
            {"location.fill", 0xF1A4},       // crosshairs-gps
            {"hourglass", 0xF51F},           // timer-sand
            {"text.alignleft", 0xF262},      // format-align-left
        };
        // A name that already has a glyph keeps it; the code point here is used only where the
        // symbol table has none.
        for (const auto &[name, code] : extra)
            if (!ui::Symbols::glyph(QString::fromLatin1(name)))
                ui::Symbols::add(QString::fromLatin1(name), code);
        return true;
    }();
    (void)done;
}

namespace parts {

// ---- labels ----------------------------------------------------------------------------

QLabel *makeLabel(QWidget *parent, qreal size, QFont::Weight weight, qreal tracking)
{
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(ui::Theme::font(size, weight, tracking));
    return l;
}

// Cuts a copy of the text to the width inside the margins and leaves text() whole, so a wider
// label shows more again without being given its text anew.
QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

namespace {

// The height of one line of the label's font, with its margins.
int oneLineHeight(const QLabel *l)
{
    // The label's margin() lies on both sides, so it counts twice: a 17 px font with no contents
    // margins and a margin of 2 gives 21.
    const QMargins m = l->contentsMargins();
    return l->fontMetrics().height() + m.top() + m.bottom() + 2 * l->margin();
}

} // namespace

// Text without breaks keeps QLabel's own hint. With a newline or a line separator QLabel would ask
// for several lines, so the width is measured on a copy with spaces in their place and the height
// is that of one line.
QSize ElidedLabel::sizeHint() const
{
    if (!text().contains(QLatin1Char('\n')) && !text().contains(QChar::LineSeparator))
        return QLabel::sizeHint();
    QString line = text();
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char(' '));
    const QMargins m = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(line) + m.left() + m.right() + 2 * margin(), oneLineHeight(this));
}

// The width is one ellipsis plus the side margins, which lets a layout squeeze the label far below
// its text. The height drops to one line only where the text holds breaks.
QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    const bool breaks = text().contains(QLatin1Char('\n')) || text().contains(QChar::LineSeparator);
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) + m.left() + m.right(),
                 breaks ? oneLineHeight(this) : QLabel::minimumSizeHint().height());
}

// Draws in place of QLabel, which would clip the text without an ellipsis. The colour comes from
// the palette, where tint() puts it, and TextSingleLine turns line breaks into spaces.
void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shownText());
}

QLabel *makeElidedLabel(QWidget *parent, qreal size, QFont::Weight weight, qreal tracking)
{
    auto *l = new ElidedLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(ui::Theme::font(size, weight, tracking));
    return l;
}

namespace {

// Puts a widget's look for the current appearance back whenever the
// appearance flips (a tint or a symbol is resolved to one variant when set).
// One per widget and kind, found again by its object name.
class AppearanceFollower : public QObject
{
public:
    // Looks among the widget's direct children only, so a follower belonging to a nested widget is
    // not picked up. The static_cast relies on `kind` being used as an object name for nothing but
    // followers.
    static AppearanceFollower *of(QWidget *w, const QString &kind)
    {
        if (auto *f = static_cast<AppearanceFollower *>(w->findChild<QObject *>(kind, Qt::FindDirectChildrenOnly)))
            return f;
        return new AppearanceFollower(w, kind);
    }
    // Replaces the earlier function instead of adding one, so tinting a widget repeatedly leaves a
    // single look to restore; then applies it at once.
    void follow(std::function<void()> apply)
    {
        m_apply = std::move(apply);
        m_apply();
    }

private:
    // The widget owns its follower, and the connection ends with the follower. That is why the
    // stored functions may hold the widget as a plain pointer.
    AppearanceFollower(QWidget *w, const QString &kind) : QObject(w)
    {
        setObjectName(kind);
        connect(ui::Theme::instance(), &ui::Theme::appearanceChanged, this, [this] {
            if (m_apply)
                m_apply();
        });
    }
    std::function<void()> m_apply;
};

} // namespace

// Keeps the pair, not a resolved colour, and asks it for the colour at each run. A later call with
// another pair or opacity takes over for the flips that follow.
void tint(QWidget *w, const ui::ColorPair &pair, qreal opacity)
{
    AppearanceFollower::of(w, QStringLiteral("callSheetTint"))->follow([w, pair, opacity] {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, pair.color(opacity));
        p.setColor(QPalette::Text, pair.color(opacity));
        w->setPalette(p);
    });
}

void setSymbol(QLabel *label, const QString &symbol, qreal size, const ui::ColorPair &colour)
{
    // Uses a kind of its own beside the tint, so one label can carry both. The pixel ratio is read
    // at each run, not fixed when the symbol is first set.
    AppearanceFollower::of(label, QStringLiteral("callSheetSymbol"))->follow([label, symbol, size, colour] {
        label->setPixmap(ui::symbolPixmap(symbol, size, colour.color(), label->devicePixelRatioF()));
    });
}

void followWording(QLabel *label, std::function<QString()> wording)
{
    // Calling an empty std::function would throw, so a missing wording, like a missing label,
    // leaves everything as it is.
    if (!label || !wording)
        return;
    ui::followLanguage(label, [label, wording = std::move(wording)] { label->setText(wording()); });
}

QLabel *captionLabel(QWidget *parent, const QString &text)
{
    // Ends in an ellipsis where its cell is narrower than the text, so that
    // a long caption (English) never makes its cell, and with it the page,
    // wider than the window.
    auto *l = makeElidedLabel(parent, 12, QFont::Medium);
    l->setText(text);
    tint(l, ui::Palette::muted);
    return l;
}

// The returned widget has no parent; the caller must hand it to an owner such as a button. Its
// text label starts empty, so a caller that wants words has to pass `textOut` and set them.
QWidget *iconTextLabel(const QString &symbol, qreal symbolSize, qreal textSize, QFont::Weight weight,
                       const ui::ColorPair &colour, const QMargins &margins, int spacing, QLabel **textOut)
{
    auto *label = new QWidget;
    auto *row = new QHBoxLayout(label);
    row->setContentsMargins(margins);
    row->setSpacing(spacing);
    auto *icon = new QLabel(label);
    setSymbol(icon, symbol, symbolSize, colour);
    row->addWidget(icon);
    auto *text = makeLabel(label, textSize, weight);
    tint(text, colour);
    row->addWidget(text);
    if (textOut)
        *textOut = text;
    return label;
}

QLabel *makeChip(QWidget *parent)
{
    auto *chip = makeLabel(parent, 12, QFont::Medium);
    chip->setFixedHeight(20);
    chip->setContentsMargins(7, 0, 7, 0);
    return chip;
}

// The colours are written into the style sheet as fixed values, so the chip needs another call
// after the appearance flips. Background and border are written with their alpha; the text colour
// is not.
void styleChip(QLabel *chip)
{
    chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 5px; }")
                            .arg(ui::Theme::secondary().name(), ui::Theme::surface().name(QColor::HexArgb),
                                 ui::Theme::border(0.8).name(QColor::HexArgb)));
}

QLabel *emptyNote(QWidget *parent, const QString &objectName, const QString &text, int padding)
{
    auto *none = makeLabel(parent, 13, QFont::Normal);
    none->setObjectName(objectName);
    none->setText(text);
    none->setAlignment(Qt::AlignCenter);
    none->setContentsMargins(0, padding, 0, padding);
    // A 17 px font with a padding of 22 gives a minimum of 17 + 44 = 61.
    none->setMinimumHeight(QFontMetrics(none->font()).height() + 2 * padding);
    tint(none, ui::Palette::muted);
    return none;
}

// ---- cards -----------------------------------------------------------------------------

// A symbol and a title side by side (the section titles of the cards).
static QWidget *sectionTitle(QWidget *parent, const QString &symbol, const QString &title, QLabel **titleLabel)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = new QLabel(w);
    setSymbol(icon, symbol, 12, ui::Palette::muted);
    row->addWidget(icon);
    auto *text = makeLabel(w, 13, QFont::Medium);
    text->setText(title);
    tint(text, ui::Palette::muted);
    row->addWidget(text);
    if (titleLabel)
        *titleLabel = text;
    return w;
}

// The header goes into the column first, so whatever the caller adds lands below it. The row
// already ends in a stretch, so controls added to it sit at the trailing edge. Both layouts belong
// to the card's widgets and go with them.
SectionLayout layOutSection(QWidget *card, const QMargins &headerMargins, const QString &symbol, const QString &title,
                            QLabel **titleLabel)
{
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new HeaderRow(card);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(headerMargins);
    row->addWidget(sectionTitle(header, symbol, title, titleLabel));
    row->addStretch(1);
    column->addWidget(header);
    return {column, row};
}

void HeaderRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Fills only the last pixel row: a header 50 high gets its line at y = 49.
    p.fillRect(QRectF(0, height() - 1, width(), 1), ui::Theme::border(0.6));
}

void ThinRule::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ui::Theme::border(m_opacity));
}

// The search starts at the parent, so a scroll area passed in is not its own answer. The nearest
// one wins; a null widget or a chain without one gives null.
QScrollArea *enclosingScrollArea(const QWidget *w)
{
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            return area;
    return nullptr;
}

void PageBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ui::Theme::background());
}

void Card::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the middle of the 1 px pen on pixel centres: a card 100 wide is
    // outlined from 0.5 to 99.5, so the border is neither blurred nor cut at the edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    p.fillPath(path, m_fill.color());
    p.setPen(QPen(ui::Theme::border(m_borderOpacity), 1));
    p.drawPath(path);
}

// ---- the shield ------------------------------------------------------------------------

Shield::Shield(QWidget *section, std::function<void()> deny) : QWidget(section), m_deny(std::move(deny))
{
    // The section must not be null: it becomes the parent, is watched for resizes and new
    // children, and gives the first geometry. The shield stays hidden until setShielded(true).
    setObjectName(QStringLiteral("shield"));
    section->installEventFilter(this);
    setGeometry(section->rect());
    hide();
}

// Fits and raises the shield each time it is switched on, because siblings may have been stacked
// above it while it was hidden.
void Shield::setShielded(bool on)
{
    setVisible(on);
    if (on) {
        setGeometry(parentWidget()->rect());
        raise();
    }
}

bool Shield::eventFilter(QObject *watched, QEvent *event)
{
    // A child added later is stacked on top and would take presses past the shield, so the shield
    // is raised again. The event itself goes on to the section untouched.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        setGeometry(parentWidget()->rect());
        if (isVisible())
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

// Accepting the press keeps it from being passed on to the section underneath; the deny callback,
// if there is one, then runs for each press.
void Shield::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    if (m_deny)
        m_deny();
}

// ---- pickers and lists -----------------------------------------------------------------

QVBoxLayout *pickerColumn(QWidget *panel, const QString &caption)
{
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(1);
    auto *label = makeLabel(panel, 11, QFont::Medium, 0.6);
    label->setText(caption);
    label->setContentsMargins(9, 6, 9, 4);
    tint(label, ui::Palette::muted);
    column->addWidget(label);
    return column;
}

// The row's widget has no parent yet. The caller reaches it through the layout's parentWidget()
// and must give it an owner.
QHBoxLayout *pickerRowLabel(int vertical, int spacing)
{
    auto *label = new QWidget;
    auto *row = new QHBoxLayout(label);
    row->setContentsMargins(9, vertical, 9, vertical);
    row->setSpacing(spacing);
    return row;
}

// Deletion is immediate, so this must not run from a signal of a widget in the layout. Spacer
// items have no widget, and deleting null does nothing. Widgets inside a nested layout are not
// reached.
void deleteAll(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

ui::Binding<QString> activeDayText(QPointer<CallSheetController> c, CallSheetController::TextKind kind)
{
    // The id of the day whose text the field shows (read when the field
    // takes its value, never while it is being edited).
    auto shown = std::make_shared<std::optional<QUuid>>();
    // Both functions share `shown`. If a read stored day A and day B is active when the write
    // arrives, the ids differ and the text is dropped; the same happens when the last read found
    // no day, since an empty optional equals no id.
    return {[c, kind, shown] {
                model::ShootDay *day = c ? c->activeDay() : nullptr;
                *shown = day ? std::optional<QUuid>(day->id()) : std::nullopt;
                return c ? c->text(day, kind) : QString();
            },
            [c, kind, shown](const QString &v) {
                model::ShootDay *day = c ? c->activeDay() : nullptr;
                if (day && *shown == day->id())
                    c->setText(day, kind, v);
            }};
}

} // namespace parts
} // namespace shootdays::callsheet

#include "moc_CallSheetParts.cpp"
