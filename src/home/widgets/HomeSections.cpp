/*
 * Draws the sections of the home page: the card for continuing a project, titled cards holding a
 * body or a placeholder text, the lists of shoot days and mentions, and the project cards. Outside
 * the titled card, text is painted by hand, so the size methods repeat the fonts, gaps and line
 * heights of the paint methods and the two must change together. Setters store the data, work out
 * the derived texts or heights and ask for a repaint. In both lists, painting, hit testing and
 * total height rest on one row height and one gap. Clicks leave through callbacks given to the
 * constructors.
 */
#include "home/widgets/HomeSections.h"

#include "collab/widgets/Painting.h"
#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "home/HomeController.h"
#include "home/HomeFigures.h"
#include "home/widgets/PinIcon.h"
#include "media/AvatarInitial.h"
#include "media/ReferenceImageLoading.h"
#include "media/widgets/ImageViews.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using foundation::L;
using foundation::Lf;
using foundation::Ln;
using ui::Theme;

namespace home {

namespace {

constexpr QRgb kShotGreen = 0x34C759;
constexpr QRgb kReshootBlue = 0x4791FF;
constexpr QRgb kPendingOrange = 0xF5A623;

// Ascent plus descent, without the leading; the height sums and text rows below are built on this
// value.
qreal lineHeight(const QFont &f)
{
    return QFontMetricsF(f).height();
}

// Elides the text to the width of r, so a caller that passes a measured width adds 1 to keep
// rounding from cutting the last letter. The painter keeps the font and pen set here.
void drawLine(QPainter &p, const QRectF &r, const QString &text, const QFont &font, const QColor &color,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.setFont(font);
    p.setPen(color);
    const QString shown = QFontMetricsF(font).elidedText(foundation::text::oneLine(text), Qt::ElideRight, r.width());
    p.drawText(r, int(align) | Qt::TextSingleLine, shown);
}

// Height of plain text wrapped to a width.
qreal wrappedHeight(const QString &text, const QFont &font, qreal width)
{
    // The height of 1e6 leaves the wrapping unbounded, and the width is held to at least 1 for
    // cards that are not laid out yet.
    const QRectF r = QFontMetricsF(font).boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6),
                                                      Qt::TextWordWrap | Qt::AlignLeft, text);
    // Empty text still takes one line, so a card does not shrink while its subtitle is blank.
    return std::max(r.height(), lineHeight(font));
}

void paintCardFrame(QPainter &p, const QRectF &r)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::card());
    p.drawPath(ui::Paint::roundedRect(r, 12));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(cardStroke(), 1));
    // A 1 pixel pen is centred on its path, so the path moves in by 0.5 to keep the whole stroke
    // inside r; the radius drops from 12 to 11.5 to stay parallel to the fill.
    p.drawPath(ui::Paint::roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 11.5));
}

QFont percentFont(qreal size)
{
    return Theme::font(size, QFont::Medium);
}

class CoverPlaceholder : public QWidget
{
public:
    explicit CoverPlaceholder(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::fillStrong());
        // "film.stack" of the symbol table is the film strip here.
        ui::paintSymbol(&p, rect(), QStringLiteral("film"), 22, Theme::muted());
    }
};

// "继续" with an arrow, on the accent.
class ContinueButton : public QAbstractButton
{
public:
    explicit ContinueButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setObjectName(QStringLiteral("continueButton"));
    }
    // Padding of 20 at the sides and 9 above and below, around the label, a gap of 6 and the
    // arrow. paintEvent measures with the same font and gap; if they differ, the contents no
    // longer fit the padding.
    QSize sizeHint() const override
    {
        const QFont f = Theme::font(14, QFont::Medium, -0.2);
        const qreal w = QFontMetricsF(f).horizontalAdvance(L("继续")) + 6 + ui::Symbols::boxSide(13);
        return QSizeF(20 + w + 20, 9 + std::max(lineHeight(f), ui::Symbols::boxSide(13)) + 9).toSize();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawPath(ui::Paint::roundedRect(rect(), 8));
        const QFont f = Theme::font(14, QFont::Medium, -0.2);
        const qreal tw = QFontMetricsF(f).horizontalAdvance(L("继续"));
        const qreal sw = ui::Symbols::boxSide(13);
        // Label, gap and arrow are centred as one group, so the button may be wider than its hint.
        const qreal x = (width() - (tw + 6 + sw)) / 2;
        drawLine(p, QRectF(x, 0, tw + 1, height()), L("继续"), f, Theme::onAccent());
        ui::paintSymbol(&p, QRectF(x + tw + 6, 0, sw, height()), QStringLiteral("arrow.right"), 13, Theme::onAccent());
    }
    void changeEvent(QEvent *e) override
    {
        // The width comes from the translated label, so the layout has to ask for the hint again
        // in a new language.
        if (e->type() == QEvent::LanguageChange)
            updateGeometry();
        QAbstractButton::changeEvent(e);
    }
};

} // namespace

