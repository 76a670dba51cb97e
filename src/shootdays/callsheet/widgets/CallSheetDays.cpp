// The days of the call sheet: the empty state without any, the strip of
// days with its export and "more" menu, and the header of the active day.

#include "shootdays/callsheet/widgets/CallSheetParts.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/ShootDay.h"
#include "model/Project.h"
#include "shootdays/callsheet/CallSheetText.h"
#include "shootdays/callsheet/widgets/CallSheetPartKit.h"
#include "ui/controls/ClearScrollArea.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

using foundation::L;
using foundation::Lf;
using model::ShootDay;

namespace shootdays::callsheet::parts {

namespace {

// One chip of the day strip.
class DayChip : public QAbstractButton
{
public:
    DayChip(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("dayChip"));
    }
    // Called on each refresh of the strip, also for chips that stay. The texts feed sizeHint, so a
    // new wording or date has to tell the layout as well as repaint; the selection changes colours
    // only and leaves the width alone.
    void set(const QString &number, const QString &date, bool selected)
    {
        m_number = number;
        m_date = date;
        m_selected = selected;
        updateGeometry();
        update();
    }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override
    {
        // Number, a gap of 6, date, and 12 of padding on each side: texts 50 and 30 wide give 50 +
        // 6 + 30 + 24 = 110. The fonts and gaps repeat those of paintEvent and must change
        // together with them, or the date is cut or the chip gets uneven padding.
        const qreal w = QFontMetricsF(ui::Theme::font(13, QFont::Medium)).horizontalAdvance(m_number)
            + 6 + QFontMetricsF(ui::Theme::font(12, QFont::Medium)).horizontalAdvance(m_date) + 24;
        // Rounded up, so a fractional text width never loses its last pixel.
        return QSize(int(std::ceil(w)), 26);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            QPainterPath path;
            // The shape stops one pixel above the bottom edge, which leaves room for the shadow
            // drawn half a pixel lower.
            path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -1), 7, 7);
            p.fillPath(path.translated(0, 0.5), QColor(0, 0, 0, 20));
            p.fillPath(path, ui::Theme::card());
        }
        const QFont nf = ui::Theme::font(13, QFont::Medium);
        const QFont df = ui::Theme::font(12, QFont::Medium);
        const qreal nw = QFontMetricsF(nf).horizontalAdvance(m_number);
        p.setFont(nf);
        p.setPen(m_selected ? ui::Theme::ink() : ui::Theme::secondary());
        // The extra 1 keeps rounding from clipping the last glyph.
        p.drawText(QRectF(12, 0, nw + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, m_number);
        p.setFont(df);
        p.setPen(ui::Theme::muted());
        // Only the left edge of this rectangle matters: with a number 50 wide the date starts at
        // 12 + 50 + 6 = 68. The rectangle runs past the chip on the right, where the widget clips
        // it.
        p.drawText(QRectF(12 + nw + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_date);
    }

private:
    QString m_number;
    QString m_date;
    bool m_selected = false;
};

// An edge fade of the chip strip.
class Fade : public QWidget
{
public:
    Fade(QWidget *parent, bool leading) : QWidget(parent), m_leading(leading)
    {
        // The fade lies over the chips, so clicks have to pass through it to the chip below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedWidth(32);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        QColor solid = ui::Theme::background();
        // Both ends are the background colour and differ in alpha alone, so the chips melt into
        // the page without a change of hue. The leading fade is solid on its left, the trailing
        // one on its right.
        QColor clear = solid;
        clear.setAlpha(0);
        g.setColorAt(0, m_leading ? solid : clear);
        g.setColorAt(1, m_leading ? clear : solid);
        p.fillRect(rect(), g);
    }

private:
    bool m_leading;
};

} // namespace

// ---- empty state ---------------------------------------------------------------------------

