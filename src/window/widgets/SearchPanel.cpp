/*
 * Runs the in-window search: a query field over a card that shows a hint, a "no results" message,
 * or the matching projects and shots as clickable rows. Each change of the field's text goes to
 * updateResults(), which runs a SearchMatcher over the project list supplied by a callback and
 * rebuilds the rows from nothing. The overlay around the panel supplies the backdrop, shadow and
 * animation, and re-runs an open query when the store reports changes. Clicks and closing are only
 * reported to the RootController; the overlay itself opens and closes in refresh(), which reads
 * showSearch() back. The panel must be shown before it is made active, or the field gets the
 * keyboard only after a delay.
 */
#include "window/widgets/SearchPanel.h"
#include "ui/theme/OverlayScrollers.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "foundation/Text.h"
#include "media/widgets/ImageViews.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Transitions.h"
#include "window/RootController.h"
#include "window/SearchMatcher.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace ui;
using namespace model;
using foundation::L;
using foundation::Lf;
using foundation::Ln;

namespace window {

namespace {

const QColor kHighlight = QColor::fromRgbF(1.0f, 0.84f, 0.2f, 0.38f);

// One line of text, cut at its end, with one range highlighted.
void drawHighlighted(QPainter &p, const QRectF &r, const QString &text, const QFont &font, const QColor &color,
                     int start, int length)
{
    // The offsets count from the start of the uncut text. They still fit after eliding because
    // ElideRight keeps the beginning unchanged.
    const QFontMetricsF fm(font);
    const QString shown = fm.elidedText(text, Qt::ElideRight, r.width());
    QTextLayout layout(shown, font);
    QList<QTextLayout::FormatRange> formats;
    // A match lying wholly in the part cut off gets no highlight, and neither does a start of -1.
    // One that runs past the cut is shortened: with 20 characters shown, start 17 and length 6
    // highlight 3, the ellipsis included.
    if (start >= 0 && start < shown.size()) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = qMin(length, int(shown.size()) - start);
        range.format.setForeground(Theme::ink());
        range.format.setBackground(kHighlight);
        formats.append(range);
    }
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Only one line is laid out, so a word that wrapped would vanish. The 4 extra points keep a
    // text that fills the width exactly from breaking through rounding.
    line.setLineWidth(r.width() + 4);
    layout.endLayout();
    p.setPen(color);
    layout.draw(&p, QPointF(r.left(), r.top() + (r.height() - line.height()) / 2));
}

// A clickable result row: hover fill inset 8 from the card's edges, the
// arrow at the end shown only while hovered.
class SearchRow : public QWidget
{
public:
    // The fixed height suits rows with one line of second text; ProjectRow lifts it again in its
    // own constructor.
    SearchRow(std::function<void()> action, QWidget *parent) : QWidget(parent), m_action(std::move(action))
    {
        setFixedHeight(44);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    bool hovered() const { return m_hover; }
    QRectF fillRect() const { return QRectF(8, 0, width() - 16, height()); }
    // The area both kinds of row lay their parts out in. In a row 44 high it starts 18 from the
    // left edge and 7 from the top, and is 30 high, the height of the thumbnail and the shot
    // badge.
    QRectF contentRect() const { return fillRect().adjusted(10, 7, -10, -7); }

protected:
    // For the subclasses to call first in their paintEvent, so that their texts land on top of the
    // hover fill. The opacity set for the arrow is undone by restore(), otherwise the texts
    // painted next would be invisible while the row is not hovered.
    void paintBackground(QPainter &p)
    {
        if (m_hover)
            p.fillPath(Paint::roundedRect(fillRect(), 8), Theme::fill());
        const QRectF c = contentRect();
        p.save();
        p.setOpacity(m_hover ? 1.0 : 0.0);
        Symbols::paint(&p, QRectF(c.right() - 12, c.top(), 12, c.height()), QStringLiteral("arrow.up.right"), 12,
                       Theme::muted());
        p.restore();
    }
    void enterEvent(QEnterEvent *) override
    {
        m_hover = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hover = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Releasing the button outside the row cancels the click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_action) {
            // A copy: the action may end this row's life.
            const auto action = m_action;
            action();
        }
    }

private:
    std::function<void()> m_action;
    bool m_hover = false;
};

// Placeholder of a project without pictures: film symbol on fillStrong.
class ThumbPlaceholder : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::fillStrong());
        Symbols::paint(&p, QRectF(rect()), QStringLiteral("film.stack"), 14, Theme::muted());
    }
};

