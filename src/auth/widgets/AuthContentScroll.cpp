/*
 * Draws the sign-in layout, a fixed-width picture panel beside a scrolling form column. One
 * artwork is picked per process, avoiding the one remembered in the settings, and the panel loads
 * its picture once at construction. Text positions come from one function that both the painting
 * and the off-screen backdrop use, so the shading lines up with the letters. The column takes its
 * size from the scroll area's viewport and is laid out again when that viewport resizes or the
 * content asks for a new layout.
 */
#include "auth/widgets/AuthContentScroll.h"

#include "auth/widgets/AuthKit.h"
#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "ui/controls/ClearScrollArea.h"
#include "ui/theme/Theme.h"

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace ui;
using namespace foundation;

namespace auth {

namespace {
const QString kLastArtKey = QStringLiteral("mac.loginArt.last");
}

const QList<LoginArt> &LoginArt::table()
{
    // Pictures drawn for this application (bench/make_login_art).
    static const QList<LoginArt> works{
        {"dawn-crew", "Velotide Studio", "Dawn Crew", "2026"},
        {"slate", "Velotide Studio", "Slate One", "2026"},
        {"dolly-track", "Velotide Studio", "Dolly Track", "2026"},
        {"blue-hour", "Velotide Studio", "Blue Hour", "2026"},
        {"backlot", "Velotide Studio", "Backlot", "2026"},
        {"gaffer-light", "Velotide Studio", "Gaffer's Light", "2026"},
        {"storyboard", "Velotide Studio", "Storyboard Wall", "2026"},
        {"harbour", "Velotide Studio", "Harbour at Night", "2026"},
        {"desert-road", "Velotide Studio", "Desert Road", "2026"},
        {"rain-take", "Velotide Studio", "Rain Take", "2026"},
        {"viewfinder", "Velotide Studio", "Viewfinder", "2026"},
        {"neon-alley", "Velotide Studio", "Neon Alley", "2026"},
        {"first-light", "Velotide Studio", "First Light", "2026"},
        {"crane-shot", "Velotide Studio", "Crane Shot", "2026"},
        {"snow-field", "Velotide Studio", "Snow Field", "2026"},
        {"red-curtain", "Velotide Studio", "Red Curtain", "2026"},
        {"wide-lens", "Velotide Studio", "Wide Lens", "2026"},
        {"night-bus", "Velotide Studio", "Night Bus", "2026"},
        {"sea-wall", "Velotide Studio", "Sea Wall", "2026"},
        {"magic-hour", "Velotide Studio", "Magic Hour", "2026"},
        {"wrap", "Velotide Studio", "That's a Wrap", "2026"},
    };
    return works;
}

// With 21 works and a stored name that matches one, 20 candidates remain. With nothing stored, or
// a name no longer in the table, nothing is excluded and all 21 take part.
LoginArt LoginArt::pickNext(Settings &settings)
{
    const auto last = settings.stringValue(kLastArtKey);
    QList<LoginArt> candidates;
    for (const auto &a : table()) {
        if (!last || a.file != *last)
            candidates << a;
    }
    // The list is empty when the stored work is the sole entry, and then that work is repeated.
    // Otherwise bounded() excludes its upper limit, so 20 candidates give indexes 0 to 19.
    const LoginArt pick = candidates.isEmpty()
        ? table().first()
        : candidates.at(int(QRandomGenerator::system()->bounded(quint32(candidates.size()))));
    settings.setString(kLastArtKey, pick.file);
    return pick;
}

const LoginArt &LoginArt::current()
{
    // A function-local static is initialised once, so later calls neither draw again nor write the
    // setting, and screens built later in the process show the same picture.
    static const LoginArt art = pickNext(Settings::instance());
    return art;
}

QPixmap LoginArt::loadImage() const
{
    const QString path = QStringLiteral(":/resources/login-art/login-art-%1.jpg").arg(file);
    // A null pixmap is a normal result here: paintBackdrop() tests for it and leaves plain black
    // under the gradients.
    if (!QFile::exists(path))
        return {};
    return QPixmap(path);
}

// ---------------------------------------------------------------------------

AuthBrandPanel::AuthBrandPanel(const LoginArt &art, QWidget *parent)
    : QWidget(parent), m_art(art), m_image(art.loadImage())
{
    setFixedWidth(400);
    // Qt does not erase the widget before painting, so paintEvent() has to cover the whole area.
    // The black fill that starts paintBackdrop() does this even without a picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

namespace {
constexpr int kBrandPad = 28;
QFont brandTagFont() { return auth::font(12.5, QFont::Medium); }
QFont brandHeadFont() { return auth::font(24, QFont::DemiBold); }
QFont brandCreditFont() { return Theme::font(10.5, QFont::Medium); }
QString brandHeadline() { return L("从一个想法，\n到拍摄现场的每一个镜头。"); }
} // namespace

// Stacks the texts upwards from the bottom edge, so a taller headline pushes the tagline up while
// the credit stays put. For a height of 600 and text heights 13, 60 and 16, the credit starts at
// 559, the headline at 559 - 18 - 60 = 481 and the tagline at 481 - 10 - 16 = 455.
AuthBrandPanel::TextRects AuthBrandPanel::textRects() const
{
    // Text column at the bottom: tagline, headline, credit.
    const int textWidth = width() - 2 * kBrandPad;
    const QString headline = brandHeadline();
    // The height of 10000 is just ample room for measuring: the width alone decides where the
    // lines wrap.
    const QRect headBounds = QFontMetrics(brandHeadFont()).boundingRect(QRect(0, 0, textWidth, 10000),
                                                                        Qt::TextWordWrap, headline);
    // Explicit newlines add 4 pixels apiece, while breaks made by word wrap add none. The headline
    // is drawn from the top, so the extra space falls below it.
    const int headHeight = headBounds.height() + 4 * int(headline.count(u'\n'));
    const int creditH = QFontMetrics(brandCreditFont()).height();
    const int tagH = QFontMetrics(brandTagFont()).height();
    TextRects out;
    int y = height() - kBrandPad - creditH;
    out.credit = QRect(kBrandPad, y, textWidth, creditH);
    y -= 18 + headHeight;
    out.headline = QRect(kBrandPad, y, textWidth, headHeight);
    y -= 10 + tagH;
    out.tagline = QRect(kBrandPad, y, textWidth, tagH);
    return out;
}

void AuthBrandPanel::paintBackdrop(QPainter &p, const QRect &r, const TextRects &texts) const
{
    p.fillRect(r, Qt::black);
    if (!m_image.isNull()) {
        // Scale to fill, centred, clipped.
        const QSize scaled = m_image.size().scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        // QRect::center() rounds down for even sizes, which the + 1 makes up for. An 800 by 800
        // picture in a 400 by 600 panel scales to 600 by 600 and lands at x = 199 - 300 + 1 = -100
        // and y = 299 - 300 + 1 = 0, losing 100 pixels on either side.
        const QRect target(r.center().x() - scaled.width() / 2 + 1, r.center().y() - scaled.height() / 2 + 1,
                           scaled.width(), scaled.height());
        p.save();
        p.setClipRect(r);
        p.drawPixmap(target, m_image);
        p.restore();
        if (Theme::isDark())
            p.fillRect(r, QColor(0, 0, 0, qRound(255 * 0.08))); // brightness −0.08
    }
    // Darkens the top and bottom and leaves the middle clear: in a panel 600 high nothing is added
    // between 132 and 300.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, QColor(0, 0, 0, qRound(255 * 0.38)));
    g.setColorAt(0.22, QColor(0, 0, 0, 0));
    g.setColorAt(0.5, QColor(0, 0, 0, 0));
    g.setColorAt(1.0, QColor(0, 0, 0, qRound(255 * 0.62)));
    p.fillRect(r, g);

    // The texts' own shade: whatever the picture holds at the bottom (a row
    // of frames, snow, a lamp) stays faint behind the white letters. It
    // fades in above the tagline so that it has no edge of its own.
    const int top = texts.tagline.top() - 12;
    const int fade = 64;
    // A linear gradient keeps its end colour past its last point, so everything below top gets the
    // full 72 % shade.
    QLinearGradient shade(QPointF(0, top - fade), QPointF(0, top));
    shade.setColorAt(0.0, QColor(0, 0, 0, 0));
    shade.setColorAt(1.0, QColor(0, 0, 0, qRound(255 * 0.72)));
    // QRect::bottom() is the last row inside, hence the + 1. With top at 443 in a panel 600 high,
    // the fill starts at 379 and is 599 - 443 + 64 + 1 = 221 high, ending exactly at 600.
    p.fillRect(QRect(r.left(), top - fade, r.width(), r.bottom() - top + fade + 1), shade);
}

QImage AuthBrandPanel::backdrop() const
{
    // A new QImage holds undefined pixels; the opaque black fill in paintBackdrop() overwrites
    // them. No device pixel ratio is set, so one image pixel stands for one widget unit.
    QImage out(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paintBackdrop(p, rect(), textRects());
    return out;
}

void AuthBrandPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const TextRects texts = textRects();
    paintBackdrop(p, rect(), texts);

    // White with a soft shadow.
    const QString tagline = L("为导演、摄影和制片准备");
    // The credit has a single line's height, so a long one is cut with an ellipsis instead of
    // running out of the column.
    const QString credit = QFontMetrics(brandCreditFont()).elidedText(m_art.credit(), Qt::ElideRight,
                                                                      texts.credit.width());
    // Draws the shadow first, one unit lower, so the white text lies over it. The opacity scales
    // both: 0.8 gives white an alpha of 204 and the shadow 51.
    auto drawText = [&](const QRect &rect, const QFont &f, const QString &t, qreal opacity, int flags) {
        p.setFont(f);
        p.setPen(QColor(0, 0, 0, qRound(255 * 0.25 * opacity)));
        p.drawText(rect.translated(0, 1), flags, t);
        p.setPen(QColor(255, 255, 255, qRound(255 * opacity)));
        p.drawText(rect, flags, t);
    };
    drawText(texts.tagline, brandTagFont(), tagline, 0.8, Qt::AlignLeft | Qt::AlignVCenter);
    // Font, width and word wrap must match the measurement in textRects(), or the lines break
    // elsewhere and outgrow their rectangle.
    drawText(texts.headline, brandHeadFont(), brandHeadline(), 1.0, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
    drawText(texts.credit, brandCreditFont(), credit, 0.62, Qt::AlignLeft | Qt::AlignVCenter);
}

// ---------------------------------------------------------------------------

namespace {

// Keeps the column at most 340 wide, centred, and at least as tall as the view.
class CenteredColumn : public QWidget
{
public:
    CenteredColumn(QWidget *content, QScrollArea *area) : m_content(content), m_area(area)
    {
        content->setParent(this);
    }
    void relayout()
    {
        const int viewportW = m_area->viewport()->width();
        const int viewportH = m_area->viewport()->height();
        // Leaves 36 at either side until the cap applies: a viewport of 300 gives 228, one of 600
        // gives 340, and one narrower than 72 gives 0 instead of a negative width.
        const int w = std::min(340, std::max(0, viewportW - 72));
        const int contentH = m_content->hasHeightForWidth() ? m_content->heightForWidth(w)
                                                             : m_content->sizeHint().height();
        // The 64 is 32 above and below. In a viewport 600 high, content of 400 sits at y = 100;
        // content of 800 makes the column 864 high, starts at y = 32 and scrolls.
        const int totalH = std::max(viewportH, contentH + 64);
        setFixedSize(viewportW, totalH);
        m_content->setGeometry((viewportW - w) / 2, (totalH - contentH) / 2, w, contentH);
    }
protected:
    bool event(QEvent *e) override
    {
        // The column has no QLayout of its own, so when the content's size hint changes, as when a
        // notice line appears, this event is what makes the column measure it again.
        if (e->type() == QEvent::LayoutRequest)
            relayout();
        return QWidget::event(e);
    }
private:
    QWidget *m_content;
    QScrollArea *m_area;
};

class ColumnScrollArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    // Stays null until the constructor of AuthContentScroll sets it; resizeEvent() checks it
    // because a resize may come earlier.
    CenteredColumn *column = nullptr;
protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QScrollArea::resizeEvent(e);
        if (column)
            column->relayout();
    }
};

} // namespace

AuthContentScroll::AuthContentScroll(QWidget *content, QWidget *parent)
    : QWidget(parent), m_content(content)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new AuthBrandPanel(LoginArt::current(), this));
    auto *area = new ColumnScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::clearScrollBackground(area);
    // A click on the column's buttons or on its empty space leaves the
    // keyboard in the field being typed into (a scroll area takes focus on
    // a click by default).
    area->setFocusPolicy(Qt::NoFocus);
    auto *column = new CenteredColumn(content, area);
    column->setAutoFillBackground(false);
    area->column = column;
    area->setWidget(column);
    // The column fixes its own size in relayout(), so the scroll area must not stretch it to the
    // viewport.
    area->setWidgetResizable(false);
    column->setAutoFillBackground(false); // setWidget() turned it on
    row->addWidget(area, 1);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void AuthContentScroll::paintEvent(QPaintEvent *)
{
    // The column does not fill its background, which lets this card colour show behind the form.
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

} // namespace auth

#include "moc_AuthContentScroll.cpp"
