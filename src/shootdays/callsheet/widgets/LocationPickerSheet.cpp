/*
 * Builds the sheet on which a shoot day's place is chosen: a map moves under a fixed pin, while
 * the search bar, result list, messages and locate button float above it. The picker object holds
 * the query, centre, results and locating state, and the widgets read from it. Map moves feed the
 * picker's centre, and a focus request from the picker moves the map back. Each change of the
 * picker rebuilds the result rows first and then syncs the controls, which ends by placing them.
 * Confirming settles the map, lets the picker confirm, and then calls the close handler.
 */
#include "shootdays/callsheet/widgets/LocationPickerSheet.h"

#include "foundation/Localization.h"
#include "shootdays/callsheet/LocationPicker.h"
#include "shootdays/callsheet/widgets/CallSheetParts.h"
#include "shootdays/callsheet/widgets/MapLayer.h"
#include "geo/TileProvider.h"
#include "ui/controls/Spinner.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/PlainText.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using foundation::L;

namespace shootdays::callsheet {

namespace {

// The red pin whose tip marks the centre.
class CentrePin : public QWidget
{
public:
    explicit CentrePin(QWidget *parent) : QWidget(parent)
    {
        // The pin lies over the middle of the map, so without this a drag or wheel turn begun on
        // it would not reach the map.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(32, 32);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor(0, 0, 0, 77));
        shadow->setBlurRadius(4);
        shadow->setOffset(0, 1);
        setGraphicsEffect(shadow);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        ui::paintSymbol(&p, rect(), QStringLiteral("mappin"), 24, QColor(0xE2, 0x4B, 0x4A));
    }
};

// One row of the results: the name (any number of lines), then the title
// on one line.
class ResultRow : public QAbstractButton
{
public:
    // The text lives in child labels under a layout; the button itself paints only the hover fill.
    // The colours are read once here, so a row keeps them until it is rebuilt.
    ResultRow(const geo::Place &place, QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(12, 8, 12, 8);
        col->setSpacing(2);
        auto *name = new QLabel(place.name.isEmpty() ? L("未命名地点") : place.name, this);
        name->setObjectName(QStringLiteral("resultName"));
        // Names come from place data: as plain text, one that looks like markup is shown literally
        // instead of being rendered.
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        name->setFont(ui::Theme::font(14));
        // The label lets the mouse through, so a click on the text counts as a click on the row.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette np = name->palette();
        np.setColor(QPalette::WindowText, ui::Theme::ink());
        name->setPalette(np);
        col->addWidget(name);
        if (!place.title.isEmpty()) {
            auto *title = new QLabel(this);
            title->setObjectName(QStringLiteral("resultTitle"));
            title->setTextFormat(Qt::PlainText);
            title->setFont(ui::Theme::font(12));
            title->setAttribute(Qt::WA_TransparentForMouseEvents);
            QPalette tp = title->palette();
            tp.setColor(QPalette::WindowText, ui::Theme::muted());
            title->setPalette(tp);
            title->setText(place.title);
            // The title does not wrap, so a long one may not fit the row; the tooltip repeats it.
            title->setToolTip(ui::plainToolTip(place.title));
            col->addWidget(title);
        }
    }

protected:
    // QAbstractButton leaves painting to its subclasses. Without hover nothing is drawn, and the
    // card behind shows through.
    void paintEvent(QPaintEvent *) override
    {
        if (underMouse()) {
            QPainter p(this);
            p.fillRect(rect(), ui::Theme::border(0.25));
        }
    }
    // The fill depends on underMouse() at paint time, so entering and leaving must each ask for a
    // repaint.
    void enterEvent(QEnterEvent *e) override
    {
        QAbstractButton::enterEvent(e);
        update();
    }
    void leaveEvent(QEvent *e) override
    {
        QAbstractButton::leaveEvent(e);
        update();
    }
};

} // namespace

LocationPickerSheet::LocationPickerSheet(model::ShootDay *day, std::function<void()> onChange,
                                         std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose))
{
    setAutoFillBackground(true);
    // The palette holds a copy of the card colour, so it has to be fetched again when the
    // appearance changes.
    ui::followAppearance(this, [this] {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, ui::Theme::card());
        setPalette(pal);
    });
    // Made before the widgets, because the map's first region, the search binding and the
    // connections below all use it. The change callback goes to the picker; the close callback
    // stays with the sheet.
    m_picker = new LocationPicker(day, std::move(onChange), this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new ui::SheetHeader(L("选择场地"), QString(), [this] { close(); });
    column->addWidget(header);

    // This area has no layout: the map and everything floating over it are its children, and
    // place() positions them by hand.
    auto *area = new QWidget(this);
    column->addWidget(area, 1);
    m_map = new MapLayer(area);
    m_map->setRegion(m_picker->center(), 0.04);
    m_pin = new CentrePin(area);

    m_searchBar = new parts::Card(area, 8, ui::Palette::card, 1);
    auto *shadow = new QGraphicsDropShadowEffect(m_searchBar);
    shadow->setColor(QColor(0, 0, 0, 20));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    m_searchBar->setGraphicsEffect(shadow);
    auto *bar = new QHBoxLayout(m_searchBar);
    bar->setContentsMargins(11, 7, 11, 7);
    bar->setSpacing(8);
    auto *glass = new QLabel(m_searchBar);
    glass->setPixmap(ui::symbolPixmap(QStringLiteral("magnifyingglass"), 13, ui::Theme::muted(), devicePixelRatioF()));
    bar->addWidget(glass);
    m_search = new ui::TextField(m_searchBar);
    m_search->setFontSpec(14);
    m_search->setMinimumHeight(17);
    // The query is kept in the picker, not in the field. When the picker changes it by itself, as
    // on clearing, the field must be told to refresh() to read it again.
    m_search->setTextBinding({[this] { return m_picker->query(); }, [this](const QString &s) { m_picker->setQuery(s); }});
    m_search->setOnCommit([this] { m_picker->search(); });
    bar->addWidget(m_search, 1);
    m_clear = new ui::GhostButton(m_searchBar);
    m_clear->setSymbol(QStringLiteral("xmark.circle.fill"), 13, ui::Palette::muted);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_picker->clearSearch(); m_search->refresh(); });
    bar->addWidget(m_clear);

    m_results = new parts::Card(area, 10, ui::Palette::card, 1);
    m_results->setObjectName(QStringLiteral("locationResults"));
    auto *listShadow = new QGraphicsDropShadowEffect(m_results);
    listShadow->setColor(QColor(0, 0, 0, 26));
    listShadow->setBlurRadius(16);
    listShadow->setOffset(0, 3);
    m_results->setGraphicsEffect(listShadow);
    auto *rows = new QVBoxLayout(m_results);
    // The one-pixel margin keeps the rows' hover fill off the card's edge.
    rows->setContentsMargins(1, 1, 1, 1);
    rows->setSpacing(0);

    m_notice = new QLabel(area);
    m_notice->setObjectName(QStringLiteral("mapNotice"));
    m_notice->setFont(ui::Theme::font(11));
    m_notice->setContentsMargins(6, 2, 6, 2);
    m_notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::followAppearance(m_notice, [notice = m_notice] {
        // HexArgb writes the colour as #AARRGGBB, and replacing two characters from index 1 swaps
        // only the alpha: #ffffffff becomes #c8ffffff, which is 200 of 255, so the map shows
        // faintly through.
        notice->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 4px; }")
                                  .arg(ui::Theme::card().name(QColor::HexArgb).replace(1, 2, QStringLiteral("c8")),
                                       ui::Theme::secondary().name()));
    });

    m_message = new QLabel(area);
    m_message->setObjectName(QStringLiteral("searchMessage"));
    m_message->setWordWrap(true);
    m_message->setFont(ui::Theme::font(12, QFont::Medium));
    m_message->setContentsMargins(12, 8, 12, 8);
    ui::followAppearance(m_message, [message = m_message] {
        message->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; }")
                .arg(ui::Theme::card().name(), ui::Theme::secondary().name(), ui::Theme::border().name()));
    });

    m_locate = new ui::GhostButton(area);
    m_locate->setCapsule(true);
    m_locate->setFixedSize(34, 34);
    connect(m_locate, &QAbstractButton::clicked, m_picker, &LocationPicker::locateMe);

    auto *footer = new ui::SheetFooter(this);
    auto *cancel = new ui::DialogSecondaryButton(QString(), footer);
    connect(cancel, &QAbstractButton::clicked, this, &LocationPickerSheet::close);
    m_confirm = new ui::DialogPrimaryButton(QString(), footer);
    connect(m_confirm, &QAbstractButton::clicked, this, &LocationPickerSheet::confirm);
    footer->addWidget(cancel);
    footer->addWidget(m_confirm);
    column->addWidget(footer);

    connect(m_map, &MapLayer::moveEnded, m_picker, &LocationPicker::setCenter);
    // Zooming can change whether the map is beyond its data, and sync() decides from that whether
    // the notice shows.
    connect(m_map, &MapLayer::zoomChanged, this, &LocationPickerSheet::sync);
    // The picker is given the requested centre directly, so it holds that exact point without
    // relying on the map to report the move.
    connect(m_picker, &LocationPicker::focusRequested, this, [this](Coordinate c, double span) {
        m_map->setRegion(c, span);
        m_picker->setCenter(c);
    });
    // Rows come first: sync() ends in place(), which measures the list and puts the message below
    // it.
    connect(m_picker, &LocationPicker::changed, this, [this] {
        rebuildResults();
        sync();
    });
    setFixedSize(560, 540);
    // Every text of the sheet is worded again when the language changes
    // while it shows (the rows' "未命名地点" with the rows).
    ui::followLanguage(this, [this, header, cancel] {
        header->titleLabel()->setText(L("选择场地"));
        m_search->setPlaceholder(L("搜索地点 / 地址"));
        m_notice->setText(L("离线地图不显示街道和建筑"));
        cancel->setLabel(L("取消"), ui::Theme::font(14), ui::Palette::secondary);
        m_confirm->setText(L("用此位置"));
        m_confirm->updateGeometry();
        // Forgetting what was shown makes rebuildResults() see a difference and word the rows
        // again. With results on screen the lists differ; during a search the flag differs, true
        // against false. With neither, it returns early, as there is nothing to reword.
        m_shownPlaces.clear();
        m_shownSearching = false;
        rebuildResults();
        sync();
    });
}