// The texts and the cover are taken once, at construction. A renamed project or a new picture
// shows only when updateResults() builds the row again.
class ProjectRow : public SearchRow
{
public:
    ProjectRow(Project *project, std::function<void()> action, QWidget *parent)
        : SearchRow(std::move(action), parent), m_name(foundation::text::oneLine(project->name())),
          m_subtitle(Ln("%@ · %lld 个镜头", project->shots().size(), project->type().label(), qint64(project->shots().size())))
    {
        setObjectName(QStringLiteral("searchProjectRow"));
        setAccessibleName(m_name);
        setAccessibleDescription(m_subtitle);
        std::optional<QString> cover;
        // The first shot in order that has a cover image stands for the project; if none has one,
        // the path stays unset.
        for (Shot *s : project->orderedShots()) {
            if (const auto c = s->coverImagePath()) {
                cover = c;
                break;
            }
        }
        m_thumb = new media::RefImageView(this);
        m_thumb->setContentMode(media::ContentMode::Fill);
        m_thumb->setMaxPixel(160);
        m_thumb->setLayerGIF(false);
        m_thumb->setPlaceholder(new ThumbPlaceholder);
        m_thumb->setPath(cover);
        m_thumb->setFixedSize(48, 30);
        // The subtitle has no line limit: a long one wraps and the row grows.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        // Together with heightForWidth() this makes the layout give the row exactly the height its
        // wrapped subtitle needs: Fixed keeps it from being stretched, the height-for-width flag
        // makes the layout ask.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QString name() const { return m_name; }
    QString subtitle() const { return m_subtitle; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // 7 + name 18 + subtitle lines + 7, never below the one-line 44.
        const qreal w = textWidth(width);
        const QFontMetricsF fm(Theme::font(12, QFont::Medium));
        const qreal sub = fm.boundingRect(QRectF(0, 0, w, 1e6), Qt::TextWordWrap, m_subtitle).height();
        return std::max(44, int(std::ceil(7 + 16 + std::max<qreal>(16, sub) + 7 + 2)));
    }
    QSize sizeHint() const override { return {SearchPanel::panelWidth, heightForWidth(SearchPanel::panelWidth)}; }
    // Width left to the texts in a row `width` wide.
    static qreal textWidth(int width)
    {
        // fill 8 in, content 10 in, thumbnail 48 + 11, arrow 12 + 11, 8 spare.
        return width - 16 - 20 - (48 + 11) - (12 + 11 + 8);
    }
    int subtitleLineCount() const
    {
        const QFontMetricsF fm(Theme::font(12, QFont::Medium));
        // Measured at the row's present width, so the count means something only after the layout
        // has sized the row. A height of 30 with a line spacing of 15 gives 2.
        const qreal h = fm.boundingRect(QRectF(0, 0, textWidth(width()), 1e6), Qt::TextWordWrap, m_subtitle).height();
        return std::max(1, int(std::lround(h / fm.lineSpacing())));
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const QRectF c = contentRect();
        // The offset is 0 once the content is 30 high or more, so in a row grown by a long
        // subtitle the thumbnail stays at the top beside the name and is not centred.
        m_thumb->move(int(c.left()), int(c.top() + (std::min<qreal>(c.height(), 30) - 30) / 2));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintBackground(p);
        const QRectF c = contentRect();
        const qreal x = c.left() + 48 + 11;
        const qreal w = c.right() - 12 - 11 - 8 - x;
        p.setFont(Theme::font(14, QFont::Medium));
        p.setPen(Theme::ink());
        // The name's box begins 2 above the content and is 18 high, so it ends at top + 16,
        // exactly where the subtitle begins.
        p.drawText(QRectF(x, c.top() - 2, w, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(m_name, Qt::ElideRight, int(w)));
        p.setFont(Theme::font(12, QFont::Medium));
        p.setPen(Theme::muted());
        p.drawText(QRectF(x, c.top() + 16, w, std::max<qreal>(16, c.bottom() - c.top() - 16)),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_subtitle);
    }

private:
    QString m_name;
    QString m_subtitle;
    media::RefImageView *m_thumb = nullptr;
};

// Keeps the fixed height of 44: both of its lines are cut at the end and never wrap. As in
// ProjectRow, everything shown is worked out in the constructor, and painting only reads the
// stored texts and ranges.
class ShotRow : public SearchRow
{
public:
    ShotRow(Shot *shot, Project *project, const SearchMatcher &matcher, std::function<void()> action, QWidget *parent)
        : SearchRow(std::move(action), parent), m_number(shot->shotNumber())
    {
        setObjectName(QStringLiteral("searchShotRow"));
        // One line: the line breaks of a content written over several lines
        // read as blanks (drawn as they are, they would glue its words).
        m_title = shot->content().isEmpty() ? L("（未填写画面内容）") : foundation::text::oneLine(shot->content());
        // Searched in the one-line text, not in the raw content, because the highlight offsets
        // must refer to the string that is drawn.
        const auto hit = matcher.firstOccurrence(m_title);
        m_titleStart = shot->content().isEmpty() ? -1 : hit.start;
        m_titleLength = hit.length;
        // With a field match the second line is a prefix followed by a snippet, and the highlight
        // range counts from the start of the snippet. Without one it is the project's name alone
        // and the snippet stays empty.
        if (const auto match = matcher.fieldMatch(shot)) {
            const SearchMatcher::MatchLine line = matcher.matchLine(foundation::text::oneLine(project->name()), *match);
            m_prefix = line.prefix;
            m_snippet = line.snippet;
            m_snippetStart = line.highlightStart;
            m_snippetLength = line.highlightLength;
        } else {
            m_prefix = foundation::text::oneLine(project->name());
        }
        setAccessibleName(m_title);
        setAccessibleDescription(secondLine());
    }
    QString title() const { return m_title; }
    // The whole line before any cutting, which is also what assistive technology gets as the row's
    // description.
    QString secondLine() const { return m_prefix + m_snippet; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintBackground(p);
        const QRectF c = contentRect();
        // Same size and left edge as a project row's thumbnail, so the texts of both kinds of row
        // start at the same x.
        const QRectF badge(c.left(), c.top() + (c.height() - 30) / 2, 48, 30);
        p.fillPath(Paint::roundedRect(badge, 6), Theme::surface());
        QFont badgeFont = Theme::font(12, QFont::Medium);
        badgeFont.setStyleHint(QFont::Monospace);
        p.setFont(badgeFont);
        p.setPen(Theme::secondary());
        p.drawText(badge, Qt::AlignCenter, QFontMetrics(badgeFont).elidedText(m_number, Qt::ElideRight, 44));
        const qreal x = badge.right() + 11;
        const qreal w = c.right() - 12 - 11 - 8 - x;
        drawHighlighted(p, QRectF(x, c.top() - 2, w, 18), m_title, Theme::font(13, QFont::Medium), Theme::secondary(),
                        m_titleStart, m_titleLength);
        const QFont small = Theme::font(11, QFont::Medium);
        p.setFont(small);
        p.setPen(Theme::muted());
        const QFontMetricsF fm(small);
        // The prefix takes the room it needs first and the snippet gets the rest. With 434
        // available and a prefix of 428, only 6 remain, so the snippet is left out, as it is
        // whenever 8 or less is left.
        const qreal prefixW = qMin(w, fm.horizontalAdvance(m_prefix));
        p.drawText(QRectF(x, c.top() + 16, prefixW, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(m_prefix, Qt::ElideRight, prefixW));
        if (!m_snippet.isEmpty() && w - prefixW > 8)
            drawHighlighted(p, QRectF(x + prefixW, c.top() + 16, w - prefixW, 16), m_snippet, small,
                            Theme::secondary(), m_snippetStart, m_snippetLength);
    }

private:
    QString m_number;
    QString m_title;
    int m_titleStart = -1;
    int m_titleLength = 0;
    QString m_prefix;
    QString m_snippet;
    int m_snippetStart = -1;
    int m_snippetLength = 0;
};

class Hairline : public QWidget
{
public:
    explicit Hairline(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The widget takes 1 in the layout but only its upper half is filled, which gives a
        // thinner line on high-density screens.
        p.fillRect(QRectF(0, 0, width(), 0.5), Theme::border(0.7));
    }
};

} // namespace

// ---------------------------------------------------------------- panel

SearchPanel::SearchPanel(std::function<QList<Project *>()> projects, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), m_projects(std::move(projects)), m_cb(std::move(callbacks))
{
    setObjectName(QStringLiteral("searchPanel"));
    setFixedSize(panelWidth, panelHeight);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *fieldRow = new QWidget(this);
    fieldRow->setFixedHeight(54);
    auto *h = new QHBoxLayout(fieldRow);
    h->setContentsMargins(18, 0, 18, 0);
    h->setSpacing(10);
    auto *glass = new QLabel(fieldRow);
    glass->setPixmap(Symbols::pixmap(QStringLiteral("magnifyingglass"), 15, Theme::muted(), devicePixelRatioF()));
    // The colour is baked into the pixmap, so it has to be rendered again when the appearance
    // changes. The label is the connection's context, which ends the connection with it.
    connect(Theme::instance(), &Theme::appearanceChanged, glass, [glass] {
        glass->setPixmap(Symbols::pixmap(QStringLiteral("magnifyingglass"), 15, Theme::muted(), glass->devicePixelRatioF()));
    });
    h->addWidget(glass);
    m_field = new TextField(fieldRow);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setFontSpec(15, QFont::Medium);
    m_field->setPlaceholder(L("搜索项目、镜头…"));
    m_field->setOnCancel([this] {
        if (m_cb.onClose)
            m_cb.onClose();
    });
    // From here on a change of text runs updateResults(), which uses the clear button, the
    // message, the scroll area and the list created further down. Nothing may set the text before
    // the constructor has made them.
    connect(m_field, &QLineEdit::textChanged, this, &SearchPanel::updateResults);
    h->addWidget(m_field, 1);
    m_clear = new GhostButton(fieldRow);
    m_clear->setObjectName(QStringLiteral("searchClear"));
    m_clear->setSymbol(QStringLiteral("xmark.circle.fill"), 14, Palette::muted);
    m_clear->setFixedSize(20, 20);
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_field->clear(); });
    h->addWidget(m_clear);
    v->addWidget(fieldRow);
    v->addWidget(new Hairline(this));

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("searchMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setContentsMargins(30, 0, 30, 0);
    styleLabel(m_message, Theme::font(13, QFont::Medium), Palette::muted);
    // The message and the scroll area both stretch into the space below the line; updateResults()
    // shows one and hides the other.
    v->addWidget(m_message, 1);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget(m_scroll);
    m_content->setAutoFillBackground(false);
    m_list = new QVBoxLayout(m_content);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false); // the scroll area turns it on
    ui::OverlayScrollers::apply(m_scroll);
    v->addWidget(m_scroll, 1);
    m_focusTimer = new QTimer(this);
    m_focusTimer->setSingleShot(true);
    m_focusTimer->setInterval(focusDelayMs);
    connect(m_focusTimer, &QTimer::timeout, this, [this] {
        if (m_active)
            m_field->setFocus(Qt::OtherFocusReason);
    });
    // Puts the new panel into the hint state and hides the clear button and the scroll area.
    updateResults();
}

