/*
 * Builds the menu for one cell's value and turns clicks and keys in it into callbacks. Typed text
 * travels through the field's binding to setQuery, which rebuilds the rows; static rules, which
 * need no widget, decide from the trimmed query which options and extra rows appear. Option rows
 * are painted by lambdas that hold copies of the data they show. An unset callback makes its
 * choice do nothing. The size follows the number of options in the column, not the number of
 * matches, so it stays put while the user types.
 */
#include "shots/widgets/SelectPicker.h"

#include "foundation/Localization.h"
#include "ui/controls/RowHover.h"
#include "ui/controls/ControlPaint.h"
#include "ui/controls/ClearScrollArea.h"
#include "ui/controls/TextField.h"
#include "ui/controls/SelectOptionColors.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace ui;
using namespace model;
using namespace foundation;

namespace shots {

namespace {

constexpr int kRowHeight = 28;

// A clickable row with the hover highlight; draws its content through a callback.
class PickerRow : public RowHover
{
public:
    // Without an action the row skips the base class painting and ignores clicks, so it only shows
    // its content.
    PickerRow(std::function<void(QPainter &, const QRectF &)> draw, std::function<void()> action,
              QWidget *parent = nullptr)
        : RowHover(parent), m_draw(std::move(draw)), m_action(std::move(action))
    {
        setFixedHeight(kRowHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        if (m_action)
            RowHover::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The content is inset by 8 on both sides: a 204 wide row leaves 188 to draw in.
        m_draw(p, QRectF(rect()).adjusted(8, 0, -8, 0));
    }
    void mousePressEvent(QMouseEvent *e) override { m_pressed = e->button() == Qt::LeftButton; }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A click needs the left button pressed on this row and released inside it, so dragging
        // off the row before letting go calls nothing off.
        const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
        m_pressed = false;
        if (click && m_action)
            m_action();
    }

private:
    std::function<void(QPainter &, const QRectF &)> m_draw;
    std::function<void()> m_action;
    bool m_pressed = false;
};

// The search field's rounded box.
class SearchBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        controlpaint::fillRounded(p, QRectF(rect()), 7, Theme::surface());
    }
};

// Its height of 1 is counted in the 34 that pickerHeight reserves for the edit row.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::divider());
    }
};

QFont pickerChipFont() { return controlpaint::font(12, QFont::Medium); }

// The line shown in place of the options when none is listed: wrapped onto
// as many lines as its words need in the list's width (the picker's insets
// and the row's), its row at least as high as an option's.
QFont emptyLineFont() { return controlpaint::font(12); }
constexpr int kEmptyLineInset = 8;
// 220 less the picker's margins (16) and the row's insets (16) gives 188. It must match the
// label's real text width, or the measured line count would differ from the one shown.
constexpr int kEmptyLineWidth = SelectPicker::kWidth - 2 * 8 - 2 * kEmptyLineInset;

int emptyLineHeight(const QString &text)
{
    const QFontMetrics fm(emptyLineFont());
    // The very tall rectangle leaves the height open, so only the width forces a wrap.
    const QRect need = fm.boundingRect(QRect(0, 0, kEmptyLineWidth, 1 << 16), Qt::TextWordWrap, text);
    // A text 15 high needs 25 and gets the row minimum of 28; one 30 high gets 40.
    return qMax(kRowHeight, need.height() + 10);
}

// What the empty line says: no option matches the search, or the column
// has none yet.
QString emptyLineText(bool hasOptions, bool canEdit)
{
    if (hasOptions)
        return L("没有匹配的选项");
    return canEdit ? L("输入名称新建第一个选项") : L("还没有选项");
}

} // namespace

// ---------------------------------------------------------------------------
// Chip

SelectChip::SelectChip(const ProjectCustomColumn::Option &option, QWidget *parent)
    : QWidget(parent), m_option(option)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSizeF SelectChip::chipSize(const QString &name)
{
    const QFont f = pickerChipFont();
    // The 16 and 6 are the 8 and 3 that paint() takes off each side, so change them together.
    // Rounding the width up keeps the name from being squeezed by a fraction.
    return QSizeF(std::ceil(controlpaint::textWidth(name, f)) + 16, controlpaint::lineHeight(f) + 6);
}

QSize SelectChip::sizeHint() const { return chipSize(m_option.name).toSize(); }