QColor cardStroke()
{
    return Theme::border(0.75);
}

// The placeholder class is local to this file; this function lets other code create one knowing
// only QWidget.
QWidget *makeCoverPlaceholder(QWidget *parent)
{
    return new CoverPlaceholder(parent);
}

// ---------------------------------------------------------------- status bar

StatusBar::StatusBar(QWidget *parent) : QWidget(parent)
{
    // The height of 6 is also the least row height that ContinueCard reserves for the bar when it
    // sizes and paints itself.
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StatusBar::setCounts(int shot, int reshoot, int pending)
{
    m_shot = shot;
    m_reshoot = reshoot;
    m_pending = pending;
    update();
}

// Shares the full width in proportion to the counts: at width 300, counts of 3, 1 and 2 give 150,
// 50 and 100. The width is a qreal and is multiplied first, so no share is lost to integer
// division.
QList<qreal> StatusBar::segmentWidths() const
{
    const int total = m_shot + m_reshoot + m_pending;
    // With no shots there is nothing to divide by; paintEvent then leaves just the empty track.
    if (total < 1)
        return {0, 0, 0};
    const qreal w = width();
    return {w * m_shot / total, w * m_reshoot / total, w * m_pending / total};
}

void StatusBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, Theme::fillStrong());
    if (m_shot + m_reshoot + m_pending < 1)
        return;
    // The segments are plain rectangles; the clip gives the first and last their round ends. It is
    // set after the track is filled, which is already a capsule.
    p.setClipPath(capsule);
    const QList<qreal> w = segmentWidths();
    qreal x = 0;
    const QRgb colors[3] = {kShotGreen, kReshootBlue, kPendingOrange};
    for (int i = 0; i < 3; ++i) {
        p.fillRect(QRectF(x, 0, w.at(i), r.height()), QColor(colors[i]));
        x += w.at(i);
    }
}

// ---------------------------------------------------------------- continue card

ContinueCard::ContinueCard(std::function<void(model::Project *)> onOpen, QWidget *parent)
    : QWidget(parent), m_cover(new media::RefImageView(this)), m_bar(new StatusBar(this)),
      m_button(new ContinueButton(this))
{
    setObjectName(QStringLiteral("continueCard"));
    m_cover->setContentMode(media::ContentMode::Fill);
    m_cover->setMaxPixel(480);
    m_cover->setLayerGIF(false);
    m_cover->setPlaceholder(makeCoverPlaceholder());
    // The project is read when the button is clicked, so it opens the one set last, and a click
    // without a project does nothing.
    connect(m_button, &QAbstractButton::clicked, this, [this, onOpen] {
        if (m_project && onOpen)
            onOpen(m_project);
    });
    // With a fixed vertical policy the layout takes the height from sizeHint, so a change in text
    // height has to be announced with updateGeometry.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Takes the project's figures once and keeps them for painting; later edits to the project show
// after the next call, except for the name, which paintEvent reads directly. The caller passes the
// present time, against which the last activity is worded.
void ContinueCard::setProject(model::Project *project, const QDateTime &now)
{
    m_project = project;
    const bool live = project && project->isLive();
    m_cover->setVisible(live);
    m_bar->setVisible(live);
    m_button->setVisible(live);
    // Without a live project the children are hidden and paintEvent returns early, so the figures
    // kept from the previous project are not drawn.
    if (!live) {
        update();
        return;
    }
    const auto cover = media::coverImagePath(*project);
    // A cover that has not changed is not handed to the view again on a plain refresh.
    if (cover != m_cover->path())
        m_cover->setPath(cover);
    const qint64 shots = project->shots().size();
    const QString subtitle = Ln("%@ · %lld 个镜头 · 上次编辑 %@", shots, project->type().label(), shots,
                                relativeTime(lastActivity(*project), now));
    // The subtitle is the one text here that can wrap, so it alone can change the card's height;
    // new counts or a new percentage need just a repaint.
    const bool resized = subtitle != m_subtitle;
    m_subtitle = subtitle;
    m_percent = completionPercent(*project);
    const ShotCounts c = shotCounts(*project);
    m_shot = c.shot;
    m_reshoot = c.reshoot;
    m_pending = c.pending;
    m_bar->setCounts(c.shot, c.reshoot, c.pending);
    if (resized)
        updateGeometry();
    update();
}

namespace {
// 168 by 94.5 is a 16:9 frame: 168 * 9 / 16 = 94.5.
constexpr qreal kCoverW = 168, kCoverH = 94.5;

// Left margin, cover and gap add up to 204, where the text column starts in both sizeHint and
// paintEvent.
qreal continueTextX()
{
    return 16 + kCoverW + 20;
}
} // namespace

QSize ContinueCard::minimumSizeHint() const
{
    return {420, sizeHint().height()};
}

// Wraps the subtitle at the card's current width and adds up the same rows that paintEvent draws.
// At width 900 with a button of 100, the text column is 900 - 204 - 16 - 100 - 8 = 572.
QSize ContinueCard::sizeHint() const
{
    const qreal textW = std::max(120.0, width() - continueTextX() - 16 - m_button->sizeHint().width() - 8);
    const qreal text = lineHeight(Theme::font(16, QFont::DemiBold)) + 5
                       + wrappedHeight(m_subtitle, Theme::font(13, QFont::Medium, -0.1), textW) + 14
                       + std::max(6.0, lineHeight(percentFont(12))) + 8 + lineHeight(Theme::font(12, QFont::Medium));
    // The cover sets the least height: 16 + 94.5 + 16 = 126.5, which toSize rounds to 127. Longer
    // text makes the card taller.
    return QSizeF(900, 16 + std::max(kCoverH, text) + 16).toSize();
}

void ContinueCard::resizeEvent(QResizeEvent *)
{
    place();
}

void ContinueCard::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        updateGeometry();
    QWidget::changeEvent(e);
}