QString SearchPanel::query() const
{
    return m_field->text();
}

void SearchPanel::setQuery(const QString &text)
{
    // The results follow through textChanged, so setting the text already in the field runs
    // nothing.
    m_field->setText(text);
}

void SearchPanel::setActive(bool active)
{
    if (m_active == active)
        return;
    // Set before the field is touched: clearing it below runs updateResults() at once, and the
    // focus timer's handler reads this flag.
    m_active = active;
    if (active) {
        // On screen already: the field takes the keyboard at once, so that
        // what is typed right after the search opens reaches it (and not
        // the covered window). Otherwise once the panel can have it.
        if (isVisible())
            m_field->setFocus(Qt::OtherFocusReason);
        else
            m_focusTimer->start();
    } else {
        // A start still pending must not pull the keyboard back into a closed search. Emptying the
        // field then drops the old rows, so the next opening begins with the hint.
        m_focusTimer->stop();
        m_field->clearFocus();
        m_field->clear();
    }
}

QString SearchPanel::message() const
{
    // The label keeps its last text while the results cover it, so the state decides and not the
    // label.
    return m_state == State::Results ? QString() : m_message->text();
}

QStringList SearchPanel::sectionHeaders() const
{
    QStringList out;
    for (QLabel *l : m_headers)
        out << l->text();
    return out;
}