EmptyState::EmptyState(CallSheetController *controller, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 180, 0, 0);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto *icon = new QLabel(this);
    setSymbol(icon, QStringLiteral("calendar.badge.plus"), 34, ui::Palette::muted);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = makeLabel(this, 15, QFont::DemiBold);
    followWording(title, [] { return L("还没有拍摄日"); });
    tint(title, ui::Palette::ink);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *line = makeLabel(this, 13, QFont::Normal);
    followWording(line, [] { return L("新建一个拍摄日，安排当天的场次、人员到场与备注。"); });
    tint(line, ui::Palette::muted);
    column->addWidget(line, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto *create = new ui::DialogPrimaryButton(L("新建拍摄日"), this);
    // The constructor words the button once for the current language; this callback words it again
    // after a switch.
    ui::onLanguageChange(create, create, [create] { create->setText(L("新建拍摄日")); });
    create->setObjectName(QStringLiteral("createDayButton"));
    // Guarded pointer: a click after the controller is gone does nothing instead of reaching a
    // dead object.
    QPointer<CallSheetController> c(controller);
    connect(create, &QAbstractButton::clicked, this, [c] {
        if (c)
            c->createShootDay();
    });
    column->addWidget(create, 0, Qt::AlignHCenter);
}

// ---- day strip ----------------------------------------------------------------------------

DayStrip::DayStrip(CallSheetController *controller, QWidget *parent) : QWidget(parent), m_c(controller)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_scroller = new QScrollArea(this);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content fills the viewport while the chips are few. Once its layout's minimum size is
    // larger, that minimum wins and the horizontal bar, though hidden, gets a range to scroll.
    m_scroller->setWidgetResizable(true);
    m_scroller->setFixedHeight(38);
    ui::clearScrollBackground(m_scroller);
    // Created without a parent, as setWidget below hands it to the scroll area, which then owns
    // it.
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *contentRow = new QHBoxLayout(content);
    // As wide as the chips need (the scroller scrolls past the rest).
    contentRow->setSizeConstraint(QLayout::SetMinimumSize);
    contentRow->setContentsMargins(0, 2, 0, 2);
    contentRow->setSpacing(6);
    // The rounded group behind the chips.
    m_chips = new Card(content, 9, ui::Palette::surface, 0.6);
    m_chipRow = new QHBoxLayout(m_chips);
    m_chipRow->setSizeConstraint(QLayout::SetMinimumSize);
    m_chipRow->setContentsMargins(3, 3, 3, 3);
    m_chipRow->setSpacing(2);
    // The group is as wide as its chips, the plus right after it; the rest
    // of the strip stays empty.
    m_chips->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    contentRow->addWidget(m_chips);
    auto *plus = new ui::GhostButton(content);
    plus->setObjectName(QStringLiteral("addDayButton"));
    plus->setSymbol(QStringLiteral("plus"), 13, ui::Palette::secondary);
    plus->setFixedSize(28, 28);
    ui::followLanguage(plus, [plus] { plus->setToolTip(L("新建拍摄日")); });
    connect(plus, &QAbstractButton::clicked, this, [this] {
        if (m_c)
            m_c->createShootDay();
    });
    contentRow->addWidget(plus);
    contentRow->addStretch(1);
    m_scroller->setWidget(content);
    row->addWidget(m_scroller, 1);
    // Children of the scroll area itself, not of its content, so they stay at the edges while the
    // chips move. No layout holds them; updateFades places them.
    m_leadingFade = new Fade(m_scroller, true);
    m_trailingFade = new Fade(m_scroller, false);
    m_scroller->installEventFilter(this);
    // Scrolling changes the value, while added or removed chips and a new width change the range.
    // Either can decide whether something is hidden past an edge.
    connect(m_scroller->horizontalScrollBar(), &QScrollBar::valueChanged, this, &DayStrip::updateFades);
    connect(m_scroller->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &DayStrip::updateFades);

    auto *exportButton = new ui::GhostButton(this);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    // Filled by iconTextLabel through its last argument, so the text can follow the language after
    // the icon and text are built as one widget.
    QLabel *exportText = nullptr;
    QWidget *exportLabel = iconTextLabel(QStringLiteral("arrow.down.doc"), 12, 13, QFont::Medium, ui::Palette::secondary,
                                         QMargins(13, 6, 13, 6), 5, &exportText);
    followWording(exportText, [] { return L("导出 PDF"); });
    exportButton->setLabelWidget(exportLabel);
    connect(exportButton, &QAbstractButton::clicked, this, &DayStrip::exportRequested);
    row->addWidget(exportButton);

    m_more = new ui::GhostButton(this);
    m_more->setObjectName(QStringLiteral("moreButton"));
    m_more->setSymbol(QStringLiteral("ellipsis"), 14, ui::Palette::secondary);
    m_more->setFixedSize(28, 26);
    ui::followLanguage(m_more, [more = m_more] { more->setToolTip(L("更多")); });
    // The popover gets a function that builds the menu. Its delete entry asks for the active day
    // at the moment of the click, so it does not hold on to the day that was active when the menu
    // was built.
    m_menu = new ui::Popover(m_more, ui::Popover::Edge::Bottom, ui::Popover::Alignment::Trailing, [this]() -> QWidget * {
        auto *menu = new QWidget;
        auto *col = new QVBoxLayout(menu);
        col->setContentsMargins(5, 5, 5, 5);
        auto *del = new ui::GhostButton(menu);
        del->setObjectName(QStringLiteral("deleteDayButton"));
        QLabel *text = nullptr;
        QWidget *label = iconTextLabel(QStringLiteral("trash"), 13, 14, QFont::Normal, ui::Palette::danger,
                                       QMargins(10, 7, 10, 7), 8, &text);
        followWording(text, [] { return L("删除当天"); });
        // The cast relies on iconTextLabel laying out its parts in a QHBoxLayout. The stretch
        // keeps icon and text at the left of the fixed width of 150.
        static_cast<QHBoxLayout *>(label->layout())->addStretch(1);
        label->setFixedWidth(150);
        del->setLabelWidget(label);
        connect(del, &QAbstractButton::clicked, this, [this] {
            if (m_c)
                m_c->requestDeleteDay(m_c->activeDay());
        });
        col->addWidget(del);
        return menu;
    });
    // The click changes the controller's flag and not the popover; refresh carries the flag over
    // to it.
    connect(m_more, &QAbstractButton::clicked, this, [this] {
        if (m_c)
            m_c->toggleDayMenu();
    });
    // The way back: a popover that closes by itself clears the flag. Otherwise the flag would stay
    // set and the next refresh would present the menu again. Opening needs no report, as it starts
    // from the flag.
    connect(m_menu, &ui::Popover::presentedChanged, this, [this](bool on) {
        if (!on && m_c)
            m_c->setDayMenuShown(false);
    });
    row->addWidget(m_more);
}