QAbstractButton *LocationPickerSheet::locateButton() const
{
    return m_locate;
}

// The rows belong to the results card and are deleted at the next rebuild, so the pointers must
// not be kept beyond it.
QList<QAbstractButton *> LocationPickerSheet::resultRows() const
{
    return m_rows;
}

// The row is a child of the results card, so the next rebuild deletes it along with any others
// there.
QWidget *LocationPickerSheet::makeSearchingRow()
{
    auto *row = new QWidget(m_results);
    row->setObjectName(QStringLiteral("searchingRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(8);
    auto *spinner = new ui::Spinner(14, row);
    spinner->setColor(ui::Theme::muted());
    line->addWidget(spinner);
    auto *label = ui::plainTextLabel(L("正在搜索…"), ui::Theme::font(14), ui::Palette::muted, row);
    label->setObjectName(QStringLiteral("searchingLabel"));
    line->addWidget(label, 1);
    return row;
}

void LocationPickerSheet::rebuildResults()
{
    const QList<geo::Place> shown = m_picker->shownResults();
    // While a search is on its way the list holds no answer, only a row
    // that says so (the picker let the previous answers go).
    const bool searching = m_picker->isSearching() && shown.isEmpty();
    // The picker also reports changes that leave the list alone; the rows are then kept as they
    // are.
    if (shown == m_shownPlaces && searching == m_shownSearching)
        return;
    m_shownPlaces = shown;
    m_shownSearching = searching;
    // Only direct child widgets are deleted, and their own labels go with them. The card's layout
    // and shadow are not widgets, so they stay for the new rows. The row pointers are reset next
    // because they refer to what was just deleted.
    qDeleteAll(m_results->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    m_rows.clear();
    m_searchingRow = nullptr;
    auto *rows = static_cast<QVBoxLayout *>(m_results->layout());
    if (searching) {
        m_searchingRow = makeSearchingRow();
        rows->addWidget(m_searchingRow);
        m_searchingRow->show();
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Dividers go between rows only: three results give two dividers, and a single result
        // gives none.
        if (i > 0) {
            auto *divider = new QWidget(m_results);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            QPalette dp = divider->palette();
            dp.setColor(QPalette::Window, ui::Theme::divider());
            divider->setPalette(dp);
            rows->addWidget(divider);
            divider->show();
        }
        auto *row = new ResultRow(shown.at(i), m_results);
        connect(row, &QAbstractButton::clicked, this, [this, place = shown.at(i)] {
            m_picker->pick(place);
            m_search->refresh();
        });
        rows->addWidget(row);
        // Shown now, not on the next turn (as a layout shows what joins a
        // list already on screen): the list takes its height from the rows
        // it shows when it is placed, right after this.
        row->show();
        m_rows.append(row);
    }
}

// Hides QWidget::close() and does not take the sheet down itself: it only tells the handler, and
// the owner then dismisses the sheet. The header's close, Cancel and a confirmed choice all come
// through here.
void LocationPickerSheet::close()
{
    if (m_onClose)
        m_onClose();
}

void LocationPickerSheet::confirm()
{
    // The point is where the map stands now, also right after a zoom.
    m_map->settleNow();
    // The picker confirms the centre it holds, so this must follow the settling of the map and
    // come before close(), whose handler may dismiss the sheet.
    m_picker->confirm();
    close();
}

// Return or Enter arrives here only if the focused child did not take it.
void LocationPickerSheet::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        confirm();
        return;
    }
    QWidget::keyPressEvent(e);
}

void LocationPickerSheet::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    place();
}