void SearchPanel::updateResults()
{
    // The button goes by the raw text, while the matcher decides for itself whether the query
    // counts as empty.
    m_clear->setVisible(!m_field->text().isEmpty());
    const SearchMatcher matcher(m_field->text());
    // Dropped later, not here: a row's own click may be what emptied the
    // query (opening a result closes the search), and that row is still
    // handling the click.
    for (QWidget *w : std::as_const(m_projectRows) + m_shotRows + QList<QWidget *>(m_headers.begin(), m_headers.end())) {
        // Deletion waits for the event loop, and a widget taken out of the layout would stay
        // painted at its old place until then.
        w->hide();
        w->deleteLater();
    }
    m_projectRows.clear();
    m_shotRows.clear();
    m_headers.clear();
    // Deletes the layout items only, including the spacing and the stretch of the last run. The
    // row widgets belong to m_content and are dealt with above.
    while (QLayoutItem *item = m_list->takeAt(0))
        delete item;
    if (matcher.isEmpty()) {
        m_state = State::Hint;
        m_message->setText(L("输入关键词搜索项目名 / 题材，或镜头的画面内容、台词、备注"));
        m_message->show();
        m_scroll->hide();
        return;
    }
    const QList<Project *> projects = m_projects ? m_projects() : QList<Project *>();
    const QList<Project *> matchedProjects = matcher.matchedProjects(projects);
    const QList<SearchMatcher::ShotHit> matchedShots = matcher.matchedShots(projects);
    if (matchedProjects.isEmpty() && matchedShots.isEmpty()) {
        m_state = State::NoResults;
        m_message->setText(Lf("没有匹配「%@」的结果", matcher.trimmedQuery()));
        m_message->show();
        m_scroll->hide();
        return;
    }
    m_state = State::Results;
    m_message->hide();
    m_scroll->show();
    auto header = [this](const QString &text) {
        auto *l = new QLabel(text, m_content);
        l->setContentsMargins(18, 12, 18, 4);
        styleLabel(l, Theme::font(12, QFont::Medium), Palette::muted);
        m_list->addWidget(l);
        m_headers.append(l);
    };
    if (!matchedProjects.isEmpty()) {
        // The header gives the number of all matches, while the loop stops at the matcher's limit:
        // with a limit of 5, 12 matches read 12 above five rows. The shots below work the same
        // way.
        header(Lf("项目 · %lld", qint64(matchedProjects.size())));
        for (int i = 0; i < matchedProjects.size() && i < SearchMatcher::shownProjects; ++i) {
            // A project can be deleted while its row is on screen. The guarded pointer turns null
            // then, and a click on the row does nothing.
            QPointer<Project> p(matchedProjects.at(i));
            auto *row = new ProjectRow(p, [this, p] {
                if (p && m_cb.onOpenProject)
                    m_cb.onOpenProject(p);
            }, m_content);
            m_list->addWidget(row);
            m_projectRows.append(row);
        }
    }
    if (!matchedShots.isEmpty()) {
        header(Lf("镜头 · %lld", qint64(matchedShots.size())));
        for (int i = 0; i < matchedShots.size() && i < SearchMatcher::shownShots; ++i) {
            QPointer<Shot> s(matchedShots.at(i).shot);
            QPointer<Project> p(matchedShots.at(i).project);
            // The row uses the matcher only while it is being built, so the local one may go out
            // of scope. The click needs both the shot and its project still alive.
            auto *row = new ShotRow(s, p, matcher, [this, s, p] {
                if (s && p && m_cb.onOpenShot)
                    m_cb.onOpenShot(s, p);
            }, m_content);
            m_list->addWidget(row);
            m_shotRows.append(row);
        }
    }
    m_list->addSpacing(6);
    // Takes up the spare height, so that a few rows stay together at the top.
    m_list->addStretch();
}