bool DayStrip::eventFilter(QObject *watched, QEvent *event)
{
    // The filter just watches: the fades follow the new size and the event still goes on to the
    // scroll area.
    if (watched == m_scroller && event->type() == QEvent::Resize)
        updateFades();
    return QWidget::eventFilter(watched, event);
}

void DayStrip::updateFades()
{
    const QScrollBar *bar = m_scroller->horizontalScrollBar();
    m_leadingFade->setGeometry(0, 0, 32, m_scroller->height());
    m_trailingFade->setGeometry(m_scroller->width() - 32, 0, 32, m_scroller->height());
    // A fade shows only where more than one pixel is scrolled out of sight. With a maximum of 120,
    // value 0 shows the trailing fade alone, 60 shows both, and 119 the leading one alone.
    m_leadingFade->setVisible(bar->value() > 1);
    m_trailingFade->setVisible(bar->maximum() - bar->value() > 1);
    // Raised on each pass so that the content never covers them.
    m_leadingFade->raise();
    m_trailingFade->raise();
}

void DayStrip::refresh()
{
    if (!m_c)
        return;
    const QList<ShootDay *> days = m_c->days();
    const ShootDay *active = m_c->activeDay();
    QStringList parts;
    // The signature holds each day's id and date in list order, so adding, removing, moving or
    // redating a day rebuilds the chips. The numbering pattern is part of it, so a language switch
    // does too. The selection is left out: a change of the active day keeps the chips and only
    // restyles them below.
    for (const ShootDay *d : days)
        parts << d->id().toString() + text::formatDate(d->dayStart(), QStringLiteral("M/d"));
    const QString signature = parts.join(u'|') + L("第 %lld 天");
    if (signature != m_signature) {
        m_signature = signature;
        deleteAll(m_chipRow);
        for (ShootDay *d : days) {
            auto *chip = new DayChip(m_chips);
            // The chip remembers the id, not the pointer, and looks the day up in the current list
            // when clicked. An id no longer in the list selects nothing.
            const QUuid id = d->id();
            connect(chip, &QAbstractButton::clicked, this, [this, id] {
                if (!m_c)
                    return;
                for (ShootDay *day : m_c->days())
                    if (day->id() == id)
                        m_c->selectDay(day);
            });
            m_chipRow->addWidget(chip);
        }
    }
    // Runs on every refresh, rebuilt or not, and is bounded by both the row and the list. Chips
    // match days by position, so the row may hold nothing but DayChips in list order; the cast
    // depends on it. Index 2 is worded as day 3.
    for (int i = 0; i < m_chipRow->count() && i < days.size(); ++i) {
        auto *chip = static_cast<DayChip *>(m_chipRow->itemAt(i)->widget());
        chip->set(Lf("第 %lld 天", qint64(i + 1)), text::formatDate(days.at(i)->dayStart(), QStringLiteral("M/d")),
                  active && days.at(i)->id() == active->id());
    }
    // Drops the row's cached sizes, so the group and then the scrolled content take up the new
    // chip widths.
    m_chipRow->invalidate();
    m_scroller->widget()->updateGeometry();
    m_more->setActive(m_c->isDayMenuShown());
    // The controller's flag leads and the popover follows, called only where the two differ.
    if (m_menu->isPresented() != m_c->isDayMenuShown())
        m_menu->setPresented(m_c->isDayMenuShown());
    updateFades();
}