// Places the cover and the button, which depend on the card's size alone. The status bar is
// missing here because its place follows from text measured in paintEvent.
void ContinueCard::place()
{
    m_cover->setGeometry(QRectF(16, (height() - kCoverH) / 2, kCoverW, kCoverH).toRect());
    const QSize b = m_button->sizeHint();
    m_button->setGeometry(width() - 16 - b.width(), (height() - b.height()) / 2, b.width(), b.height());
    // Clip the cover to its rounded corners.
    QPainterPath clip = ui::Paint::roundedRect(QRectF(QPointF(0, 0), QSizeF(kCoverW, kCoverH)), 8);
    // A mask uses the child's own coordinates, so the rounded path starts at 0,0 and not at the
    // cover's place in the card.
    m_cover->setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

void ContinueCard::paintEvent(QPaintEvent *)
{
    if (!m_project || !m_project->isLive())
        return;
    QPainter p(this);
    paintCardFrame(p, rect());
    const qreal x = continueTextX();
    const qreal textW = std::max(40.0, width() - x - 16 - m_button->width() - 8);
    const QFont nameFont = Theme::font(16, QFont::DemiBold, -0.35);
    const QFont subFont = Theme::font(13, QFont::Medium, -0.1);
    const qreal subH = wrappedHeight(m_subtitle, subFont, textW);
    // This sum has to match the steps added to y below; a row or gap changed in one place pushes
    // the text block off its vertical centre.
    const qreal total = lineHeight(nameFont) + 5 + subH + 14 + std::max(6.0, lineHeight(percentFont(12))) + 8
                        + lineHeight(Theme::font(12, QFont::Medium));
    qreal y = (height() - total) / 2;
    drawLine(p, QRectF(x, y, textW, lineHeight(nameFont)), m_project->name(), nameFont, Theme::ink());
    y += lineHeight(nameFont) + 5;
    p.setFont(subFont);
    p.setPen(Theme::muted());
    p.drawText(QRectF(x, y, textW, subH), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_subtitle);
    y += subH + 14;
    // Bar and percentage.
    const QFont pf = percentFont(12);
    const QString percent = QString::number(m_percent) + QLatin1Char('%');
    const qreal pw = QFontMetricsF(pf).horizontalAdvance(percent) + 1;
    const qreal rowH = std::max(6.0, lineHeight(pf));
    // The bar leaves room for the percentage and a gap of 10, and stops growing at 360. With a
    // percentage 30 wide, a column of 300 gives a bar of 260 and a column of 572 gives 360.
    const qreal barW = std::max(0.0, std::min(360.0, textW - 10 - pw));
    // The bar is a child widget, so it is moved to the row found here instead of being painted.
    // While texts and size stay the same, the rectangle does too and there is nothing to move.
    m_bar->setGeometry(QRectF(x, y + (rowH - 6) / 2, barW, 6).toRect());
    drawLine(p, QRectF(x + barW + 10, y, pw, rowH), percent, pf,
             m_percent == 100 ? Theme::success() : Theme::secondary());
    y += rowH + 8;
    // Legend.
    const QFont lf = Theme::font(12, QFont::Medium);
    const qreal lh = lineHeight(lf);
    // Colours and counts are the ones the status bar uses, in the same order, so the legend reads
    // as its key. The texts are looked up at each paint and follow the current language.
    const struct { const char *key; int count; QRgb color; } items[3] = {
        {"已拍 %lld", m_shot, kShotGreen}, {"需重拍 %lld", m_reshoot, kReshootBlue}, {"待拍 %lld", m_pending, kPendingOrange}};
    qreal lx = x;
    p.setRenderHint(QPainter::Antialiasing);
    for (const auto &item : items) {
        const QString text = Lf(item.key, qint64(item.count));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(item.color));
        p.drawEllipse(QRectF(lx, y + (lh - 7) / 2, 7, 7));
        // Each entry is a dot of 7, a gap of 5 and its text, with 14 before the next one; lx
        // carries the running position.
        lx += 7 + 5;
        const qreal tw = QFontMetricsF(lf).horizontalAdvance(text) + 1;
        drawLine(p, QRectF(lx, y, tw, lh), text, lf, Theme::secondary());
        lx += tw + 14;
    }
}