void SelectChip::paint(QPainter &p, const QPointF &topLeft, const ProjectCustomColumn::Option &option)
{
    const QRectF r(topLeft, chipSize(option.name));
    QColor c = selectOptionColor(option.color);
    c.setAlphaF(0.18f);
    controlpaint::fillRounded(p, r, 6, c);
    controlpaint::text(p, r.adjusted(8, 3, -8, -3), option.name, pickerChipFont(), Theme::ink());
}

void SelectChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Starts at the left edge and is centred vertically when the widget is taller than the chip.
    paint(p, QPointF(0, (height() - chipSize(m_option.name).height()) / 2), m_option);
}

// ---------------------------------------------------------------------------
// Rules

QList<SelectPicker::Option> SelectPicker::filteredOptions(const QList<Option> &options,
                                                               const QString &trimmedQuery)
{
    // An empty query passes the whole list; otherwise the matches keep the column's order.
    if (trimmedQuery.isEmpty())
        return options;
    QList<Option> out;
    for (const Option &o : options)
        if (o.name.contains(trimmedQuery, Qt::CaseInsensitive))
            out << o;
    return out;
}

bool SelectPicker::showsCreateRow(const QList<Option> &options, const QString &trimmedQuery, bool canEdit)
{
    // With 29 options the row still shows, so one more brings the column to 30, the limit
    // SelectOptionsEditor sets; with 30 it is gone.
    if (!canEdit || trimmedQuery.isEmpty() || options.size() > kMaxOptionsForCreate)
        return false;
    // Only an exact name blocks creation. The filter ignores case, so typing "red" when "Red"
    // exists lists that chip and the create row together.
    for (const Option &o : options)
        if (o.name == trimmedQuery)
            return false;
    return true;
}

int SelectPicker::pickerHeight(int optionCount, bool canEdit)
{
    // One row is added to the options for the clear or create row, and the sum is capped at 8;
    // anything beyond scrolls.
    const int rows = qMin(qMax(0, optionCount) + 1, 8);
    // Without options the one row holds the empty line (or, once a name is
    // typed, the create row): as high as that line's words need.
    const int first = optionCount <= 0 ? emptyLineHeight(emptyLineText(false, canEdit)) : kRowHeight;
    // The 44 is the top margin 8, the search box 30 and the gap 6; the last 8 is the bottom
    // margin. Three options in an editable picker give 28 * 4 + 44 + 34 + 8 = 198. Changes to the
    // constructor's spacing must be made here too.
    return first + kRowHeight * (rows - 1) + 44 + (canEdit ? 34 : 0) + 8;
}

// ---------------------------------------------------------------------------
// Picker