// ---- header ----------------------------------------------------------------------------

DayHeader::DayHeader(CallSheetController *controller, QWidget *parent) : QWidget(parent), m_c(controller)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    m_title = makeLabel(this, 20, QFont::DemiBold, -0.6);
    m_title->setObjectName(QStringLiteral("dayTitle"));
    m_project = makeLabel(this, 14, QFont::Medium);
    m_project->setObjectName(QStringLiteral("dayProject"));
    // Aligned by baseline, as the two labels have different font sizes and would otherwise not sit
    // on one line of text.
    titleRow->addWidget(m_title, 0, Qt::AlignBaseline);
    titleRow->addWidget(m_project, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    auto *dateRow = new QHBoxLayout;
    dateRow->setSpacing(8);
    m_date = makeLabel(this, 14, QFont::Medium);
    m_date->setObjectName(QStringLiteral("dayDate"));
    m_badge = makeChip(this);
    dateRow->addWidget(m_date);
    dateRow->addWidget(m_badge);
    dateRow->addStretch(1);
    column->addLayout(dateRow);
}

void DayHeader::refresh()
{
    // Without a controller or an active day the labels keep their last texts.
    const ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    if (!day)
        return;
    // The wording is set here and not bound to the language, so after a language switch these
    // labels change with the next refresh.
    m_title->setText(L("通告单"));
    tint(m_title, ui::Palette::ink);
    // A day without a project clears the label, so no earlier name lingers.
    m_project->setText(m_c->project() ? foundation::text::oneLine(m_c->project()->name()) : QString());
    tint(m_project, ui::Palette::muted);
    m_date->setText(Lf("%@（%@）", text::headerDateText(day->dayStart()), text::formatDate(day->dayStart(), QStringLiteral("EEE"))));
    tint(m_date, ui::Palette::secondary);
    // The cast gives the number the 64-bit type that %lld names.
    m_badge->setText(Lf("第 %lld 拍摄日", qint64(m_c->dayNumber(day))));
    styleChip(m_badge);
}


} // namespace shootdays::callsheet::parts