// ---------------------------------------------------------------- home card

HomeCard::HomeCard(const char *titleKey, QWidget *parent)
    : QWidget(parent), m_titleKey(titleKey), m_title(new QLabel(this)), m_empty(new QLabel(this))
{
    // The layout order is title, spacing, empty label, stretch. setBody counts on it when it
    // inserts at index 2.
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(18, 16, 18, 16);
    v->setSpacing(0);
    m_title->setTextFormat(Qt::PlainText);
    ui::styleLabel(m_title, Theme::font(13, QFont::Medium), ui::Palette::muted);
    m_title->setText(L(titleKey));
    v->addWidget(m_title);
    v->addSpacing(12);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(64);
    m_empty->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ui::styleLabel(m_empty, Theme::font(13, QFont::Medium), ui::Palette::muted);
    v->addWidget(m_empty, 1);
    v->addStretch(0);
    m_empty->hide();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Shows body and ends the empty state. An earlier body is taken out of the layout and hidden but
// not deleted; it stays a child of the card. body must not be null.
void HomeCard::setBody(QWidget *body)
{
    auto *v = static_cast<QVBoxLayout *>(layout());
    if (m_body && m_body != body) {
        v->removeWidget(m_body);
        m_body->hide();
    }
    m_body = body;
    m_emptyKey = nullptr;
    m_empty->hide();
    // Index 2 lies just after the title and its spacing. A body already in the layout keeps its
    // place, so calling again with the same widget just shows it.
    if (v->indexOf(body) < 0)
        v->insertWidget(2, body);
    body->show();
}

// Swaps the body for a centred text. The body stays in the layout while hidden, and a later
// setBody brings it back. The key is stored so that changeEvent can translate the text again.
void HomeCard::setEmptyText(const char *key)
{
    m_emptyKey = key;
    if (m_body)
        m_body->hide();
    m_empty->setText(L(key));
    m_empty->show();
}

// The label keeps its old text after setBody, so the key, not the label, tells whether the empty
// state is on.
QString HomeCard::emptyText() const
{
    return m_emptyKey ? m_empty->text() : QString();
}

void HomeCard::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        m_title->setText(L(m_titleKey));
        if (m_emptyKey)
            m_empty->setText(L(m_emptyKey));
    }
    QWidget::changeEvent(e);
}

void HomeCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintCardFrame(p, rect());
}

// ---------------------------------------------------------------- shoot days

ShootDayList::ShootDayList(std::function<void(model::Project *)> onOpen, QWidget *parent)
    : QWidget(parent), m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("shootDayList"));
    // Without tracking, move events arrive just while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The widget's height is fixed to its rows, so it has to be set again whenever the number of days
// changes.
void ShootDayList::setDays(const QList<model::ShootDay *> &days)
{
    m_days.clear();
    m_days.reserve(days.size());
    for (model::ShootDay *d : days)
        m_days.append(d);
    setFixedHeight(contentHeight());
    update();
}

