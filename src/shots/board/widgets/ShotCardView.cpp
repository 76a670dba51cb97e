/*
 * Builds and paints the floating card of one shot. The constructor stacks picture, text area and
 * footer, then ties the shot's signals to rebuild(), which makes the text rows anew; a change of
 * images also runs loadImage(), which fetches the picture asynchronously. CardPicture keeps only
 * the loaded image: it asks the card for count and index and sends arrow clicks back through
 * stepImage(). Requests for the viewer or a download, and hover, leave through Handlers, each of
 * which may be unset.
 */
#include "shots/board/widgets/ShotCardView.h"

#include "shots/board/CardFlowLayout.h"
#include "shots/board/CardTexts.h"
#include "shots/board/MenuRow.h"
#include "shots/board/widgets/BoardKit.h"

#include "foundation/Localization.h"
#include "media/ReferenceImageLoading.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

using foundation::L;
using foundation::Lf;
using model::Shot;

namespace shots::board {

// ---- chips

namespace {
// chipSize() measures with this font and paintEvent() draws with it; if the two differed, texts
// would no longer fit their chips.
QFont chipFont() { return boardFont(12, QFont::Medium); }

// A plain-text label whose colour follows the appearance.
QLabel *label(const QString &text, const QFont &font, const ui::ColorPair &color, QWidget *parent, bool wrap = true)
{
    QLabel *l = ui::plainTextLabel(text, font, color, parent);
    l->setWordWrap(wrap);
    return l;
}

// sizeHint() and paintEvent() share one set of distances and must change together: 10 pt padding,
// the symbol's box, a 5 pt gap, the title, 10 pt padding.
class FooterButton : public QAbstractButton
{
public:
    FooterButton(const QString &symbol, const QString &title, QWidget *parent)
        : QAbstractButton(parent), m_symbol(symbol)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(boardFont(12, QFont::Medium));
        // The 20 is the padding of both sides. With a symbol box of 14 and a title 48.3 wide the
        // sum is 87.3, rounded up to 88 so that the title is not cut.
        return QSize(int(std::ceil(20 + ui::Symbols::boxSide(11) + 5 + fm.horizontalAdvance(text()))), 26);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ui::Theme::surface());
        p.drawPath(ui::Paint::roundedRect(QRectF(rect()), 7));
        const double s = ui::Symbols::boxSide(11);
        ui::Symbols::paint(&p, QRectF(10, 0, s, height()), m_symbol, 11, ui::Theme::ink());
        p.setFont(boardFont(12, QFont::Medium));
        p.setPen(ui::Theme::ink());
        // The rectangle runs past the right edge, which does not matter for left-aligned text:
        // only its left edge and its height place the title.
        p.drawText(QRectF(10 + s + 5, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QString m_symbol;
};
} // namespace

FlowChips::FlowChips(const QStringList &items, QWidget *parent) : QWidget(parent), m_items(items)
{
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Together with the hasHeightForWidth() override this lets the layout give the chips the
    // height their wrapped lines need at the width at hand.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// Leaves 8 pt on the left and right of the text and 3 pt above and below. Measures are rounded up
// first, so a text 30.2 wide gets a chip of 31 + 16 = 47.
QSizeF FlowChips::chipSize(const QString &text)
{
    const QFontMetricsF fm(chipFont());
    return QSizeF(std::ceil(fm.horizontalAdvance(text)) + 16, std::ceil(fm.height()) + 6);
}

// Uses the same chip sizes and the same spacing of 6 as chipRects(). A different value here would
// reserve a height that does not match the lines painted.
int FlowChips::heightForWidth(int w) const
{
    QList<QSizeF> sizes;
    for (const QString &t : m_items)
        sizes << chipSize(t);
    return int(std::ceil(CardFlowLayout{6}.sizeThatFits(sizes, double(w)).height()));
}

// Passes no width, so the hint describes the chips without a limit to wrap at; the height for a
// real width comes from heightForWidth().
QSize FlowChips::sizeHint() const
{
    QList<QSizeF> sizes;
    for (const QString &t : m_items)
        sizes << chipSize(t);
    const QSizeF s = CardFlowLayout{6}.sizeThatFits(sizes, std::nullopt);
    return QSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
}

// paintEvent() pairs the rectangle at a position with the item at the same position, so the sizes
// have to be handed over in the order of m_items.
QList<QRectF> FlowChips::chipRects() const
{
    QList<QSizeF> sizes;
    for (const QString &t : m_items)
        sizes << chipSize(t);
    return CardFlowLayout{6}.place(sizes, QRectF(rect()));
}

void FlowChips::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(chipFont());
    const QList<QRectF> rects = chipRects();
    for (int i = 0; i < rects.size(); ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(ui::Theme::surface());
        p.drawPath(ui::Paint::roundedRect(rects.at(i), 6));
        p.setPen(ui::Theme::secondary());
        p.drawText(rects.at(i), Qt::AlignCenter, m_items.at(i));
    }
}

// ---- picture

CardPicture::CardPicture(ShotCardView *card, double height) : QWidget(card), m_card(card)
{
    // Widget sizes are whole numbers, so the height is rounded here: a ratio of 16:9 gives 213.75
    // and a picture 214 high.
    setFixedSize(ShotCardView::width, int(std::round(height)));
}

// A 26 pt square, centred vertically by taking off half its side. Painting and hit testing both
// call this, so the arrow seen is the area that reacts.
QRectF CardPicture::leftArrow() const
{
    return QRectF(10, height() / 2.0 - 13, 26, 26);
}

QRectF CardPicture::rightArrow() const
{
    return QRectF(width() - 10 - 26, height() / 2.0 - 13, 26, 26);
}

// Dots 6 wide, gaps of 5 between them and 8 of padding at each end: three images take 18 + 10 + 16
// = 44. Painted only for two images or more.
QRectF CardPicture::dotsRect() const
{
    const int n = m_card->imageCount();
    const double w = n * 6 + (n - 1) * 5 + 16;
    return QRectF((width() - w) / 2, height() - 10 - 16, w, 16);
}

void CardPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF r(rect());
    // The clip shape reaches 20 pt below the widget, so its lower rounded corners fall outside:
    // only the top corners are rounded, and the lower edge meets the text area straight.
    p.setClipPath(ui::Paint::roundedRect(QRectF(0, 0, width(), height() + 20), 14));
    p.fillRect(r, ui::Theme::surface());
    if (!m_image.isNull()) {
        const QSizeF is = m_image.size();
        // The larger scale makes the image cover the whole area, and the excess is cut evenly on
        // both sides. A 1000 × 500 image in 380 × 214 scales by 0.428 to 428 × 214 and loses 24 on
        // the left and on the right.
        const double s = std::max(r.width() / is.width(), r.height() / is.height());
        const QSizeF d(is.width() * s, is.height() * s);
        p.drawImage(QRectF(r.center().x() - d.width() / 2, r.center().y() - d.height() / 2, d.width(), d.height()),
                    m_image);
    } else {
        // A null image stands for a shot without images, a load that failed, and a first load
        // still under way.
        ui::Symbols::paint(&p, r, QStringLiteral("photo"), 22, ui::Theme::muted());
    }
    const int n = m_card->imageCount();
    if (n < 2)
        return;
    for (const auto &[arrow, symbol] : {std::pair{leftArrow(), "chevron.left"}, std::pair{rightArrow(), "chevron.right"}}) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 128));
        p.drawEllipse(arrow);
        ui::Symbols::paint(&p, arrow, QString::fromLatin1(symbol), 11, Qt::white);
    }
    const QRectF dots = dotsRect();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, int(0.35 * 255)));
    p.drawRoundedRect(dots, dots.height() / 2, dots.height() / 2);
    for (int i = 0; i < n; ++i) {
        p.setBrush(QColor(255, 255, 255, int((i == m_card->index() ? 0.95 : 0.45) * 255)));
        // A step of 11 is one dot plus one gap, and 5 from the top centres a 6 pt dot in the 16 pt
        // bar. The third dot starts at 30 and ends at 36, leaving the 8 of padding in a bar of 44.
        p.drawEllipse(QRectF(dots.left() + 8 + i * 11, dots.top() + 5, 6, 6));
    }
}

