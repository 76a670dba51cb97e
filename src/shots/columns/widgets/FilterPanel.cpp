/*
 * Lays out, paints and handles clicks for a fixed-width panel that edits a shot filter. relayout()
 * turns the controller's state into a flat list of items with final rectangles, and painting, hit
 * tests and the lookup methods all work from that list. A click is matched to an item and goes to
 * activate(), which changes a copy of the state and hands it back through write(). The
 * controller's signals then lead to relayout() again, so the items are derived data and the filter
 * itself lives in the controller.
 */
#include "shots/columns/widgets/FilterPanel.h"

#include "shots/columns/ShotFilterController.h"
#include "shots/columns/widgets/ColumnsKit.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "model/ShotStatus.h"
#include "ui/controls/SelectOptionColors.h"
#include "ui/controls/StatusChip.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

using namespace ui;
using namespace foundation;
using model::ShotStatus;

namespace shots::columns {

namespace {

constexpr qreal kWidth = ShotFilterPanel::panelWidth;

// Shared by relayout(), which measures with these fonts, and paintEvent(), which draws with them,
// so rectangles and text agree. exportFont() is needed only for painting, because the export
// button has a fixed height.
QFont headerFont() { return Theme::font(11, QFont::Medium, 0.5); }
QFont sortFont() { return Theme::font(13, QFont::Medium); }
QFont clearFont() { return Theme::font(13, QFont::Medium); }
QFont countFont() { return Theme::font(12, QFont::Medium); }
QFont exportFont() { return Theme::font(13, QFont::Medium); }

} // namespace

// The controller is not owned and may be null or go away earlier; the QPointer then reads as null
// and the panel shows an empty state. An empty onExport leaves out the export button.
ShotFilterPanel::ShotFilterPanel(ShotFilterController *controller, std::function<void()> onExport,
                                 QWidget *parent)
    : QWidget(parent), m_controller(controller), m_onExport(std::move(onExport)), m_search(new TextField(this))
{
    kit::registerSymbols();
    setAttribute(Qt::WA_TranslucentBackground);
    m_search->setFontSpec(13, QFont::Normal);
    m_search->setPlaceholder(L("搜索镜头（画面/台词/景别…）"));
    m_search->setTextBinding({[this] { return m_controller ? m_controller->state().search : QString(); },
                              [this](const QString &text) {
                                  if (!m_controller)
                                      return;
                                  // Starts from the whole current state, because write() hands
                                  // over a complete state; a fresh one would drop the chosen
                                  // status, tags, options and sort order.
                                  ShotFilterState s = m_controller->state();
                                  s.search = text;
                                  write(s);
                              }});
    m_search->setFocusRequested(true);
    if (controller) {
        // Typing alone can change the layout: the first character brings in the clear button and
        // narrows the field, and removing the last one undoes both.
        connect(controller, &ShotFilterController::stateChanged, this, [this] {
            m_search->refresh();
            relayout();
        });
        connect(controller, &ShotFilterController::contentsChanged, this, &ShotFilterPanel::relayout);
        connect(controller, &ShotFilterController::projectChanged, this, &ShotFilterPanel::relayout);
    }
    // The field gets its colours pushed in here, while those that paintEvent() reads from Theme
    // follow with the repaint.
    connect(Theme::instance(), &Theme::appearanceChanged, this, [this] {
        m_search->setTextColor(Theme::ink());
        m_search->setPlaceholderColor(Theme::muted());
        update();
    });
    relayout();
}

ShotFilterPanel::~ShotFilterPanel() = default;

void ShotFilterPanel::write(const ShotFilterState &state)
{
    if (m_controller)
        m_controller->setState(state);
}

QSize ShotFilterPanel::sizeHint() const { return QSize(int(kWidth), m_height); }

// Rebuilds all items from top to bottom, with y as the running upper edge of the next element.
// Pointers into m_items from find() or itemAt() are invalid afterwards.
void ShotFilterPanel::relayout()
{
    m_items.clear();
    const ShotFilterState state = m_controller ? m_controller->state() : ShotFilterState();
    // Kept as a member so that the index of a tag chip is resolved in activate() against the same
    // list the chips were laid out from.
    m_tagChoices = m_controller ? state.tagChoices(m_controller->availableTags()) : QStringList();
    const QList<model::ProjectCustomColumn> columns =
        m_controller ? m_controller->selectColumns() : QList<model::ProjectCustomColumn>();

    qreal y = 6;
    int headers = 0;
    int dividers = 0;
    // Takes 13 in height: 6 above, the line of 1, and 6 below.
    auto divider = [&] {
        y += 6;
        m_items.append({Part::Divider, dividers++, 0, QRectF(0, y, kWidth, 1)});
        y += 1 + 6;
    };
    // Stores the title in upper case, so headerTexts() returns it that way too.
    auto header = [&](const QString &title) {
        const qreal h = QFontMetricsF(headerFont()).height();
        m_items.append({Part::Header, headers++, 0, QRectF(14, y, kWidth - 28, h), title.toUpper()});
        y += h + 7;
    };
    // Chips placed left to right from x = 12, wrapping before the right inset.
    auto flow = [&](QList<Item> chips) {
        // Chips arrive with only their width set; position and height are filled in here. With
        // right = 332 and chips 100 wide, three start at 12, 118 and 224, the last ending at 324;
        // a fourth would reach 430 and so begins a new row at x = 12.
        const qreal right = kWidth - 12;
        const qreal h = kit::Chip::height();
        qreal x = 12;
        qreal top = y;
        bool rowHasChip = false;
        for (Item &chip : chips) {
            const qreal w = chip.rect.width();
            // The first chip is placed even when it is wider than the row; without the rowHasChip
            // test it would leave an empty row above itself.
            if (rowHasChip && x + w > right) {
                x = 12;
                top += h + 6;
            }
            chip.rect = QRectF(x, top, w, h);
            x += w + 6;
            rowHasChip = true;
            m_items.append(chip);
        }
        // With no chips y moves by the gap of 10 alone, so a column without options still shows
        // its header.
        y = (chips.isEmpty() ? y : top + h) + 10;
    };

    // 1. search row
    m_items.append({Part::SearchRow, 0, 0, QRectF(0, y, kWidth, 38)});
    const qreal glyph = Symbols::boxSide(13);
    qreal fieldRight = kWidth - 12;
    // The clear button exists only while there is search text, and the field gives up the button's
    // width plus a gap of 8 for it.
    if (!state.search.isEmpty()) {
        m_items.append({Part::ClearSearch, 0, 0, QRectF(fieldRight - glyph, y + (38 - glyph) / 2, glyph, glyph)});
        fieldRight -= glyph + 8;
    }
    const qreal fieldLeft = 12 + glyph + 8;
    // A child widget needs whole-pixel geometry, hence toRect(). The offset of 8 centres the
    // field's 22 in the row's 38.
    m_search->setGeometry(QRectF(fieldLeft, y + 8, fieldRight - fieldLeft, 22).toRect());
    y += 38;

    // 2-4. statuses
    divider();
    header(L("状态"));
    {
        QList<Item> chips;
        const QString all = L("全部");
        chips.append({Part::StatusChip, 0, 0, QRectF(0, 0, kit::Chip::width(all, false, 0), 0), all,
                      !state.status});
        // Index 0 is taken by the chip for all statuses, so the statuses start at 1 and activate()
        // subtracts 1 again.
        int i = 1;
        for (ShotStatus s : ShotStatus::allCases()) {
            const QString label = s.label();
            chips.append({Part::StatusChip, i++, 0, QRectF(0, 0, kit::Chip::width(label, true, 4), 0), label,
                          state.status == s, true, ui::statusColor(s)});
        }
        // A status chip keeps its natural size; the row wraps only where it
        // would run past the panel's edge (longer labels of some languages).
        flow(chips);
    }

    // 5. tags
    if (!m_tagChoices.isEmpty()) {
        divider();
        header(L("标签"));
        QList<Item> chips;
        for (int i = 0; i < m_tagChoices.size(); ++i) {
            const QString &tag = m_tagChoices.at(i);
            chips.append({Part::TagChip, i, 0, QRectF(0, 0, kit::Chip::width(tag, false, 0), 0), tag,
                          state.isTagChosen(tag)});
        }
        flow(chips);
    }

    // 6. select columns
    for (int c = 0; c < columns.size(); ++c) {
        const model::ProjectCustomColumn &column = columns.at(c);
        divider();
        header(column.name);
        QList<Item> chips;
        const auto options = column.options.value_or(QList<model::ProjectCustomColumn::Option>());
        for (int o = 0; o < options.size(); ++o) {
            const auto &option = options.at(o);
            // index is the column and sub the option, both as positions in the controller's lists;
            // activate() turns them back into ids.
            chips.append({Part::OptionChip, c, o, QRectF(0, 0, kit::Chip::width(option.name, true, 5), 0),
                          option.name, state.isOptionChosen(column.id, option.id), true,
                          selectOptionColor(option.color)});
        }
        flow(chips);
    }

    // 7-9. sort
    divider();
    header(L("排序"));
    {
        // Uses the taller of text and arrow for every row, selected or not, so the rows don't
        // shift when the choice moves. paintEvent() takes the padding of 6 off again.
        const qreal rowH = 6 + std::max(QFontMetricsF(sortFont()).height(), Symbols::boxSide(11)) + 6;
        int i = 0;
        for (ShotSortMode mode : ShotSortMode::allCases()) {
            if (i > 0)
                y += 1;
            m_items.append({Part::SortRow, i++, 0, QRectF(8, y, kWidth - 16, rowH), mode.title(),
                            state.sortMode == mode});
            y += rowH;
        }
        y += 6;
    }

    // 10-11. bottom row
    divider();
    y += 4;
    {
        const bool active = state.isActive();
        // One height for both texts, so that the clear button and the count are centred on the
        // same line.
        const qreal h = std::max(QFontMetricsF(clearFont()).height(), QFontMetricsF(countFont()).height());
        const QString clear = L("清除筛选");
        // Rounded up so that the rectangle is never narrower than the text.
        const qreal clearW = std::ceil(QFontMetricsF(clearFont()).horizontalAdvance(clear));
        m_items.append({Part::ClearFilter, 0, 0, QRectF(14, y, clearW, h), clear, false, active});
        const QString count = countText();
        const qreal countW = std::ceil(QFontMetricsF(countFont()).horizontalAdvance(count));
        m_items.append({Part::Count, 0, 0, QRectF(kWidth - 14 - countW, y, countW, h), count});
        y += h + 10;
    }

    // 12. export
    if (m_onExport) {
        divider();
        y += 2;
        // Stays in the list while the filter is inactive, only marked as disabled; paintEvent()
        // fades it and activate() refuses the click.
        m_items.append({Part::ExportButton, 0, 0, QRectF(12, y, kWidth - 24, 34), exportLabel(), false,
                        state.isActive()});
        y += 34 + 2;
    }

    y += 6;
    const int height = int(std::ceil(y));
    // The size is touched only when the height really changes, for example when a chip row is
    // added. The repaint below is needed either way, since selection or counts can change at the
    // same height.
    if (height != m_height) {
        m_height = height;
        setFixedSize(int(kWidth), m_height);
        updateGeometry();
    }
    update();
}

QString ShotFilterPanel::countText() const
{
    if (!m_controller)
        return Lf("%lld / %lld", qint64(0), qint64(0));
    return Lf("%lld / %lld", m_controller->resultCount(), m_controller->totalCount());
}

QString ShotFilterPanel::exportLabel() const
{
    if (m_controller && m_controller->isActive())
        return Ln("导出筛选结果（%lld 个镜头）", m_controller->resultCount());
    return L("导出筛选结果（先筛选）");
}

QStringList ShotFilterPanel::headerTexts() const
{
    QStringList out;
    for (const Item &i : m_items) {
        if (i.part == Part::Header)
            out << i.text;
    }
    return out;
}

// The returned pointer refers into m_items and holds only until the next relayout().
const ShotFilterPanel::Item *ShotFilterPanel::find(Part part, int index, int sub) const
{
    for (const Item &i : m_items) {
        if (i.part == part && i.index == index && i.sub == sub)
            return &i;
    }
    return nullptr;
}

QRectF ShotFilterPanel::partRect(Part part, int index, int sub) const
{
    const Item *i = find(part, index, sub);
    return i ? i->rect : QRectF();
}

int ShotFilterPanel::partCount(Part part) const
{
    int n = 0;
    for (const Item &i : m_items)
        n += i.part == part;
    return n;
}

const ShotFilterPanel::Item *ShotFilterPanel::itemAt(const QPointF &pos) const
{
    for (const Item &i : m_items) {
        // The search row must be skipped and not just ignored later: it spans the full width and
        // comes before the clear button in the list, so it would swallow that button's clicks.
        if (i.part == Part::Header || i.part == Part::Divider || i.part == Part::Count || i.part == Part::SearchRow)
            continue;
        if (i.rect.contains(pos))
            return &i;
    }
    return nullptr;
}

void ShotFilterPanel::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Part and indexes are passed by value, because activate() can lead to relayout(), which
    // clears the list that i points into.
    if (const Item *i = itemAt(e->position()))
        activate(i->part, i->index, i->sub);
}