SelectPicker::SelectPicker(const ProjectCustomColumn &column, std::optional<QString> current, bool canEdit,
                                 QWidget *parent)
    : QWidget(parent), m_column(column), m_current(std::move(current)), m_canEdit(canEdit)
{
    // Lets what lies behind show through outside the rounded corners that paintEvent fills.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, pickerHeight(int(options().size()), canEdit));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);
    root->setSpacing(0);

    auto *box = new SearchBox(this);
    box->setFixedHeight(30);
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(9, 0, 9, 0);
    m_search = new TextField(box);
    m_search->setFontSpec(13);
    followLanguage(m_search, [s = m_search, canEdit] { s->setPlaceholder(canEdit ? L("搜索或新建选项") : L("搜索选项")); });
    // The field reads m_query and writes through setQuery, which makes m_query the one source for
    // the text and the rows.
    m_search->setTextBinding(Binding<QString>{[this] { return m_query; }, [this](const QString &q) { setQuery(q); }});
    m_search->setOnCancel([this] { cancel(); });
    // Return submits; focus loss does nothing here.
    m_search->setOnReturn([this] { submit(); });
    boxLayout->addWidget(m_search);
    root->addWidget(box);
    root->addSpacing(6);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Seven options and one extra row just fill the 8 visible rows, so the bar is allowed from
    // eight options on.
    m_scroll->setVerticalScrollBarPolicy(options().size() >= 8 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // The scroll area takes ownership of the list here. The layout is set first, as QScrollArea
    // expects.
    m_scroll->setWidget(m_list);
    clearScrollBackground(m_scroll);
    root->addWidget(m_scroll, 1);

    if (canEdit) {
        // Divider and edit row take 34 pt: 2 above the line, 3 below it, the row.
        root->addSpacing(2);
        root->addWidget(new Divider(this));
        root->addSpacing(3);
        // This row sits below the scroll area, so it stays in view while the options scroll and
        // rebuildRows never touches it.
        auto *edit = new PickerRow(
            [](QPainter &p, const QRectF &r) {
                const qreal iw = controlpaint::symbolWidth(QStringLiteral("slider.horizontal.3"), 11);
                controlpaint::symbol(p, QStringLiteral("slider.horizontal.3"), QRectF(r.left(), r.top(), iw, r.height()),
                                     11, Theme::muted(), QFont::Medium);
                controlpaint::text(p, r.adjusted(iw + 8, 0, 0, 0), L("编辑选项…"), controlpaint::font(13),
                                   Theme::ink());
            },
            [this] {
                // The callback is looked up at click time, so it may be set after construction.
                if (m_onEditOptions)
                    m_onEditOptions();
            },
            this);
        root->addWidget(edit);
    }
    rebuildRows();
    // The empty qOverload selects update() without arguments. Painted rows read the theme's
    // colours as they draw, so a repaint is enough for them.
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    // Another language may word the empty line on another number of lines.
    onLanguageChange(this, this, [this] { fitHeight(); });
}

// Only a column without options can change height here, since option rows have a fixed one.
void SelectPicker::fitHeight()
{
    const int h = pickerHeight(int(options().size()), m_canEdit);
    // Taken before the resize below, because height() changes with it. The difference may be
    // negative, which shrinks the window.
    const int grow = h - height();
    if (grow == 0)
        return;
    setFixedSize(kWidth, h);
    // The window gets the same difference instead of the picker's height, which keeps any space
    // around the picker. If the picker is itself the window, setFixedSize has done the work.
    if (QWidget *w = window(); w != this)
        w->resize(w->width(), w->height() + grow);
}

void SelectPicker::setQuery(const QString &query)
{
    // An unchanged text stops here, which spares a rebuild and ends any echo from the field's
    // binding.
    if (query == m_query)
        return;
    m_query = query;
    // Brings the field up to date when the query was set from code; a field being edited is left
    // alone.
    if (m_search && m_search->QLineEdit::text() != query && !m_search->isEditing())
        m_search->refresh();
    rebuildRows();
}

// The raw text stays in m_query, so spaces typed in the field survive. A query of spaces alone
// counts as empty for the rules.
QString SelectPicker::trimmedQuery() const { return m_query.trimmed(); }

QList<SelectPicker::Option> SelectPicker::filteredOptions() const
{
    return filteredOptions(options(), trimmedQuery());
}

bool SelectPicker::showsCreateRow() const { return showsCreateRow(options(), trimmedQuery(), m_canEdit); }

// Depends on the stored value alone, so a value whose option is gone from the column can still be
// cleared.
bool SelectPicker::showsClearRow() const { return m_current.has_value() && trimmedQuery().isEmpty(); }

QString SelectPicker::emptyMessage() const
{
    if (showsCreateRow() || !filteredOptions().isEmpty())
        return QString();
    // With options present, an editable picker gets here only when it holds 30 or more, since
    // below that an unmatched name brings the create row instead.
    return emptyLineText(!options().isEmpty(), m_canEdit);
}

// Tries an exact name first, then creation, then the first match. Typing "red" when only "Red"
// exists therefore creates "red" in an editable picker with room, and picks "Red" in a read-only
// one.
void SelectPicker::submit()
{
    const QString q = trimmedQuery();
    for (const Option &o : options()) {
        if (o.name == q) {
            if (m_onPick)
                m_onPick(o.id);
            return;
        }
    }
    if (showsCreateRow()) {
        if (m_onCreate)
            m_onCreate(q);
        return;
    }
    const QList<Option> filtered = filteredOptions();
    if (!filtered.isEmpty() && m_onPick)
        m_onPick(filtered.first().id);
}

void SelectPicker::cancel()
{
    // m_current keeps its value from construction. For an empty cell this sends nullopt, the same
    // as the clear row.
    if (m_onPick)
        m_onPick(m_current);
}

QStringList SelectPicker::rowKinds() const
{
    QStringList kinds = m_rowKinds;
    // The edit row lives outside the list, so m_rowKinds does not hold it and it is added last, as
    // on screen.
    if (m_canEdit)
        kinds << QStringLiteral("edit");
    return kinds;
}

// Replaces the list's contents and m_rowKinds in step; each row added to the layout needs its
// entry there. Needs m_listLayout, so the constructor calls it after building the list.
void SelectPicker::rebuildRows()
{
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_rowKinds.clear();
    const QString q = trimmedQuery();
    for (const Option &o : filteredOptions()) {
        const bool ticked = m_current && *m_current == o.id;
        // The option is captured by value, since the loop runs over a temporary list that is gone
        // when the row paints.
        auto *row = new PickerRow(
            [o, ticked](QPainter &p, const QRectF &r) {
                const QSizeF cs = SelectChip::chipSize(o.name);
                const qreal tickW = ticked ? controlpaint::symbolWidth(QStringLiteral("checkmark"), 11) : 0;
                // The chip keeps at least 8 pt of space before the tick.
                QPainterPath clip;
                clip.addRect(QRectF(r.left(), r.top(), r.width() - (ticked ? tickW + 8 : 0), r.height()));
                p.save();
                // The clip cuts off a long chip: with a tick 11 wide, 188 - 19 = 169 remains.
                // Restoring the painter lifts it again, or the tick outside it would not be drawn.
                p.setClipPath(clip);
                SelectChip::paint(p, QPointF(r.left(), r.center().y() - cs.height() / 2), o);
                p.restore();
                if (ticked)
                    controlpaint::symbol(p, QStringLiteral("checkmark"), QRectF(r.right() - tickW, r.top(), tickW, r.height()),
                                         11, Theme::accent(), QFont::Medium);
            },
            [this, id = o.id] {
                if (m_onPick)
                    m_onPick(id);
            });
        m_listLayout->addWidget(row);
        m_rowKinds << QStringLiteral("option:") + o.id;
    }
    if (showsCreateRow()) {
        // The label and the callback share one copy of the trimmed query, so the name created is
        // the one shown.
        auto *row = new PickerRow(
            [q](QPainter &p, const QRectF &r) {
                const qreal iw = controlpaint::symbolWidth(QStringLiteral("plus"), 11);
                controlpaint::symbol(p, QStringLiteral("plus"), QRectF(r.left(), r.top(), iw, r.height()), 11,
                                     Theme::muted(), QFont::DemiBold);
                controlpaint::text(p, r.adjusted(iw + 8, 0, 0, 0), Lf("新建「%@」", q), controlpaint::font(13),
                                   Theme::ink());
            },
            [this, q] {
                if (m_onCreate)
                    m_onCreate(q);
            });
        m_listLayout->addWidget(row);
        m_rowKinds << QStringLiteral("create");
    } else if (filteredOptions().isEmpty()) {
        // Worded anew when the language changes while the picker shows.
        auto *row = new QLabel;
        row->setObjectName(QStringLiteral("selectPickerEmpty"));
        row->setWordWrap(true);
        row->setTextFormat(Qt::PlainText);
        row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        row->setContentsMargins(kEmptyLineInset, 0, kEmptyLineInset, 0);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        styleLabel(row, emptyLineFont(), Palette::muted);
        followLanguage(row, [this, row] {
            row->setText(emptyMessage());
            // The height is fixed, so it has to be measured again whenever the wording changes.
            row->setFixedHeight(emptyLineHeight(row->text()));
        });
        m_listLayout->addWidget(row);
        m_rowKinds << QStringLiteral("empty");
    }
    if (showsClearRow()) {
        auto *row = new PickerRow(
            [](QPainter &p, const QRectF &r) {
                controlpaint::text(p, r, L("清除"), controlpaint::font(13), Theme::secondary());
            },
            [this] {
                if (m_onPick)
                    m_onPick(std::nullopt);
            });
        m_listLayout->addWidget(row);
        m_rowKinds << QStringLiteral("clear");
    }
    // Takes up the height left over when few rows match, keeping the rows at the top. The loop
    // above removes it on the next rebuild.
    m_listLayout->addStretch(1);
}

void SelectPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    controlpaint::fillRounded(p, QRectF(rect()), cornerRadius, Theme::card());
    controlpaint::strokeInside(p, QRectF(rect()), cornerRadius, Theme::border(0.9), 1);
}

void SelectPicker::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        cancel();
        // Accepting the event keeps Escape from travelling on to the parent widget.
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void SelectPicker::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Focus is set once control returns to the event loop, after the show event is done. With
    // m_search as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, m_search, [s = m_search] { s->setFocus(Qt::OtherFocusReason); });
}

} // namespace shots

#include "moc_SelectPicker.cpp"
