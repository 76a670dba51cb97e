/*
 * Shows a project's activity feed as a scrolling column: a filter, then day headings with a row
 * per entry. The feed holds the entries, the filter, the done states and the notices; the widgets
 * here copy what they need or read it as they paint. When the feed signals changed, rebuild()
 * clears the column and makes it anew, so a row's done state is fixed for its lifetime. Clicks go
 * the other way: a segment or a row's button calls the feed, and the view shows the result at the
 * next changed signal. Two message alerts show the outcome of a revert and tell the feed once
 * their message is gone.
 */
#include "collab/widgets/ActivityView.h"

#include "collab/widgets/Painting.h"
#include "media/widgets/AvatarImage.h"
#include "ui/controls/LayoutClearing.h"
#include "foundation/LanguagePreferences.h"
#include "foundation/Localization.h"
#include "model/Project.h"
#include "ui/controls/FlowLayout.h"
#include "ui/controls/Spinner.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using namespace ui;
using foundation::L;

namespace collab {

namespace {

// The symbol points to a string literal, so a TypeLook can be copied and returned without owning
// any text.
struct TypeLook
{
    const char *symbol;
    ColorPair background;
    ColorPair accent;
};

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// type. The return after it serves values outside the list, which then look like an edit.
TypeLook lookOf(ActType type)
{
    switch (type) {
    case ActType::edit: return {"pencil", Palette::activityEditBackground, Palette::activityEditAccent};
    case ActType::add: return {"plus", Palette::activityAddBackground, Palette::activityAddAccent};
    case ActType::del: return {"trash", Palette::activityDeleteBackground, Palette::activityDeleteAccent};
    case ActType::comment: return {"bubble.left", Palette::activityCommentBackground, Palette::activityCommentAccent};
    case ActType::status:
        return {"arrow.triangle.2.circlepath", Palette::activityStatusBackground, Palette::activityStatusAccent};
    case ActType::member: return {"person.badge.plus", Palette::activityMemberBackground, Palette::activityMemberAccent};
    case ActType::create: return {"sparkles", Palette::activityCreateBackground, Palette::activityCreateAccent};
    }
    return {"pencil", Palette::activityEditBackground, Palette::activityEditAccent};
}

// Rounded up because callers cut widths to int: a text 41.2 wide gives 42, where plain truncation
// would leave 41 and clip the last glyph.
qreal advance(const QFont &f, const QString &s)
{
    return std::ceil(QFontMetricsF(f).horizontalAdvance(s));
}

qreal lineHeight(const QFont &f)
{
    return std::ceil(QFontMetricsF(f).height());
}

// The class badge: a 26 x 26 tile with the class symbol.
class TypeBadge : public QWidget
{
public:
    TypeBadge(ActType type, QWidget *parent) : QWidget(parent), m_type(type)
    {
        setObjectName(QStringLiteral("activityBadge"));
        setFixedSize(26, 26);
    }
    QColor fill() const { return lookOf(m_type).background.color(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const TypeLook look = lookOf(m_type);
        p.fillPath(Paint::roundedRect(rect(), 7), look.background.color());
        paintSymbol(&p, rect(), QString::fromLatin1(look.symbol), 12, look.accent.color());
    }

private:
    ActType m_type;
};

// One piece of a sentence, drawn by its kind.
class SegmentView : public QWidget
{
public:
    // The size is measured once and fixed, which holds because the segment never changes
    // afterwards. measure() and paintEvent() must agree on font, text and padding; change one and
    // the other has to follow.
    SegmentView(const ActSeg &seg, QWidget *parent) : QWidget(parent), m_seg(seg)
    {
        setObjectName(QStringLiteral("activitySegment"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedSize(measure());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        switch (m_seg.kind) {
        case ActSeg::Kind::txt: drawText(p, r, font(), Theme::secondary(), m_seg.text); break;
        case ActSeg::Kind::bold: drawText(p, r, font(), Theme::ink(), m_seg.text); break;
        case ActSeg::Kind::val:
            drawText(p, r, font(), Theme::ink(), quotedValue(m_seg.text));
            break;
        case ActSeg::Kind::chip: {
            // Leaves 2 px free on either side of the box, so that neighbouring words don't touch
            // it. These are the 4 px that measure() adds last for the three boxed kinds.
            const QRectF box = r.adjusted(2, 0, -2, 0);
            p.fillPath(Paint::roundedRect(box, 6), Theme::fillStrong());
            p.setPen(QPen(Theme::border(), 0.5));
            p.setBrush(Qt::NoBrush);
            // The outline is inset by half its pen width, which keeps the whole stroke inside the
            // filled box.
            p.drawPath(Paint::roundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 6));
            drawText(p, box, font(), Theme::ink(), m_seg.text, Qt::AlignCenter);
            break;
        }
        case ActSeg::Kind::perm: {
            const QRectF box = r.adjusted(2, 0, -2, 0);
            // Half the height as radius gives fully round ends; the outline's radius is 0.5
            // smaller because its path lies 0.5 further in.
            p.fillPath(Paint::roundedRect(box, box.height() / 2), Theme::surface());
            p.setPen(QPen(Theme::border(), 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(Paint::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), box.height() / 2 - 0.5));
            drawText(p, box, font(), Theme::secondary(), m_seg.text, Qt::AlignCenter);
            break;
        }
        case ActSeg::Kind::status: {
            const QRectF box = r.adjusted(2, 0, -2, 0);
            p.fillPath(Paint::roundedRect(box, 5), Theme::surface());
            p.setPen(QPen(Theme::border(), 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(Paint::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4.5));
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::statusColor(m_seg.status.rawValue()));
            // A 6 px dot, 7 px in from the box's left edge and centred on its height.
            p.drawEllipse(QRectF(box.left() + 7, box.center().y() - 3, 6, 6));
            // The label starts after the 7 px padding, the 6 px dot and a 5 px gap, and ends 7 px
            // before the right edge. A label 30 wide makes the widget 59 and the box 55, and 55 -
            // 18 - 7 leaves exactly 30 for it.
            drawText(p, box.adjusted(7 + 6 + 5, 0, -7, 0), font(), Theme::ink(), m_seg.status.label());
            break;
        }
        }
    }

private:
    QFont font() const
    {
        switch (m_seg.kind) {
        case ActSeg::Kind::txt: return Theme::font(14);
        case ActSeg::Kind::bold:
        case ActSeg::Kind::val: return Theme::font(14, QFont::Medium);
        // Covers the three boxed kinds (chip, perm, status), which are set one point size smaller
        // than the running text.
        default: return Theme::font(13, QFont::Medium);
        }
    }
    QSize measure() const
    {
        const QFont f = font();
        const qreal h = lineHeight(f);
        switch (m_seg.kind) {
        case ActSeg::Kind::txt:
        case ActSeg::Kind::bold: return QSize(int(advance(f, m_seg.text)), int(h));
        case ActSeg::Kind::val:
            return QSize(int(advance(f, quotedValue(m_seg.text))), int(h));
        // The 12 is 6 px of padding on each side and the 4 is the outer margins: a text 40 wide
        // gives a widget of 56 and a box of 52. A perm has 8 px of padding instead, so the same
        // text gives 60. The 3 px of extra height keep the text clear of the outline.
        case ActSeg::Kind::chip: return QSize(int(advance(f, m_seg.text) + 12 + 4), int(std::ceil(h + 3)));
        case ActSeg::Kind::perm: return QSize(int(advance(f, m_seg.text) + 16 + 4), int(std::ceil(h + 3)));
        case ActSeg::Kind::status:
            return QSize(int(advance(f, m_seg.status.label()) + 14 + 6 + 5 + 4), int(std::ceil(h + 3)));
        }
        return {};
    }
    // Single-line drawing keeps a line break in the text from starting a second line, for which
    // the measured height has no room.
    static void drawText(QPainter &p, const QRectF &r, const QFont &f, const QColor &c, const QString &t,
                         Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
    {
        p.setFont(f);
        p.setPen(c);
        p.drawText(r, int(align) | Qt::TextSingleLine, t);
    }

    // A copy, so the segment can still paint after the item list it was built from is gone.
    ActSeg m_seg;
};

// A symbol and a text side by side: the label of "恢复" / "撤销" and of the
// done marks.
class SymbolText : public QWidget
{
public:
    SymbolText(const QString &symbol, qreal symbolSize, const QString &text, ColorPair color, qreal spacing,
               QWidget *parent)
        : QWidget(parent), m_symbol(symbol), m_symbolSize(symbolSize), m_text(text), m_color(color), m_spacing(spacing)
    {
        // Lets mouse events pass to the widget beneath, so that a click on the label of an action
        // button reaches the button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QFont f = Theme::font(12, QFont::Medium);
        // The widget is exactly as wide as symbol box, gap and text. paintEvent() must use the
        // same 12 px medium font, or the text would be cut off or leave a gap.
        setFixedSize(int(Symbols::boxSide(symbolSize) + spacing + advance(f, text)), int(lineHeight(f)));
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const qreal side = Symbols::boxSide(m_symbolSize);
        paintSymbol(&p, QRectF(0, (height() - side) / 2, side, side), m_symbol, m_symbolSize, m_color.color());
        p.setFont(Theme::font(12, QFont::Medium));
        p.setPen(m_color.color());
        p.drawText(QRectF(side + m_spacing, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_symbol;
    qreal m_symbolSize;
    QString m_text;
    ColorPair m_color;
    qreal m_spacing;
};

// The quote of a comment entry: a bar along its leading edge and the text.
class QuoteView : public QWidget
{
public:
    QuoteView(const QString &text, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("activityQuote"));
        auto *v = new QVBoxLayout(this);
        // The left margin holds the 2 px bar drawn in paintEvent() and a 10 px gap before the
        // text.
        v->setContentsMargins(12, 2, 0, 2);
        m_label = new QLabel(this);
        // A QLabel otherwise guesses whether its text is markup. The quote is what a member typed,
        // so it has to show as written, tags included.
        m_label->setTextFormat(Qt::PlainText);
        m_label->setText(text);
        m_label->setWordWrap(true);
        m_label->setFont(Theme::font(13));
        QPalette pal = m_label->palette();
        pal.setColor(QPalette::WindowText, Theme::secondary());
        m_label->setPalette(pal);
        v->addWidget(m_label);
    }
    QLabel *label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Drawn over the widget's full height, so the bar grows with the number of lines the label
        // wraps to.
        p.fillPath(Paint::roundedRect(QRectF(0, 0, 2, height()), 1), Theme::border());
    }

private:
    QLabel *m_label;
};

// One entry: badge, avatar, sentence, time and an optional action on one line, with the quoted
// comment below if there is one. The flags and callbacks are used up in the constructor; a changed
// state needs a new row.
class ActRowView : public QWidget
{
public:
    ActRowView(const ActItem &item, bool restored, bool reverted, bool mayAct, std::function<void()> onRestore,
               std::function<void()> onRevert, qreal leadInset, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("activityRow"));
        // Makes Qt send the hover events that event() waits for; without it the highlight would
        // not follow the pointer.
        setAttribute(Qt::WA_Hover);
        // rowOf() finds a row by this property, so its name and its QUuid value must match what is
        // read there.
        setProperty("entryId", item.id);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(12, 9, 12, 9);
        v->setSpacing(8);
        auto *line = new QHBoxLayout;
        line->setSpacing(0);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new TypeBadge(item.type, this), 0, Qt::AlignVCenter);
        line->addSpacing(10);
        line->addWidget(personAvatar(item.avatarPath, 28, item.actorInitial, item.avatarKey, this), 0, Qt::AlignVCenter);
        line->addSpacing(12);
        auto *sentence = new QWidget(this);
        sentence->setObjectName(QStringLiteral("activitySentence"));
        auto *flow = new FlowLayout(0, 4, sentence, FlowLayout::Style::words);
        for (const ActSeg &seg : item.segs)
            flow->addWidget(new SegmentView(seg, sentence));
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        sentence->setSizePolicy(sp);
        // The sentence is the one item with a stretch, so it takes the width left over and the
        // time and action stay at the trailing edge.
        line->addWidget(sentence, 1, Qt::AlignVCenter);
        line->addSpacing(12);
        line->addSpacing(8);
        auto *trailing = new QHBoxLayout;
        trailing->setSpacing(8);
        auto *time = new QLabel(this);
        time->setObjectName(QStringLiteral("activityTime"));
        time->setTextFormat(Qt::PlainText);
        time->setText(item.timeText);
        time->setFont(Theme::font(12, QFont::Medium));
        QPalette pal = time->palette();
        pal.setColor(QPalette::WindowText, Theme::muted());
        time->setPalette(pal);
        trailing->addWidget(time);
        // The control is null for an entry with nothing to do or to report, and the time then
        // stands alone. Both callbacks are moved away here and must not be used below.
        if (QWidget *control = actionControl(item, restored, reverted, mayAct, std::move(onRestore), std::move(onRevert)))
            trailing->addWidget(control);
        line->addLayout(trailing);
        v->addLayout(line);
        if (item.comment) {
            auto *quote = new QHBoxLayout;
            // Lines the quote up with the start of the sentence. rebuild() passes 76, which is the
            // badge 26, a gap of 10, the avatar 28 and a gap of 12; a change to any of these needs
            // a new inset there.
            quote->setContentsMargins(int(leadInset), 0, 12, 0);
            quote->addWidget(new QuoteView(*item.comment, this));
            v->addLayout(quote);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Paint::roundedRect(rect(), 8), Palette::fill.color(0.7));
    }
    bool event(QEvent *e) override
    {
        // paintEvent() depends on underMouse(), so both entering and leaving need a repaint. The
        // event still goes on to the base class, which handles all other kinds.
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(e);
    }

private:
    // Picks the trailing control. A restorable entry is settled first and never falls through to
    // the revert case. In both cases an action already done shows its mark even to someone who may
    // not act, while the button needs mayAct. Null means no control.
    QWidget *actionControl(const ActItem &item, bool restored, bool reverted, bool mayAct,
                           std::function<void()> onRestore, std::function<void()> onRevert)
    {
        auto done = [this](const QString &text) {
            auto *w = new SymbolText(QStringLiteral("checkmark"), 9, text, Palette::muted, 4, this);
            w->setObjectName(QStringLiteral("activityDone"));
            return w;
        };
        auto button = [this](const QString &text, std::function<void()> action) {
            auto *b = new GhostButton(this);
            b->setObjectName(QStringLiteral("activityAction"));
            // The visible text is painted by a child widget and is not the button's own, so
            // assistive tools need the name set here.
            b->setAccessibleName(text);
            b->setLabelWidget(new SymbolText(QStringLiteral("arrow.uturn.backward"), 9, text, Palette::secondary, 5, b));
            b->setPadding(QMargins(8, 3, 8, 3));
            // The lambda owns a copy of the action, since the parameter is gone by the time of a
            // click. The button is also the context object, so the connection ends with it.
            connect(b, &QAbstractButton::clicked, b, [action] {
                // Calling an empty std::function throws, hence the test.
                if (action)
                    action();
            });
            return b;
        };
        if (item.restoreEventID) {
            if (restored)
                return done(L("已恢复"));
            return mayAct ? button(L("恢复"), std::move(onRestore)) : nullptr;
        }
        if (item.isRevertable()) {
            if (reverted)
                return done(L("已撤销"));
            return mayAct ? button(L("撤销"), std::move(onRevert)) : nullptr;
        }
        return nullptr;
    }
};

// The filter: three segments on a rounded well.
class FilterControl : public QWidget
{
public:
    FilterControl(ActivityFeed *feed, QWidget *parent) : QWidget(parent), m_feed(feed)
    {
        setObjectName(QStringLiteral("activityFilter"));
        setCursor(Qt::PointingHandCursor);
        relayout();
    }
    // Measures the titles and sets the control's size, so it has to run again when their language
    // changes. With three titles 28 wide, each segment is 52; they start at 3, 56 and 109, x ends
    // at 162, and the width is 162 - 1 + 3 = 164: the last gap is taken back and the right margin
    // added.
    void relayout()
    {
        m_segments.clear();
        const QFont f = Theme::font(13, QFont::Medium);
        qreal x = 3;
        for (auto filter : {ActivityFeed::Filter::all, ActivityFeed::Filter::shot, ActivityFeed::Filter::member}) {
            const qreal w = advance(f, ActivityFeed::filterTitle(filter)) + 24;
            m_segments.append({filter, QRectF(x, 3, w, 24)});
            x += w + 1;
        }
        setFixedSize(int(std::ceil(x - 1 + 3)), 30);
        update();
    }
    // Gives an empty rectangle for a filter that has no segment.
    QRectF segmentRect(ActivityFeed::Filter filter) const
    {
        for (const auto &s : m_segments)
            if (s.first == filter)
                return s.second;
        return {};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF well = QRectF(rect());
        p.fillPath(Paint::roundedRect(well, 9), Theme::surface());
        p.setPen(QPen(Theme::border(0.6), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(Paint::roundedRect(well.adjusted(0.5, 0.5, -0.5, -0.5), 8.5));
        const QFont f = Theme::font(13, QFont::Medium);
        for (const auto &[filter, r] : m_segments) {
            // The choice is read from the feed on each paint and not stored here, so control and
            // feed cannot disagree.
            const bool chosen = m_feed->filter() == filter;
            if (chosen) {
                Paint::softShadow(&p, r.translated(0, 0.5), 6, QColor::fromRgbF(0, 0, 0, 0.08f), 1.5, QPointF(0, 0));
                p.fillPath(Paint::roundedRect(r, 6), Theme::card());
            }
            p.setFont(f);
            p.setPen(chosen ? Theme::ink() : Theme::secondary());
            p.drawText(r, Qt::AlignCenter, ActivityFeed::filterTitle(filter));
        }
    }
    // A release on the 3 px margin or the 1 px gap between segments chooses nothing.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        for (const auto &[filter, r] : m_segments) {
            if (r.contains(e->position())) {
                m_feed->setFilter(filter);
                // Leaves at once after the call: the feed's changed signal makes rebuild() replace
                // this control, so its segments should not be read again.
                return;
            }
        }
    }

private:
    ActivityFeed *m_feed;
    QList<std::pair<ActivityFeed::Filter, QRectF>> m_segments;
};

// A day's heading with its rule.
class DayHeader : public QWidget
{
public:
    DayHeader(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
    {
        setObjectName(QStringLiteral("activityDayHeader"));
        setFixedHeight(int(lineHeight(Theme::font(13, QFont::Medium))));
    }
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QFont f = Theme::font(13, QFont::Medium);
        p.setFont(f);
        p.setPen(Theme::muted());
        const qreal w = advance(f, m_title);
        p.drawText(QRectF(0, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        // The rule starts 12 px after the title and runs to the right edge. In a header 700 wide
        // with a title of 60 it starts at 72 and is 628 long.
        p.fillRect(QRectF(w + 12, height() / 2.0, width() - w - 12, 1), Theme::border(0.6));
    }

private:
    QString m_title;
};

} // namespace

// The order matters: rebuild() uses the layout and both alerts, so these must exist before it is
// connected or called. The feed is a child of the view and is destroyed with it.
ActivityView::ActivityView(model::Project *project, bool embedded, std::optional<QString> userId, QWidget *parent,
                           ActivityFeed::Services services)
    : QWidget(parent), m_feed(new ActivityFeed(project, std::move(userId), std::move(services), this)),
      m_embedded(embedded)
{
    setObjectName(QStringLiteral("activityView"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width, so long sentences and quotes wrap instead of needing
    // the horizontal scroll bar, which is turned off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget(m_scroll);
    auto *outer = new QHBoxLayout(m_content);
    outer->setContentsMargins(32, 16, 32, 48);
    outer->addStretch(0);
    auto *column = new QWidget(m_content);
    // Beyond this width the surplus goes to the stretches on either side, which centres the
    // column: content 900 wide has 836 between its margins, so 68 px stay free on each side.
    column->setMaximumWidth(700);
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->setSizePolicy(sp);
    m_body = new QVBoxLayout(column);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    outer->addWidget(column, 1);
    outer->addStretch(0);
    m_scroll->setWidget(m_content);
    // Has to come after setWidget(), which turns the widget's background filling on.
    m_content->setAutoFillBackground(false);
    OverlayScrollers::apply(m_scroll);
    v->addWidget(m_scroll);

    m_notice = showMessageAlert(this, [] { return L("已撤销"); }, [] { return L("知道了"); });
    // An empty message means the alert was dismissed. The feed must then drop its notice too, or
    // the next rebuild() would find it still set, differing from the alert's empty message, and
    // show it again.
    connect(m_notice, &MessageAlert::messageChanged, this, [this] {
        if (!m_notice->message())
            m_feed->clearRevertNotice();
    });
    m_refusal = showMessageAlert(this, [] { return L("撤销失败"); }, [] { return L("知道了"); });
    // The same hand-back for the refusal: without it a dismissed refusal would return at the next
    // rebuild().
    connect(m_refusal, &MessageAlert::messageChanged, this, [this] {
        if (!m_refusal->message())
            m_feed->clearRevertRefusal();
    });
    connect(m_feed, &ActivityFeed::changed, this, &ActivityView::rebuild);
    // A new language needs a fresh load and not just a rebuild(), because the items carry finished
    // texts such as their time and sentence pieces.
    connect(&foundation::LanguagePreferences::instance(), &foundation::LanguagePreferences::languageChanged, this,
            [this] { [](ActivityFeed *feed) -> QCoro::Task<> { co_await feed->load(); }(m_feed); });
    // Draws the filter and the feed's present state at once, so the view is not blank while the
    // load below runs.
    rebuild();
    // The feed is a parameter and not a capture because the coroutine outlives this temporary
    // lambda: parameters are copied into the coroutine's frame, while captures would be gone after
    // the first suspension.
    [](QPointer<ActivityFeed> feed) -> QCoro::Task<> {
        if (feed)
            co_await feed->load();
    }(m_feed);
}

model::Project *ActivityView::project() const
{
    return m_feed->project();
}

void ActivityView::chooseFilter(ActivityFeed::Filter filter)
{
    m_feed->setFilter(filter);
}

QStringList ActivityView::dayHeadings() const
{
    QStringList out;
    // DayHeader has no meta-object of its own, so headings are searched by object name. The cast
    // below relies on no other kind of widget in the content using that name.
    for (auto *h : m_content->findChildren<QWidget *>(QStringLiteral("activityDayHeader")))
        out.append(static_cast<DayHeader *>(h)->title());
    return out;
}

int ActivityView::rowCount() const
{
    return int(m_content->findChildren<QWidget *>(QStringLiteral("activityRow")).size());
}

// Null if the entry has no row at present, for instance while the spinner or the empty text stands
// in place of the rows.
QWidget *ActivityView::rowOf(const QUuid &entryId) const
{
    for (QWidget *row : m_content->findChildren<QWidget *>(QStringLiteral("activityRow")))
        if (row->property("entryId").value<QUuid>() == entryId)
            return row;
    return nullptr;
}

void ActivityView::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // The filter's titles change width with the language, so its segments are measured again. The
    // cast holds because rebuild() stores nothing but a FilterControl in this member.
    if (e->type() == QEvent::LanguageChange && m_filterControl)
        static_cast<FilterControl *>(m_filterControl)->relayout();
}

void ActivityView::rebuild()
{
    QWidget *column = m_body->parentWidget();
    clearLayout(m_body);
    // The header row: the filter at its trailing end.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addStretch();
    auto *filter = new FilterControl(m_feed, column);
    // Each rebuild() makes a new control, so the member has to be set again for changeEvent() to
    // reach the one now shown.
    m_filterControl = filter;
    header->addWidget(filter);
    m_body->addLayout(header);
    m_body->addSpacing(16);

    const auto groups = m_feed->dayGroups();
    // Loading is tested before emptiness, so a first load shows the spinner and not the text for
    // an empty feed. It also means that entries already held are hidden while the feed reports
    // loading.
    if (m_feed->isLoading()) {
        m_body->addSpacing(60);
        auto *spinner = new Spinner(16, column);
        spinner->setObjectName(QStringLiteral("activitySpinner"));
        spinner->setColor(Theme::muted());
        m_body->addWidget(spinner, 0, Qt::AlignHCenter);
    } else if (groups.isEmpty()) {
        m_body->addSpacing(60);
        auto *empty = new QLabel(column);
        empty->setObjectName(QStringLiteral("activityEmpty"));
        empty->setTextFormat(Qt::PlainText);
        empty->setText(L("暂无动态"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setFont(Theme::font(14));
        QPalette pal = empty->palette();
        pal.setColor(QPalette::WindowText, Theme::muted());
        empty->setPalette(pal);
        m_body->addWidget(empty);
    } else {
        // Read once for all rows; a change of the member's rights shows at the next rebuild().
        const bool mayAct = m_feed->canEdit();
        for (const auto &group : groups) {
            m_body->addWidget(new DayHeader(group.heading, column));
            m_body->addSpacing(8);
            for (const ActItem &item : group.items) {
                // The callbacks run long after this loop, when the groups are gone. They therefore
                // hold their own copy of the item and a guarded pointer that turns null if the
                // feed is destroyed.
                QPointer<ActivityFeed> feed(m_feed);
                const ActItem copy = item;
                m_body->addWidget(new ActRowView(
                    item, item.restoreEventID && m_feed->isRestored(*item.restoreEventID), m_feed->isReverted(item.id),
                    mayAct,
                    [feed, copy] {
                        if (feed)
                            feed->restore(copy);
                    },
                    [feed, copy] {
                        if (feed)
                            feed->revert(copy);
                    },
                    76, column));
            }
            m_body->addSpacing(28);
        }
    }
    // Takes up the spare height, so a short list stays at the top.
    m_body->addStretch();
    // rebuild() runs on each change of the feed, so a notice already on show is not set again. If
    // the feed has none, the alert is left as it is.
    if (m_feed->revertNotice() && m_notice->message() != m_feed->revertNotice())
        m_notice->setMessage(m_feed->revertNotice());
    // A refusal is set anew if the alert is empty. If the alert is open with other words, its text
    // is replaced in place; the same words cause no call at all.
    if (const auto refusal = m_feed->revertRefusal(); refusal && m_refusal->message() != refusal) {
        if (m_refusal->message())
            m_refusal->rewordMessage(*refusal);
        else
            m_refusal->setMessage(refusal);
    }
}

} // namespace collab

#include "moc_ActivityView.cpp"