void ShotFilterPanel::activate(Part part, int index, int sub)
{
    if (!m_controller)
        return;
    ShotFilterState s = m_controller->state();
    switch (part) {
    case Part::ClearSearch:
        // s was copied before the field is emptied, so its search text has to be cleared as well;
        // otherwise write() would put the old text back.
        m_search->setText(QString());
        s.search.clear();
        write(s);
        break;
    case Part::StatusChip:
        if (index == 0)
            s.status.reset();
        else if (index <= ShotStatus::allCases().size())
            s.status = ShotStatus::allCases().at(index - 1);
        write(s);
        break;
    case Part::TagChip:
        if (index >= 0 && index < m_tagChoices.size()) {
            s.toggleTag(m_tagChoices.at(index));
            write(s);
        }
        break;
    case Part::OptionChip: {
        const auto columns = m_controller->selectColumns();
        // The columns are read afresh here and the caller may pass any index, so column and option
        // are both checked before use.
        if (index < 0 || index >= columns.size())
            break;
        const auto options = columns.at(index).options.value_or(QList<model::ProjectCustomColumn::Option>());
        if (sub < 0 || sub >= options.size())
            break;
        s.toggleOption(columns.at(index).id, options.at(sub).id);
        write(s);
        break;
    }
    case Part::SortRow:
        if (index >= 0 && index < ShotSortMode::allCases().size()) {
            s.pickSort(ShotSortMode::allCases().at(index));
            write(s);
        }
        break;
    case Part::ClearFilter:
        // Writes a default state as a whole, which resets the sort order along with the filters.
        if (s.isActive()) {
            m_search->setText(QString());
            write(ShotFilterState{});
        }
        break;
    case Part::ExportButton:
        // itemAt() doesn't look at the enabled flag, so a click on the faded button gets this far
        // and is stopped here.
        if (s.isActive() && m_onExport)
            m_onExport();
        break;
    default:
        break;
    }
}

void ShotFilterPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(rect(), Theme::card());
    // Needed only for the direction of the sort arrow; the rest was stored in the items by
    // relayout().
    const ShotFilterState state = m_controller ? m_controller->state() : ShotFilterState();

    for (const Item &i : std::as_const(m_items)) {
        switch (i.part) {
        case Part::SearchRow:
            paintSymbol(&p, QRectF(12, i.rect.top(), Symbols::boxSide(13), i.rect.height()),
                        QStringLiteral("magnifyingglass"), 13, Theme::muted());
            break;
        case Part::ClearSearch:
            paintSymbol(&p, i.rect, QStringLiteral("xmark.circle.fill"), 13, Theme::muted());
            break;
        case Part::Divider:
            p.fillRect(i.rect, Theme::border());
            break;
        case Part::Header:
            p.setFont(headerFont());
            p.setPen(Theme::muted());
            p.drawText(i.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, i.text);
            break;
        case Part::StatusChip:
        case Part::TagChip:
            // The final 4, and the 5 for option chips below, match the values relayout() passed to
            // kit::Chip::width() for chips with a dot. Tag chips carry an invalid colour, meaning
            // no dot.
            kit::Chip::paint(&p, i.rect, i.text, i.selected, i.dot, 4);
            break;
        case Part::OptionChip:
            kit::Chip::paint(&p, i.rect, i.text, i.selected, i.dot, 5);
            break;
        case Part::SortRow: {
            if (i.selected)
                Paint::card(&p, i.rect, 6, Theme::fill(), Qt::transparent, 0);
            const QRectF inner = i.rect.adjusted(8, 6, -8, -6);
            qreal textRight = inner.right();
            // Only the selected row has an arrow; its text ends 8 before it, while other rows use
            // the full inner width.
            if (i.selected) {
                const qreal g = Symbols::boxSide(11);
                const QRectF arrow(inner.right() - g, inner.center().y() - g / 2, g, g);
                paintSymbol(&p, arrow, state.ascending ? QStringLiteral("arrow.up") : QStringLiteral("arrow.down"),
                            11, Theme::accent());
                textRight = arrow.left() - 8;
            }
            p.setFont(sortFont());
            p.setPen(i.selected ? Theme::ink() : Theme::secondary());
            p.drawText(QRectF(inner.left(), inner.top(), textRight - inner.left(), inner.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, i.text);
            break;
        }
        case Part::ClearFilter:
            p.setFont(clearFont());
            p.setPen(i.enabled ? Theme::accent() : Theme::muted());
            p.drawText(i.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, i.text);
            break;
        case Part::Count:
            p.setFont(countFont());
            p.setPen(Theme::muted());
            p.drawText(i.rect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, i.text);
            break;
        case Part::ExportButton: {
            // Saved and restored so that the opacity of 0.4 stays limited to this button.
            p.save();
            p.setOpacity(i.enabled ? 1.0 : 0.4);
            Paint::card(&p, i.rect, 8, Theme::surface(), Theme::border(), 1);
            const QFontMetricsF fm(exportFont());
            const qreal g = Symbols::boxSide(13);
            // The button is 320 wide, which leaves 289 less the glyph for the label after 24 of
            // margin and a gap of 7. A longer label is elided first, then glyph and label are
            // centred together.
            const qreal available = i.rect.width() - 24 - g - 7;
            const QString label = fm.elidedText(i.text, Qt::ElideRight, available);
            const qreal w = g + 7 + fm.horizontalAdvance(label);
            const qreal x = i.rect.center().x() - w / 2;
            paintSymbol(&p, QRectF(x, i.rect.center().y() - g / 2, g, g), QStringLiteral("square.and.arrow.up"), 13,
                        Theme::ink());
            p.setFont(exportFont());
            p.setPen(Theme::ink());
            // The extra 1 gives the measured label some slack against rounding.
            p.drawText(QRectF(x + g + 7, i.rect.top(), w - g - 7 + 1, i.rect.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
            p.restore();
            break;
        }
        }
    }
}

void ShotFilterPanel::changeEvent(QEvent *e)
{
    // The placeholder and the item texts are stored already translated, so both are fetched again;
    // relayout() also measures the chips anew, as label widths differ between languages.
    if (e->type() == QEvent::LanguageChange) {
        m_search->setPlaceholder(L("搜索镜头（画面/台词/景别…）"));
        relayout();
    }
    QWidget::changeEvent(e);
}

} // namespace shots::columns

#include "moc_FilterPanel.cpp"