void SearchPanel::keyPressEvent(QKeyEvent *e)
{
    // Catches Escape when it reaches the panel itself; the field has its own cancel callback to
    // the same end. Returning without the base class leaves the event accepted, so it does not
    // travel on to the parent.
    if (e->key() == Qt::Key_Escape) {
        if (m_cb.onClose)
            m_cb.onClose();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool SearchPanel::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab go round the panel's own controls: the window behind
    // the search is covered, and keys sent there would go nowhere visible.
    QWidget *from = QApplication::focusWidget();
    // With the focus outside the panel, the walk starts from the query field.
    if (!from || !isAncestorOf(from))
        from = m_field;
    // The focus chain is a ring through the whole window, so the walk passes over foreign widgets
    // and ends when it is back at its start.
    for (QWidget *w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        // isVisibleTo(this) leaves out what the present state hides, such as the clear button of
        // an empty query. The result rows set no focus policy and are passed over too.
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true; // the only control keeps the keyboard
}

void SearchPanel::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // The panel lives as long as the window: the placeholder, the hint and
    // the rows (headers, type labels, field labels) follow the language.
    if (e->type() == QEvent::LanguageChange) {
        m_field->setPlaceholder(L("搜索项目、镜头…"));
        updateResults();
    }
}

void SearchPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the border's width is taken off each side, so that the 0.5 stroke lies wholly inside
    // the widget and is not clipped.
    Paint::card(&p, QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, Theme::card(), Theme::border(), 0.5);
}