namespace {
constexpr qreal kDayGap = 10;      // stack spacing around a divider
constexpr qreal kDayTrailing = 12; // room for the scroller
} // namespace

// The taller of the date badge and the two text lines, rounded up so that rows start on whole
// pixels.
qreal ShootDayList::rowHeight() const
{
    const qreal badge = 5 + lineHeight(Theme::font(11, QFont::Medium)) + lineHeight(Theme::font(13, QFont::Medium)) + 5;
    const qreal text = lineHeight(Theme::font(14, QFont::Medium)) + 3 + lineHeight(Theme::font(12, QFont::Medium));
    return std::ceil(std::max(badge, text));
}

// Rows plus the gaps between them, each gap being 10 + 1 + 10 = 21. Three rows of 44 give 132 + 42
// = 174. The empty list returns early, since n - 1 would count a negative gap.
int ShootDayList::contentHeight() const
{
    const qsizetype n = m_days.size();
    if (n == 0)
        return 0;
    return int(std::ceil(n * rowHeight() + (n - 1) * (kDayGap * 2 + 1)));
}

QRectF ShootDayList::rowRect(int index) const
{
    return QRectF(0, index * (rowHeight() + kDayGap * 2 + 1), width() - kDayTrailing, rowHeight());
}

// Returns the row under pos, or -1 outside the rows and over the trailing strip of 12. Shifting y
// by 10 splits the gaps: with rows of 44 the step is 65, so y = 54 gives 64 / 65 and row 0, while
// y = 55 gives 65 / 65 and row 1.
int ShootDayList::rowAt(const QPointF &pos) const
{
    const qreal step = rowHeight() + kDayGap * 2 + 1;
    const int i = int(std::floor((pos.y() + kDayGap) / step));
    if (i < 0 || i >= m_days.size() || pos.x() < 0 || pos.x() > width() - kDayTrailing)
        return -1;
    // Half of each gap belongs to the rows around it.
    return i;
}

// Returns weekday, date, project name, place and call time in that order, or an empty list for a
// bad index or a null day. paintEvent reads the entries by position, so the order must hold.
QStringList ShootDayList::rowTexts(int index) const
{
    const model::ShootDay *d = m_days.value(index);
    if (!d)
        return {};
    const QDateTime date = d->dayStart();
    const QLocale locale = foundation::localization::currentLocale();
    const model::Project *project = d->project();
    QStringList out{locale.toString(date, QStringLiteral("ddd")), date.toString(QStringLiteral("M/d")),
                    project ? project->name() : L("未命名项目"),
                    d->locationName() ? *d->locationName() : L("未定场地")};
    // Appended even when there is no call time, so that index 4 exists in each list that is not
    // empty.
    out.append(d->callTime() ? d->callTime()->toLocalTime().toString(QStringLiteral("HH:mm")) : QString());
    return out;
}