// The whole square around an arrow reacts, not just the circle. A press on an arrow ends here;
// other presses go to the base class, which ignores them so that they travel on to the parent.
void CardPicture::mousePressEvent(QMouseEvent *event)
{
    if (m_card->imageCount() >= 2 && event->button() == Qt::LeftButton) {
        if (leftArrow().contains(event->position())) {
            m_card->stepImage(-1);
            return;
        }
        if (rightArrow().contains(event->position())) {
            m_card->stepImage(1);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void CardPicture::mouseDoubleClickEvent(QMouseEvent *)
{
    m_card->requestFullscreen();
}

// ---- card

ShotCardView::ShotCardView(Shot *shot, double ratio, std::optional<double> maxTextHeight, bool canStep,
                           Handlers handlers, QWidget *parent)
    : QWidget(parent), m_shot(shot), m_maxTextHeight(maxTextHeight), m_canStep(canStep),
      m_handlers(std::move(handlers))
{
    ensureBoardSymbols();
    setFixedWidth(width);
    setAttribute(Qt::WA_Hover);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_picture = new CardPicture(this, pictureHeight(ratio));
    column->addWidget(m_picture);

    // Made without a parent because its owner depends on the branch below. Its layout is set
    // before setWidget() is called, as QScrollArea requires.
    m_text = new QWidget;
    m_fields = new QVBoxLayout(m_text);
    m_fields->setContentsMargins(18, 16, 18, 12);
    m_fields->setSpacing(14);
    if (maxTextHeight) {
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setWidget(m_text);
        // setWidget() turns on the widget's background filling, so switching it off has to come
        // after that call; otherwise the card's own background would be covered.
        m_scroll->viewport()->setAutoFillBackground(false);
        m_text->setAutoFillBackground(false);
        // A negative limit counts as 0, as in cardHeight(); both places must treat it alike for
        // the reported height to match the layout.
        m_scroll->setFixedHeight(int(std::max(0.0, *maxTextHeight)));
        column->addWidget(m_scroll);
    } else {
        m_text->setParent(this);
        column->addWidget(m_text);
    }

    m_footer = new QWidget(this);
    auto *foot = new QHBoxLayout(m_footer);
    foot->setContentsMargins(14, 10, 14, 10);
    foot->setSpacing(8);
    foot->addStretch(1);
    auto *full = new FooterButton(QStringLiteral("arrow.up.left.and.arrow.down.right"), L("全屏"), m_footer);
    auto *download = new FooterButton(QStringLiteral("arrow.down.to.line"), L("下载卡片"), m_footer);
    // Kept as plain widgets, but changeEvent() casts both back to QAbstractButton, so whatever is
    // stored here must be one.
    m_fullscreen = full;
    m_download = download;
    foot->addWidget(full);
    foot->addWidget(download);
    // Reads m_index when clicked, so the viewer opens at the image shown then. No check of the
    // count is needed because rebuild() hides this button when there are no images.
    connect(full, &QAbstractButton::clicked, this, [this] {
        if (m_handlers.onFullscreen)
            m_handlers.onFullscreen(m_index);
    });
    connect(download, &QAbstractButton::clicked, this, [this] {
        if (m_handlers.onDownload)
            m_handlers.onDownload();
    });
    column->addWidget(m_footer);

    // Comes after the picture, the text area and the footer are made, since rebuild() uses all of
    // them without checking for null.
    rebuild();
    if (shot) {
        // One list can hold these signals because they share a type; a signal with other arguments
        // needs a connect() of its own.
        for (auto signal : {&Shot::contentChanged, &Shot::sizeChanged, &Shot::movementChanged,
                            &Shot::focalLengthChanged, &Shot::shootingTimeChanged, &Shot::shootingSceneChanged,
                            &Shot::durationSecChanged, &Shot::dialogueChanged, &Shot::noteChanged,
                            &Shot::takeNoteChanged, &Shot::tagsChanged, &Shot::statusChanged,
                            &Shot::shotNumberChanged, &Shot::customFieldsJSONChanged})
            connect(shot, signal, this, &ShotCardView::rebuild);
        // The images changed (another member, an undo). Both fields count:
        // the list, and the single path that is left last when the list is
        // emptied. Fewer images keep the position within them, so that the
        // dots mark the image shown and the next step moves away from it.
        const auto followImages = [this] {
            // The inner max keeps the upper bound from dropping below 0, which std::clamp does not
            // allow. Index 3 becomes 1 when two images are left, and 0 when none are.
            m_index = std::clamp(m_index, 0, std::max(0, imageCount() - 1));
            m_picture->update();
            // The full-screen button and the key hints depend on the number of images, and
            // rebuild() is what refreshes them.
            rebuild();
            loadImage();
        };
        connect(shot, &Shot::refImagePathsChanged, this, followImages);
        connect(shot, &Shot::refImagePathChanged, this, followImages);
        // The custom sections carry the project's column names and option names.
        if (model::Project *project = shot->project())
            connect(project, &model::Project::customColumnsJSONChanged, this, &ShotCardView::rebuild);
    }
    loadImage();
}

// Full width at the given ratio, but at most 240 high: 16:9 gives 213.75, while a square image
// would need 380 and gets 240. The lower limit on the ratio also keeps out zero and negative
// values, which would divide by zero or give a negative height.
double ShotCardView::pictureHeight(double ratio)
{
    if (ratio >= 0.3 && width / ratio < 240)
        return width / ratio;
    return 240;
}

// Does nothing without images, so a double click on the placeholder opens no viewer.
void ShotCardView::requestFullscreen()
{
    if (m_handlers.onFullscreen && imageCount() >= 1)
        m_handlers.onFullscreen(m_index);
}

// Counts afresh at each call instead of caching, so painting and stepping follow the shot. m_shot
// turns null when the shot is deleted, which then counts as no images.
int ShotCardView::imageCount() const
{
    return m_shot ? int(imagePaths(*m_shot).size()) : 0;
}

// Lists just the keys that have an effect at the moment, hence the conditions; rebuild() puts the
// result into the footer's tool tip.
QString ShotCardView::keyHints() const
{
    QStringList hints{L("空格关闭")};
    if (m_canStep)
        hints << L("↑↓ 切换镜头");
    if (imageCount() >= 2)
        hints << L("←→ 切换参考图");
    return hints.join(QStringLiteral(" · "));
}

void ShotCardView::stepImage(int delta)
{
    const int n = imageCount();
    if (n < 2 || delta == 0)
        return;
    // The remainder keeps the sign of its left operand in C++, so n is added before a second one.
    // Going back from the first of three images: -1 % 3 is -1, plus 3 is 2, the last image.
    m_index = ((m_index + delta) % n + n) % n;
    // Moves the dots at once; the former image stays in view until the new one has loaded.
    m_picture->update();
    loadImage();
}

void ShotCardView::loadImage()
{
    // Raised before the check for no images, so that emptying the list also outdates a load still
    // running and its late result cannot bring an image back.
    const quint64 generation = ++m_loadGeneration;
    const int n = imageCount();
    if (n == 0) {
        m_picture->setImage(QImage());
        return;
    }
    const QString path = imagePaths(*m_shot).at(std::min(m_index, n - 1));
    // The lambda captures nothing and takes what it needs as parameters: these are copied into the
    // coroutine and survive the suspension, whereas captures would die with the temporary lambda
    // at the end of this statement.
    [](QPointer<ShotCardView> self, QString path, quint64 generation) -> QCoro::Task<> {
        std::optional<QImage> image = co_await media::loadReferenceImage(path);
        // The card may be gone, or another image asked for, by the time the load returns. Self has
        // to be tested first, as the second test reads through it.
        if (!self || generation != self->m_loadGeneration)
            co_return;
        self->m_picture->setImage(image ? *image : QImage());
    }(this, path, generation);
}

void ShotCardView::rebuild()
{
    while (QLayoutItem *item = m_fields->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        if (QLayout *l = item->layout()) {
            while (QLayoutItem *i = l->takeAt(0)) {
                if (i->widget())
                    i->widget()->deleteLater();
                delete i;
            }
        }
        delete item;
    }
    if (!m_shot)
        return;
    const Shot &s = *m_shot;
    QWidget *host = m_text;

    // Title row.
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(label(Lf("镜号 %@", s.shotNumber()), boardFont(18, QFont::DemiBold), ui::Palette::ink, host,
                           false),
                     0, Qt::AlignBaseline);
    title->addStretch(1);
    // The width adds up 9 of padding, a 7 pt dot, a gap of 6, the label and 9 of padding; the
    // label is therefore drawn at 9 + 7 + 6 = 22. The status is a copy, so a change shows through
    // the new pill rebuild() makes.
    struct Pill : QWidget
    {
        model::ShotStatus status;
        Pill(model::ShotStatus st, QWidget *p) : QWidget(p), status(st)
        {
            const QFontMetricsF fm(boardFont(12, QFont::Medium));
            setFixedSize(int(std::ceil(9 + 7 + 6 + fm.horizontalAdvance(status.label()) + 9)),
                         int(std::ceil(fm.height() + 8)));
        }
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(ui::Theme::surface());
            p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            p.setBrush(statusDotColor(status));
            p.drawEllipse(QRectF(9, height() / 2.0 - 3.5, 7, 7));
            p.setFont(boardFont(12, QFont::Medium));
            p.setPen(ui::Theme::secondary());
            p.drawText(QRectF(22, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, status.label());
        }
    };
    title->addWidget(new Pill(s.status(), host), 0, Qt::AlignVCenter);
    m_fields->addLayout(title);

    // Without facts no widget is added, because an empty one would still cost the 14 pt spacing
    // between rows.
    const QStringList facts = factItems(s);
    if (!facts.isEmpty())
        m_fields->addWidget(new FlowChips(facts, host));

    // Heading and body get a layout of their own, which holds them 5 pt apart while sections stay
    // 14 pt apart.
    auto section = [&](const QString &heading, QWidget *body) {
        auto *box = new QVBoxLayout;
        box->setSpacing(5);
        box->addWidget(label(heading, boardFont(11, QFont::Medium), ui::Palette::muted, host));
        box->addWidget(body);
        m_fields->addLayout(box);
    };
    auto text = [&](const QString &t, double size, const ui::ColorPair &c) {
        QLabel *l = label(t, boardFont(size), c, host);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    // The one text section shown even when empty, with a placeholder; dialogue, notes and tags are
    // left out instead.
    if (s.content().isEmpty())
        section(L("画面内容"), text(L("未填写"), 13, ui::Palette::secondary));
    else
        section(L("画面内容"), text(s.content(), 14, ui::Palette::ink));
    // The optional has to be tested before its text is read; both an unset and an empty dialogue
    // leave the section out.
    if (s.dialogue() && !s.dialogue()->isEmpty()) {
        auto *box = new QVBoxLayout;
        box->setSpacing(5);
        box->addWidget(label(L("台词"), boardFont(11, QFont::Medium), ui::Palette::muted, host));
        auto *row = new QHBoxLayout;
        row->setSpacing(9);
        auto *bar = new QWidget(host);
        bar->setFixedWidth(2);
        bar->setAutoFillBackground(true);
        ui::followAppearance(bar, [bar] {
            QPalette bp = bar->palette();
            bp.setColor(QPalette::Window, ui::Theme::border());
            bar->setPalette(bp);
        });
        row->addWidget(bar);
        // The stretch gives the text all the width that the 2 pt bar leaves.
        row->addWidget(label(*s.dialogue(), boardFont(14), ui::Palette::ink, host), 1);
        box->addLayout(row);
        m_fields->addLayout(box);
    }
    if (s.note() && !s.note()->isEmpty())
        section(L("拍摄备注 / 机位"), text(*s.note(), 13, ui::Palette::secondary));
    if (s.takeNote() && !s.takeNote()->isEmpty())
        section(L("实拍记录"), text(*s.takeNote(), 13, ui::Palette::secondary));
    for (const auto &e : s.customFieldEntries())
        section(e.name, text(e.text, 13, ui::Palette::secondary));
    if (!s.tags().isEmpty()) {
        auto *box = new QVBoxLayout;
        box->setSpacing(6);
        box->addWidget(label(L("标签"), boardFont(11, QFont::Medium), ui::Palette::muted, host));
        box->addWidget(new FlowChips(s.tags(), host));
        m_fields->addLayout(box);
    }
    // The button, the tool tip and the picture lie outside m_fields but depend on the shot too, so
    // each rebuild brings them up to date.
    m_fullscreen->setVisible(imageCount() >= 1);
    m_footer->setToolTip(keyHints());
    m_picture->update();
}

// Adds up the parts instead of reading height(), so the answer does not wait for the card to be
// resized. With a 16:9 picture, a limit of 300 and the footer's 10 + 26 + 10 it is 214 + 300 + 46
// = 560. A limit counts in full even when the text is shorter.
int ShotCardView::cardHeight() const
{
    const int pic = m_picture->height();
    // totalHeightForWidth() gives -1 for a layout whose items have no height that depends on the
    // width; the size hint is used then.
    const int foot = m_footer->layout()->totalHeightForWidth(width) > 0 ? m_footer->layout()->totalHeightForWidth(width)
                                                                         : m_footer->sizeHint().height();
    int text = 0;
    if (m_maxTextHeight)
        text = int(std::max(0.0, *m_maxTextHeight));
    else
        text = m_fields->totalHeightForWidth(width);
    return pic + text + foot;
}

void ShotCardView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QPainterPath shape = ui::Paint::roundedRect(r, 14);
    p.setClipPath(shape);
    p.fillRect(r, ui::Theme::card());
    p.fillRect(QRectF(0, m_footer->y(), width, 1), ui::Theme::border());
    // The clip is lifted first, or its edge would cut into the border line along the corners.
    p.setClipping(false);
    p.setPen(QPen(ui::Theme::border(), 1));
    p.setBrush(Qt::NoBrush);
    // A 1 pt line straddles its path, so the path lies half a point inside to keep the line within
    // the widget; the radius shrinks by the same half, from 14 to 13.5.
    p.drawPath(ui::Paint::roundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 13.5));
}

// Headings, status and key hints are translated when they are made, so a rebuild renews them. The
// footer buttons outlive rebuilds and need their titles set here, and their widths follow the
// titles.
void ShotCardView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        static_cast<QAbstractButton *>(m_fullscreen)->setText(L("全屏"));
        static_cast<QAbstractButton *>(m_download)->setText(L("下载卡片"));
        m_fullscreen->updateGeometry();
        m_download->updateGeometry();
        rebuild();
    }
    QWidget::changeEvent(event);
}

// Moving onto a child such as the picture or a button does not count as leaving the card, so the
// owner hears of the card's outer edge only.
void ShotCardView::enterEvent(QEnterEvent *)
{
    if (m_handlers.onHover)
        m_handlers.onHover(true);
}

void ShotCardView::leaveEvent(QEvent *)
{
    if (m_handlers.onHover)
        m_handlers.onHover(false);
}

} // namespace shots::board

#include "moc_ShotCardView.cpp"