// ---------------------------------------------------------------- overlay

SearchOverlay::SearchOverlay(RootController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("searchOverlay"));
    SearchPanel::Callbacks cb;
    // None of these callbacks hides anything here. They change the controller, and the overlay
    // follows when refresh() is called.
    cb.onOpenProject = [controller](Project *p) { controller->openProjectFromSearch(p); };
    cb.onOpenShot = [controller](Shot *s, Project *p) { controller->openShotFromSearch(s, p); };
    cb.onClose = [controller] { controller->setShowSearch(false); };
    m_panel = new SearchPanel([controller] { return controller->projects(); }, cb, this);
    // Shown and hidden with a spring (0.32 s, a little overshoot): the
    // backdrop fades, the panel fades and grows from 0.9 to full size.
    QEasingCurve spring(QEasingCurve::OutBack);
    spring.setOvershoot(0.9);
    m_transition = new ui::Transition(320, spring, this);
    connect(m_transition, &ui::Transition::progressChanged, this, [this](qreal p) {
        // Made on the first step of each run, since the end of the previous one removed it.
        // Halfway, at 0.5, the scale is 0.95; the overshoot takes it slightly above 1 before it
        // settles.
        if (!m_effect) {
            m_effect = new ui::ScaleFadeEffect(m_panel);
            m_panel->setGraphicsEffect(m_effect);
        }
        m_effect->setScale(0.9 + 0.1 * p);
        m_effect->setOpacity(p);
        update();
    });
    connect(m_transition, &ui::Transition::finished, this, [this](bool shown) {
        // At rest the panel is drawn as it is (no effect in the way).
        m_panel->setGraphicsEffect(nullptr);
        m_effect = nullptr;
        // The overlay is hidden here and not in refresh(), so that it stays on screen until the
        // closing animation has run.
        if (!shown)
            hide();
        update();
    });
    // The results follow the projects and shots while they are shown: a
    // shot deleted, edited or pulled in (here or by someone else) comes out
    // of or into the list, the open query run again once per batch.
    m_rerun = new QTimer(this);
    m_rerun->setSingleShot(true);
    // A zero interval fires once control is back in the event loop. Fifty row changes reported in
    // one go restart the timer fifty times and run the query once.
    m_rerun->setInterval(0);
    connect(m_rerun, &QTimer::timeout, this, [this] {
        // Asked again here, because the search may have been closed between the change and this
        // call.
        if (m_panel->isActive() && !m_panel->query().isEmpty())
            m_panel->updateResults();
    });
    if (store::Store *store = controller->store()) {
        auto follow = [this](const store::StoreEntity *entity) {
            // Only projects and shots can alter the results, and with no open query there is
            // nothing to run again.
            if ((entity == &Project::staticEntity() || entity == &Shot::staticEntity()) && m_panel->isActive()
                && !m_panel->query().isEmpty())
                m_rerun->start();
        };
        connect(store, &store::Store::rowsInserted, this,
                [follow](const store::StoreEntity *e, const QList<store::PersistentModel *> &) { follow(e); });
        connect(store, &store::Store::rowsRemoved, this,
                [follow](const store::StoreEntity *e, const QList<store::PersistentModel *> &) { follow(e); });
        connect(store, &store::Store::rowChanged, this,
                [follow](store::PersistentModel *o, int) { follow(&o->entity()); });
    }
    hide();
    // Comes last because it uses the panel and the transition, and opens the search at once if the
    // controller already asks for it.
    refresh();
}