void ShootDayList::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal step = rowHeight() + kDayGap * 2 + 1;
    // Paints just the rows near the exposed area, with one spare at either end. With a step of 65
    // and an exposed range of 130 to 259, rows 1 to 5 are visited. For an empty list last is -1
    // and the loop does not run.
    const int first = std::max(0, int(std::floor(e->rect().top() / step)) - 1);
    const int last = std::min(int(m_days.size()) - 1, int(std::ceil(e->rect().bottom() / step)) + 1);
    const QFont wf = Theme::font(11, QFont::Medium);
    const QFont df = Theme::font(13, QFont::Medium, -0.2);
    const QFont tf = Theme::font(14, QFont::Medium, -0.2);
    const QFont pf = Theme::font(12, QFont::Medium);
    const QFont cf = Theme::font(13, QFont::Medium);
    for (int i = first; i <= last; ++i) {
        const QRectF r = rowRect(i);
        // Each row paints the divider above itself, so none appears over the first row or under
        // the last.
        if (i >= 1)
            p.fillRect(QRectF(0, r.top() - kDayGap - 1, width() - kDayTrailing, 1), Theme::divider());
        const QStringList t = rowTexts(i);
        if (t.isEmpty())
            continue;
        // Badge.
        const qreal badgeH = 5 + lineHeight(wf) + lineHeight(df) + 5;
        const QRectF badge(r.left(), r.center().y() - badgeH / 2, 46, badgeH);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawPath(ui::Paint::roundedRect(badge, 8));
        QColor weekday = Theme::onAccent();
        weekday.setAlphaF(0.7);
        drawLine(p, QRectF(badge.left(), badge.top() + 5, 46, lineHeight(wf)), t.at(0), wf, weekday, Qt::AlignCenter);
        drawLine(p, QRectF(badge.left(), badge.top() + 5 + lineHeight(wf), 46, lineHeight(df)), t.at(1), df,
                 Theme::onAccent(), Qt::AlignCenter);
        // Time on the trailing side.
        qreal right = r.right();
        // The time is laid out first and moves right inwards by the space it takes, so a long
        // title is elided before it reaches the clock.
        if (!t.at(4).isEmpty()) {
            const qreal tw = QFontMetricsF(cf).horizontalAdvance(t.at(4)) + 1;
            drawLine(p, QRectF(right - tw, r.top(), tw, r.height()), t.at(4), cf, Theme::secondary());
            const qreal sw = ui::Symbols::boxSide(12);
            ui::paintSymbol(&p, QRectF(right - tw - 4 - sw, r.top(), sw, r.height()), QStringLiteral("clock"), 12,
                            Theme::secondary());
            right -= tw + 4 + sw + 6;
        }
        // Title and place.
        const qreal tx = badge.right() + 10;
        const qreal tw = std::max(0.0, right - tx);
        const qreal textH = lineHeight(tf) + 3 + lineHeight(pf);
        const qreal ty = r.center().y() - textH / 2;
        drawLine(p, QRectF(tx, ty, tw, lineHeight(tf)), t.at(2), tf, Theme::ink());
        const qreal py = ty + lineHeight(tf) + 3;
        paintPinIcon(p, QRectF(tx, py + (lineHeight(pf) - 11) / 2, 11, 11), 11, Theme::muted());
        // The 15 taken off the width is the pin of 11 plus its gap of 4.
        drawLine(p, QRectF(tx + 11 + 4, py, std::max(0.0, tw - 15), lineHeight(pf)), t.at(3), pf, Theme::muted());
    }
}