// Stacks the floating parts from the top down, with y as the next free position: search bar, then
// the list if there is one, then the message. It relies on texts and rows being up to date, since
// it takes sizes from them. With an area 560 wide, w is 536, leaving 12 on either side.
void LocationPickerSheet::place()
{
    QWidget *area = m_map->parentWidget();
    m_map->setGeometry(area->rect());
    // The pin is centred across, but its middle sits 14 above the map's: being 32 high, it ends 2
    // below the centre, which brings the tip, not the middle of the symbol, to the chosen point.
    m_pin->move(area->width() / 2 - m_pin->width() / 2, area->height() / 2 - m_pin->height() / 2 - 14);
    const int w = area->width() - 24;
    m_searchBar->setGeometry(12, 12, w, m_searchBar->sizeHint().height());
    // The width is fixed before the size is adjusted, because the height of wrapped text depends
    // on it.
    m_message->setFixedWidth(w);
    m_message->adjustSize();
    m_locate->move(area->width() - 12 - 34, area->height() - 12 - 34);
    // QRect::bottom() is the last row inside the rectangle, so adding 7 leaves a gap of 6. A bar
    // 34 high at 12 has its bottom at 45, and the next part starts at 52.
    int y = m_searchBar->geometry().bottom() + 7;
    // The searching row counts as a list too. With neither, the card is hidden and the message
    // moves up under the search bar.
    const bool list = !m_rows.isEmpty() || m_searchingRow;
    m_results->setVisible(list);
    if (list) {
        m_results->setFixedWidth(w);
        m_results->adjustSize();
        m_results->move(12, y);
        y = m_results->geometry().bottom() + 7;
    }
    m_message->move(12, y);
    m_notice->adjustSize();
    // Above the credit of the data in the bottom-left corner.
    m_notice->move(8, area->height() - 16 - m_notice->height() - 4);
    // The last one raised lies on top: a long result list covers the pin and the notice, while the
    // locate button stays above everything.
    m_pin->raise();
    m_notice->raise();
    m_searchBar->raise();
    m_results->raise();
    m_message->raise();
    m_locate->raise();
}

// Copies the picker's state into the controls. Visibility and texts are set before place(), which
// needs them for its sizes.
void LocationPickerSheet::sync()
{
    m_clear->setVisible(!m_picker->query().isEmpty());
    m_message->setVisible(m_picker->searchMessage().has_value());
    // Said once, quietly: the offline map holds no streets at this zoom.
    m_notice->setVisible(!geo::TileProvider::shared().isOnline() && m_map->isBeyondData());
    m_message->setText(m_picker->searchMessage().value_or(QString()));
    // Disabled while a lookup runs, so a second click cannot start another.
    m_locate->setEnabled(!m_picker->isLocating());
    const bool here = m_picker->isAtCurrentLocation();
    // Locating wins over being there: the hourglass shows even if the centre is already at the
    // current location.
    m_locate->setSymbol(m_picker->isLocating() ? QStringLiteral("hourglass")
                                               : here ? QStringLiteral("location.fill") : QStringLiteral("location"),
                        15, ui::Palette::ink);
    m_locate->setToolTip(here ? L("已在当前位置") : L("定位到当前位置"));
    place();
}

} // namespace shootdays::callsheet

#include "moc_LocationPickerSheet.cpp"