void SearchOverlay::refresh()
{
    const bool shown = m_controller->showSearch();
    // Present while hidden, but taking no clicks and drawing nothing.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (shown) {
        show();
        raise();
    }
    // Has to follow show(): setActive() gives the field the keyboard directly only if the panel is
    // visible by then.
    m_panel->setActive(shown);
    if (shown != m_transition->isShown())
        m_transition->setShown(shown);
    place();
    update();
}

void SearchOverlay::place()
{
    // Centred across, and 36 above the middle in height. An overlay 600 high with a panel 400 high
    // puts it at y = 100 - 36 = 64.
    m_panel->move((width() - m_panel->width()) / 2, (height() - m_panel->height()) / 2 - 36);
}

void SearchOverlay::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    place();
}

void SearchOverlay::paintEvent(QPaintEvent *)
{
    // The spring runs past its ends, and opacities have to stay within 0 to 1. At 0.5 the
    // backdrop's alpha is 0.09.
    const qreal progress = std::clamp<qreal>(m_transition->progress(), 0, 1);
    if (progress <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.18f * float(progress)));
    // The shadow follows the panel's size and fade.
    const QRectF full(m_panel->geometry());
    // Uses the unclamped progress and the same formula as the panel's effect, so that the shadow
    // keeps to the card's edge during the overshoot as well.
    const qreal scale = 0.9 + 0.1 * m_transition->progress();
    QRectF card(0, 0, full.width() * scale, full.height() * scale);
    card.moveCenter(full.center());
    p.setOpacity(progress);
    Paint::softShadow(&p, card, 12, QColor::fromRgbF(0, 0, 0, 0.16f), 28, QPointF(0, 12));
    Paint::softShadow(&p, card, 12, QColor::fromRgbF(0, 0, 0, 0.05f), 1.5, QPointF(0, 1));
}

void SearchOverlay::mousePressEvent(QMouseEvent *e)
{
    // A press on an empty part of the panel can travel up to the overlay, so the position is
    // checked: only one on the backdrop closes the search.
    if (m_controller->showSearch() && !m_panel->geometry().contains(e->pos()))
        m_controller->setShowSearch(false);
}

} // namespace window

#include "moc_SearchPanel.cpp"