void ShootDayList::mouseMoveEvent(QMouseEvent *e)
{
    setCursor(rowAt(e->position()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The row under the pointer at release decides what opens. A day without a project is ignored,
// though the cursor and tooltip still treat its row as active.
void ShootDayList::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const int i = rowAt(e->position());
    if (i < 0)
        return;
    model::ShootDay *d = m_days.value(i);
    if (d && d->project() && m_onOpen)
        m_onOpen(d->project());
}

bool ShootDayList::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *h = static_cast<QHelpEvent *>(e);
        if (rowAt(h->pos()) >= 0)
            QToolTip::showText(h->globalPos(), L("打开项目"), this);
        else
            QToolTip::hideText();
        // Returning true marks the tooltip event as handled; off the rows, a tip still showing is
        // hidden first.
        return true;
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------- mentions

MentionList::MentionList(HomeController *controller, std::function<void(const MentionRow &)> onClick, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_onClick(std::move(onClick))
{
    setObjectName(QStringLiteral("mentionList"));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MentionList::setRows(const QList<MentionRow> &rows)
{
    // Rows beyond the limit are dropped here, so height, painting and hit testing see just the
    // ones shown.
    m_rows = rows.mid(0, HomeController::shownMentions);
    setFixedHeight(contentHeight());
    update();
}

// Two text lines with a gap of 3, or the avatar disc of 26 if that is taller, plus 2 above and 2
// below. paintEvent starts its contents at the same offset of 2.
qreal MentionList::rowHeight() const
{
    const qreal text = std::max(lineHeight(Theme::font(13, QFont::Medium)), lineHeight(Theme::font(11, QFont::Medium)))
                       + 3 + lineHeight(Theme::font(13));
    return std::ceil(2 + std::max(26.0, text) + 2);
}

// The gap of 17 is 8 + 1 + 8 around the divider. With rows of 40, the second starts at 57 and its
// divider lies at 57 - 9 = 48; three rows need 120 + 34 = 154.
int MentionList::contentHeight() const
{
    const qsizetype n = m_rows.size();
    return n == 0 ? 0 : int(std::ceil(n * rowHeight() + (n - 1) * 17));
}

QRectF MentionList::rowRect(int index) const
{
    return QRectF(0, index * (rowHeight() + 17), width(), rowHeight());
}

// Unlike in the shoot day list, the gaps belong to no row: a point between two rows gives -1.
int MentionList::rowAt(const QPointF &pos) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (rowRect(i).contains(pos))
            return i;
    }
    return -1;
}

// Returns author, place with time, and the quoted body, or an empty list for an index out of
// range. paintEvent reads them by position.
QStringList MentionList::rowTexts(int index) const
{
    if (index < 0 || index >= m_rows.size())
        return {};
    const MentionRow &r = m_rows.at(index);
    // The backend sends an empty number for a shot that has none: the
    // project's name stands in then, as for a row without one.
    const bool numbered = r.shot_number && !r.shot_number->isEmpty();
    const QString place = numbered ? Lf("镜号 %@", *r.shot_number) : r.project_name;
    const auto when = foundation::iso8601::parseServerTimestamp(r.created_at);
    // A timestamp that cannot be parsed leaves the time blank while the rest of the row still
    // shows.
    const QString time = when ? relativeTime(*when, m_controller->now()) : QString();
    return {m_controller->authorName(r), place + QStringLiteral(" · ") + time,
            QStringLiteral("「") + r.body + QStringLiteral("」")};
}

void MentionList::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont nf = Theme::font(13, QFont::Medium, -0.2);
    const QFont mf = Theme::font(11, QFont::Medium);
    QFont bf = Theme::font(13);
    bf.setItalic(true);
    for (int i = 0; i < m_rows.size(); ++i) {
        const QRectF r = rowRect(i);
        if (i >= 1)
            p.fillRect(QRectF(0, r.top() - 9, width(), 1), Theme::divider());
        const MentionRow &row = m_rows.at(i);
        const QStringList t = rowTexts(i);
        // The initial comes from the same author name that is painted beside the disc, so the two
        // agree.
        collab::paintInitialsDisc(p, QRectF(r.left(), r.top() + 2, 26, 26), media::firstCharacter(t.at(0)),
                                  m_controller->avatarKey(row), 11, false);
        const qreal x = r.left() + 26 + 9;
        const qreal w = std::max(0.0, r.right() - x);
        const qreal l1 = std::max(lineHeight(nf), lineHeight(mf));
        // The name gets its width first and the place and time take what is left: with w = 200 and
        // a name of 80, that is 200 - 80 - 5 = 115. A name as wide as the row leaves them nothing.
        const qreal nw = std::min(w, QFontMetricsF(nf).horizontalAdvance(t.at(0)) + 1);
        drawLine(p, QRectF(x, r.top() + 2, nw, l1), t.at(0), nf, Theme::ink());
        drawLine(p, QRectF(x + nw + 5, r.top() + 2, std::max(0.0, w - nw - 5), l1), t.at(1), mf, Theme::muted());
        drawLine(p, QRectF(x, r.top() + 2 + l1 + 3, w, lineHeight(bf)), t.at(2), bf, Theme::secondary());
    }
}

void MentionList::mouseMoveEvent(QMouseEvent *e)
{
    setCursor(rowAt(e->position()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void MentionList::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const int i = rowAt(e->position());
    if (i >= 0 && m_onClick)
        m_onClick(m_rows.at(i)); // may replace the rows
}

bool MentionList::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *h = static_cast<QHelpEvent *>(e);
        if (rowAt(h->pos()) >= 0)
            QToolTip::showText(h->globalPos(), L("打开项目并查看评论"), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------- project card

ProjectCard::ProjectCard(model::Project *project, std::function<void(model::Project *)> onOpen, QWidget *parent)
    : QWidget(parent), m_project(project), m_onOpen(std::move(onOpen)), m_cover(new media::RefImageView(this))
{
    setObjectName(QStringLiteral("projectCard"));
    setCursor(Qt::PointingHandCursor);
    m_cover->setContentMode(media::ContentMode::Fill);
    m_cover->setMaxPixel(480);
    m_cover->setLayerGIF(false);
    m_cover->setPlaceholder(makeCoverPlaceholder());
    // Lets clicks on the cover through to the card, whose release handler opens the project.
    m_cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Reads the project again and repaints just if the percentage or the texts differ from the last
// ones. The cover is compared on its own, as it can change while the texts stay the same.
void ProjectCard::refresh()
{
    if (!m_project || !m_project->isLive()) {
        update();
        return;
    }
    const auto path = media::coverImagePath(*m_project);
    if (path != m_cover->path())
        m_cover->setPath(path);
    const int percent = completionPercent(*m_project);
    // The joined string serves for comparison alone; paintEvent takes the name and subtitle from
    // the project.
    const QString shown = m_project->name() + QLatin1Char('\n') + subtitle();
    if (percent == m_percent && shown == m_shown)
        return;
    m_percent = percent;
    m_shown = shown;
    update();
}

void ProjectCard::setProject(model::Project *project)
{
    if (m_project == project) {
        refresh();
        return;
    }
    m_project = project;
    // Two projects can share name, subtitle and percentage, so the remembered values are reset to
    // force a repaint. The string built in refresh holds at least a line break and cannot equal
    // the cleared one.
    m_shown.clear();
    m_percent = -1;
    refresh();
}

QString ProjectCard::subtitle() const
{
    if (!m_project)
        return {};
    const qint64 shots = m_project->shots().size();
    return Ln("%@ · %lld 个镜头", shots, m_project->type().label(), shots);
}

// Cover at 16:9, then the same rows and gaps that paintEvent steps through. At w = 320 the cover
// is 180, the fixed gaps with the progress track add 50, and the text wraps at 320 - 28 = 292.
int ProjectCard::heightForWidth(int w) const
{
    const qreal textW = std::max(1, w - 28);
    return int(std::ceil(w * 9.0 / 16.0 + 12 + lineHeight(Theme::font(14, QFont::Medium)) + 4
                         + wrappedHeight(subtitle(), Theme::font(12, QFont::Medium), textW) + 12
                         + lineHeight(Theme::font(12, QFont::Medium)) + 5 + 3 + 14));
}

void ProjectCard::resizeEvent(QResizeEvent *)
{
    // Rounded in the same way as the start of the text in paintEvent, so the gap below the cover
    // stays at 12.
    const int h = int(std::round(width() * 9.0 / 16.0));
    m_cover->setGeometry(0, 0, width(), h);
    // The cover keeps to the card's rounded top corners.
    const QPainterPath top = ui::Paint::roundedRect(QRectF(0, 0, width(), h + 24), 12);
    // The path is 24 taller than the cover and the intersection cuts that part off, taking the
    // lower corners with it. For a cover 180 high the path ends at 204 and its lower curves begin
    // at 192, so the cover's bottom edge stays square.
    m_cover->setMask(QRegion(top.toFillPolygon().toPolygon()) & QRegion(0, 0, width(), h));
}

void ProjectCard::paintEvent(QPaintEvent *)
{
    if (!m_project || !m_project->isLive())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath frame = ui::Paint::roundedRect(rect(), 12);
    p.fillPath(frame, Theme::card());
    // 14 on either side; heightForWidth takes off the same 28, and the subtitle must wrap alike in
    // both or the rows below it shift.
    const qreal w = width() - 28;
    qreal y = std::round(width() * 9.0 / 16.0) + 12;
    const QFont nf = Theme::font(14, QFont::Medium, -0.25);
    drawLine(p, QRectF(14, y, w, lineHeight(nf)), m_project->name(), nf, Theme::ink());
    y += lineHeight(nf) + 4;
    const QFont sf = Theme::font(12, QFont::Medium);
    const QString sub = subtitle();
    const qreal sh = wrappedHeight(sub, sf, w);
    p.setFont(sf);
    p.setPen(Theme::muted());
    p.drawText(QRectF(14, y, w, sh), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, sub);
    y += sh + 12;
    const bool complete = m_percent == 100;
    const QFont hf = Theme::font(12, QFont::Medium);
    const qreal hh = lineHeight(hf);
    drawLine(p, QRectF(14, y, w, hh), L("拍摄进度"), hf, Theme::muted());
    // Shares the rectangle of the label before it, aligned to the other side.
    drawLine(p, QRectF(14, y, w, hh), QString::number(m_percent) + QLatin1Char('%'), percentFont(11),
             complete ? Theme::success() : Theme::secondary(), Qt::AlignRight | Qt::AlignVCenter);
    y += hh + 5;
    QPainterPath track;
    track.addRoundedRect(QRectF(14, y, w, 3), 1.5, 1.5);
    p.fillPath(track, Theme::fillStrong());
    // The clamp keeps the fill inside its track, and the reset value of -1 counts as no progress.
    const qreal fraction = std::clamp(m_percent / 100.0, 0.0, 1.0);
    if (fraction > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(14, y, w * fraction, 3), 1.5, 1.5);
        p.fillPath(fill, complete ? Theme::success() : Theme::accent());
    }
    p.setPen(QPen(cardStroke(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ui::Paint::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5));
}

// A release outside the card does nothing, so a press can be called off by dragging away before
// letting go.
void ProjectCard::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_project && m_onOpen)
        m_onOpen(m_project);
}

} // namespace home

#include "moc_HomeSections.cpp"
