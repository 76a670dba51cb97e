/*
 * Shows a list of notifications as a fixed-size card that is built anew whenever what it shows
 * changes. The setters store the new values and call rebuild(), which clears the layout and makes
 * the header, the sections and the rows again from one reading of the clock, so that height,
 * sections and times agree. Rows report the pointer to the panel, which keeps the one hovered id
 * and repaints them; clicks leave through the callbacks and change nothing here by themselves. The
 * scroll position passes from the old list to the new one, waiting in a property of the scroll
 * area until the layout gives the scroll bar its range.
 */
#include "collab/widgets/NotificationsPanel.h"

#include "collab/ActivityItem.h"
#include "collab/widgets/Painting.h"
#include "media/AvatarInitial.h"
#include "media/widgets/AvatarImage.h"
#include "ui/controls/LayoutClearing.h"
#include "foundation/Localization.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

using namespace ui;
using foundation::L;

namespace collab {

namespace {

// The place a list built anew is still to take, until it is laid out.
constexpr const char *pendingScrollProperty = "korvanaPendingScroll";

// The unread count on the accent capsule.
class CountBadge : public QWidget
{
public:
    CountBadge(int count, QWidget *parent) : QWidget(parent), m_text(QString::number(count))
    {
        setObjectName(QStringLiteral("notificationsBadge"));
        const QFontMetricsF fm(Theme::font(11, QFont::Medium));
        // Leaves 7 at each side of the digits and rounds up so they are not cut: an advance of
        // 13.2 gives ceil(27.2) = 28. The font has to be the one paintEvent() uses.
        setFixedSize(int(std::ceil(fm.horizontalAdvance(m_text) + 14)), int(std::ceil(fm.height() + 3)));
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Paint::roundedRect(rect(), height() / 2.0), Theme::accent());
        p.setPen(Theme::onAccent());
        p.setFont(Theme::font(11, QFont::Medium));
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// "今天" / "更早", with the line above "更早" when both show.
class SectionHeader : public QWidget
{
public:
    SectionHeader(const QString &title, bool lineAbove, QWidget *parent)
        : QWidget(parent), m_title(title), m_line(lineAbove)
    {
        // The height mirrors paintEvent(): 7 for the line when there is one, 10 above the text,
        // the text, 4 below. With a text height of 15 that is 29 without the line and 36 with it,
        // and the text's rectangle there comes out as 36 - 7 - 14 = 15 again.
        setFixedHeight((m_line ? 7 : 0) + 10 + int(std::ceil(QFontMetricsF(Theme::font(12, QFont::Medium)).height())) + 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        qreal y = 0;
        if (m_line) {
            p.fillRect(QRectF(0, 6, width(), 1), Theme::border());
            y = 7;
        }
        p.setPen(Theme::muted());
        p.setFont(Theme::font(12, QFont::Medium));
        p.drawText(QRectF(16, y + 10, width() - 32, height() - y - 14), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }

private:
    QString m_title;
    bool m_line;
};

// One row, painted by hand except for the avatar, which is a child widget. Its texts, the relative
// time included, are worked out once in the constructor, so new values need a new row; only the
// hover state is asked of the panel at each paint. The geometry is written down in three places
// that must agree: the avatar's rectangle, paintEvent() and layoutFor().
class NotificationRowView : public QWidget
{
public:
    NotificationRowView(NotificationsPanel *panel, const NotificationList::Row &row,
                        const NotificationList::Profiles &profiles, bool unread, const QDateTime &now,
                        std::function<void()> onClick)
        : QWidget(nullptr), m_panel(panel), m_id(row.id), m_unread(unread), m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("notificationRow"));
        // Without this attribute Qt sends no HoverEnter and HoverLeave, which event() relies on.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        const QString name = NotificationList::actorName(row, profiles);
        m_initial = media::firstCharacter(name); // an emoji or accented letter stays whole
        m_colorKey = NotificationList::avatarKey(row, profiles);
        // At the disc's place: 8 (row inset) + 8 + 16 from the left, 11 from the top.
        personAvatar(NotificationList::avatarPath(row, profiles), 30, m_initial, m_colorKey, this)
            ->setGeometry(32, 11, 30, 30);
        // The pieces take light/dark pairs rather than finished colours, so the paragraph can
        // follow a change of appearance without the row being rebuilt.
        QList<StyledParagraph::Piece> pieces;
        for (const auto &run : NotificationList::message(row, profiles)) {
            switch (run.role) {
            case NotificationList::Run::Role::actor:
                pieces.append({run.text, Theme::font(14, QFont::DemiBold), Palette::ink});
                break;
            case NotificationList::Run::Role::phrase:
                pieces.append({run.text, Theme::font(14), Palette::secondary});
                break;
            case NotificationList::Run::Role::object:
                pieces.append({run.text, Theme::font(14, QFont::Medium), Palette::ink});
                break;
            }
        }
        m_message = StyledParagraph(pieces);
        m_quote = NotificationList::quote(row);
        m_time = NotificationList::relativeTime(row, now);
        // The message is painted, not held in a label, so assistive tools would otherwise find no
        // text in the row.
        setAccessibleName(m_message.text());
        // The fixed vertical policy gives the row just the height heightForWidth() returns; spare
        // height goes to the stretch at the end of the list.
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Fixed);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }

    QString messageText() const { return m_message.text(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Measuring stores the paragraph's layout, hence the cast in a const method. Asking again
        // for the same width is cheap, as the paragraph keeps its last layout.
        auto *self = const_cast<NotificationRowView *>(this);
        return int(std::ceil(self->layoutFor(w)));
    }
    QSize sizeHint() const override { return QSize(NotificationList::panelWidth, heightForWidth(NotificationList::panelWidth)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Measured again before painting: the last layout may have been for another width a layout
        // asked about, or for the other appearance, and both height() and paint() below use
        // whatever was laid out last.
        layoutFor(width());
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF bg = QRectF(rect()).adjusted(8, 0, -8, 0);
        // Hover wins over the unread tint, so a row has one background at most; the unread dot is
        // drawn in either case.
        const bool hovered = m_panel->hovered() == m_id;
        if (hovered)
            p.fillPath(Paint::roundedRect(bg, 8), Theme::fill());
        else if (m_unread)
            p.fillPath(Paint::roundedRect(bg, 8), Theme::accent(0.03));
        const qreal top = 10;
        const qreal left = bg.left() + 8;
        if (m_unread) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::accent());
            p.drawEllipse(QRectF(left + 0.5, top + 14, 7, 7));
        }
        // The text starts 73 from the row's left edge: 16 to `left`, 16 for the dot's column, 30
        // for the avatar and an 11 gap. The avatar set at 32 with width 30 ends at 62, which
        // leaves that gap.
        const qreal x = left + 16 + 30 + 11;
        qreal y = top;
        m_message.paint(p, QPointF(x, y));
        y += m_message.height() + 3;
        const qreal textWidth = bg.right() - 10 - x;
        if (m_quote) {
            QFont f = Theme::font(13);
            f.setItalic(true);
            p.setFont(f);
            p.setPen(Theme::muted());
            const QFontMetricsF fm(f);
            // Line breaks become spaces and the rest is elided, because layoutFor() reserves a
            // single line for the quote however long it is.
            const QString shown = fm.elidedText(collab::quotedValue(QString(*m_quote).replace(QLatin1Char('\n'), QLatin1Char(' '))),
                                                Qt::ElideRight, textWidth);
            p.drawText(QRectF(x, y, textWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            y += fm.height() + 3;
        }
        const QFont tf = Theme::font(12, QFont::Medium);
        p.setFont(tf);
        p.setPen(Theme::muted());
        p.drawText(QRectF(x, y, textWidth, QFontMetricsF(tf).height()), Qt::AlignLeft | Qt::AlignVCenter, m_time);
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::HoverEnter) {
            m_panel->setHovered(m_id);
        } else if (e->type() == QEvent::HoverLeave) {
            // Clears the hover only while it is still this row's. If the next row's enter arrives
            // before this row's leave, an unconditional reset would wipe out the new row's
            // highlight.
            if (m_panel->hovered() == m_id)
                m_panel->setHovered(std::nullopt);
        }
        return QWidget::event(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Acts on release, and only inside the row, so a press can be called off by dragging away
        // before letting go.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    // The row's height for a width (and the message laid out for it).
    qreal layoutFor(int w)
    {
        // The same width paintEvent() has for its text: a row 400 wide leaves 400 - 8 - 10 - 73 =
        // 309. The floor of 40 keeps a very narrow width from giving the paragraph a zero or
        // negative one.
        const qreal textWidth = std::max<qreal>(40, (w - 8) - 10 - (8 + 8 + 16 + 30 + 11));
        qreal h = m_message.layout(textWidth) + 3;
        if (m_quote)
            h += QFontMetricsF(Theme::font(13)).height() + 3;
        h += QFontMetricsF(Theme::font(12, QFont::Medium)).height();
        // At least 31 between the paddings, so that the avatar, which reaches from 11 to 41, keeps
        // 10 below it: the lowest row is 10 + 31 + 10 = 51.
        return 10 + std::max<qreal>(h, 31) + 10;
    }

    NotificationsPanel *m_panel;
    QUuid m_id;
    bool m_unread;
    std::function<void()> m_onClick;
    QString m_initial;
    QString m_colorKey;
    StyledParagraph m_message;
    std::optional<QString> m_quote;
    QString m_time;
};

// The empty state: the bell tile and two lines.
class EmptyNotifications : public QWidget
{
public:
    explicit EmptyNotifications(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("notificationsEmpty")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont titleFont = Theme::font(14, QFont::Medium);
        const QFont subFont = Theme::font(13);
        const qreal th = QFontMetricsF(titleFont).height();
        const qreal sh = QFontMetricsF(subFont).height();
        // The tile, the gaps and both lines are centred as one block. With line heights of 17 and
        // 16 the block is 100 high, so in an area of 210 it starts at 55.
        const qreal total = 48 + 14 + th + 5 + sh;
        qreal y = (height() - total) / 2;
        const QRectF tile(width() / 2.0 - 24, y, 48, 48);
        Paint::card(&p, tile.adjusted(0.5, 0.5, -0.5, -0.5), 14, Theme::fillStrong(), Theme::border(), 1);
        paintSymbol(&p, tile, QStringLiteral("bell.slash"), 20, Theme::muted());
        y += 48 + 14;
        p.setFont(titleFont);
        p.setPen(Theme::secondary());
        p.drawText(QRectF(0, y, width(), th), Qt::AlignCenter, L("暂时没有新通知"));
        y += th + 5;
        p.setFont(subFont);
        p.setPen(Theme::muted());
        p.drawText(QRectF(0, y, width(), sh), Qt::AlignCenter, L("有新动态时会在这里提醒你"));
    }
};

} // namespace

NotificationsPanel::NotificationsPanel(QList<Row> items, Profiles profiles, double lastSeen,
                                       std::function<void(const Row &)> onTap, std::function<void()> onMarkAllRead,
                                       QWidget *parent)
    : QWidget(parent), m_items(std::move(items)), m_profiles(std::move(profiles)), m_lastSeen(lastSeen),
      m_onTap(std::move(onTap)), m_onMarkAllRead(std::move(onMarkAllRead))
{
    setObjectName(QStringLiteral("notificationsPanel"));
    // The layout has to exist before rebuild(), which fetches it through layout() and casts it
    // without a check.
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    rebuild();
}

QDateTime NotificationsPanel::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void NotificationsPanel::setClock(std::function<QDateTime()> clock)
{
    // An empty function brings the system time back, see now(). Functions can't be compared, so
    // this rebuilds on each call.
    m_clock = std::move(clock);
    rebuild();
}

void NotificationsPanel::setItems(const QList<Row> &items, const Profiles &profiles)
{
    // The window hands the rows again whenever it refreshes (a pull, the
    // same rows read again): built anew, the list the user is reading
    // jumped back to its top and lost the row under the pointer.
    if (items == m_items && profiles == m_profiles)
        return;
    m_items = items;
    m_profiles = profiles;
    rebuild();
}

void NotificationsPanel::setLastSeen(double lastSeen)
{
    // An unchanged value is dropped to spare the rebuild, which would also reset the hover. A
    // changed one can alter the dots, the badge and whether the mark-all button exists.
    if (m_lastSeen == lastSeen)
        return;
    m_lastSeen = lastSeen;
    rebuild();
}

void NotificationsPanel::setHovered(const std::optional<QUuid> &id)
{
    if (m_hovered == id)
        return;
    m_hovered = id;
    // There is no body while rebuild() is replacing it.
    if (m_body)
        m_body->update();
    // Both the row left and the row entered have to repaint, so all are asked to. They are found
    // by the object name their constructor sets; changing it in one place only would stop the
    // highlight from updating.
    for (QWidget *row : findChildren<QWidget *>(QStringLiteral("notificationRow")))
        row->update();
}

QSize NotificationsPanel::sizeHint() const
{
    return QSize(panelWidth, NotificationList::panelHeight(m_items, now()));
}

void NotificationsPanel::rebuild()
{
    auto *v = static_cast<QVBoxLayout *>(layout());
    // The list built anew (other rows, "全部已读") stays where the user had
    // scrolled it, as far as it reaches; one built anew once more before it
    // was laid out passes on the place it was to take.
    int scrolled = 0;
    // The cast gives null on the first build and after the empty state, and the new list then
    // starts at its top.
    if (auto *old = qobject_cast<QScrollArea *>(m_body)) {
        const QVariant pending = old->property(pendingScrollProperty);
        // A list not yet laid out has its bar at 0, so the waiting value counts first: scrolled to
        // 300 and rebuilt twice in a row, the second rebuild reads 300 from the property, not 0
        // from the bar.
        scrolled = pending.isValid() ? pending.toInt() : old->verticalScrollBar()->value();
    }
    m_body = nullptr;
    clearLayout(v);
    m_markAll = nullptr;
    m_rows = 0;
    m_sections.clear();
    // The row that would have reported the pointer leaving is gone, so its id goes too; a new row
    // sets it again with its own HoverEnter.
    m_hovered.reset();
    const QDateTime clock = now();
    setFixedSize(panelWidth, NotificationList::panelHeight(m_items, clock));

    // Header: 49 high.
    m_header = new QWidget(this);
    m_header->setFixedHeight(49);
    auto *h = new QHBoxLayout(m_header);
    h->setContentsMargins(16, 0, 10, 0);
    h->setSpacing(8);
    auto *title = new QLabel(L("通知"), m_header);
    title->setObjectName(QStringLiteral("notificationsTitle"));
    styleLabel(title, Theme::font(15, QFont::DemiBold, -0.3), Palette::ink);
    h->addWidget(title);
    const int unread = unreadCount();
    if (unread >= 1)
        h->addWidget(new CountBadge(unread, m_header));
    h->addStretch();
    // The button exists only while something is unread, so markAllButton() returns null otherwise
    // and callers have to check it.
    if (unread >= 1) {
        m_markAll = new GhostButton(m_header);
        m_markAll->setObjectName(QStringLiteral("markAllRead"));
        m_markAll->setLabel(L("全部已读"), Theme::font(13, QFont::Medium), Palette::secondary);
        m_markAll->setPadding(QMargins(8, 4, 8, 4));
        // Only the callback runs here. The dots and the badge stay until the owner answers with a
        // new setLastSeen() or new items.
        connect(m_markAll, &QAbstractButton::clicked, this, [this] {
            if (m_onMarkAllRead)
                m_onMarkAllRead();
        });
        h->addWidget(m_markAll);
    }
    v->addWidget(m_header);
    // Keeps the pixel row under the header free, at y 49, where paintEvent() of the panel draws
    // the dividing line.
    auto *line = new QWidget(this);
    line->setObjectName(QStringLiteral("notificationsLine"));
    line->setFixedHeight(1);
    v->addWidget(line);

    if (m_items.isEmpty()) {
        m_body = new EmptyNotifications(this);
        v->addWidget(m_body, 1);
        // Nothing is left to carry over here: the row count and the section titles were reset
        // above.
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, from which each row's height is then worked out.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 8);
    list->setSpacing(0);
    const QList<Row> today = NotificationList::todayItems(m_items, clock);
    const QList<Row> earlier = NotificationList::earlierItems(m_items, clock);
    auto addRows = [&](const QList<Row> &rows) {
        for (const Row &row : rows) {
            // The callback keeps its own copy, since the lists it comes from are local to this
            // rebuild and a reference would dangle by the time of a click.
            const Row copy = row;
            auto *view = new NotificationRowView(this, row, m_profiles, NotificationList::isUnread(row, m_lastSeen), clock,
                                                 [this, copy] {
                                                     if (m_onTap)
                                                         m_onTap(copy);
                                                 });
            // The rows are created without a parent and are handed to the content here, which owns
            // them from then on.
            view->setParent(content);
            list->addWidget(view);
            ++m_rows;
        }
    };
    if (!today.isEmpty()) {
        m_sections.append(L("今天"));
        list->addWidget(new SectionHeader(L("今天"), false, content));
        addRows(today);
    }
    if (!earlier.isEmpty()) {
        m_sections.append(L("更早"));
        list->addWidget(new SectionHeader(L("更早"), !today.isEmpty(), content));
        addRows(earlier);
    }
    list->addStretch();
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // the scroll area turns it on
    OverlayScrollers::apply(scroll);
    m_body = scroll;
    v->addWidget(scroll, 1);
    if (scrolled > 0) {
        // The list's height is known once it is laid out.
        scroll->setProperty(pendingScrollProperty, scrolled);
        QScrollBar *bar = scroll->verticalScrollBar();
        // The connection is known only after connect() returns, yet the lambda needs it to
        // disconnect itself, so both share it through this pointer.
        auto restore = std::make_shared<QMetaObject::Connection>();
        *restore = connect(bar, &QScrollBar::rangeChanged, bar, [scroll, bar, scrolled, restore](int, int max) {
            // The range can grow in steps. With 300 to restore, a first maximum of 120 scrolls to
            // 120 and keeps waiting; a later one of 450 scrolls to 300, clears the property and
            // ends the connection, so later changes of the range leave the user's scrolling alone.
            bar->setValue(std::min(scrolled, max));
            if (max >= scrolled) {
                scroll->setProperty(pendingScrollProperty, QVariant());
                disconnect(*restore);
            }
        });
    }
}

void NotificationsPanel::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // The translated texts are read while building, so a new language needs the widgets made
    // again.
    if (e->type() == QEvent::LanguageChange)
        rebuild();
}

void NotificationsPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 0.5 stroke, so the border falls inside the widget and isn't clipped.
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    Paint::card(&p, r, 12, Theme::card(), Theme::border(), 0.5);
    p.fillRect(QRectF(0, 49, width(), 1), Theme::border(0.6));
}

} // namespace collab

#include "moc_NotificationsPanel.cpp"
