/*
 * Turns a shot into a PNG card and saves it where the user chooses. The shot is first copied into
 * a snapshot, so that layout and drawing need no model objects and can run in a detached task.
 * Measuring and drawing share one layout pass, which keeps the image height equal to what is
 * drawn. The exporter then runs in order: load the cover, render, ask for a path, write the file.
 * It checks after every wait that it still exists, and lets one save dialog be open at a time.
 */
#include "shots/board/ShotCardExport.h"

#include "shots/board/CardTexts.h"
#include "shots/board/Logging.h"
#include "shots/board/MenuRow.h"

#include "foundation/Detached.h"
#include "foundation/FileWrite.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/ReferenceImageLoading.h"
#include "model/Project.h"
#include "model/Shot.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>

#include <cmath>

using foundation::L;
using foundation::Lf;

namespace shots::board {

namespace {

// Sizes are points; the image is drawn at 96 dpi, so a point is a pixel
// before the scale.
QFont cardFont(double size, QFont::Weight weight)
{
    QFont f;
    f.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("Noto Sans CJK TC")});
    // Converts a size in pixels to the points Qt expects: 17 becomes 12.75, which is 17 pixels
    // again at 96 dpi.
    f.setPointSizeF(size * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}

QFont titleFont() { return cardFont(17, QFont::DemiBold); }
QFont statusFont() { return cardFont(12, QFont::Medium); }
QFont metaFont() { return cardFont(12.5, QFont::Medium); }
QFont labelFont() { return cardFont(10.5, QFont::Medium); }
QFont valueFont() { return cardFont(13, QFont::Medium); }
QFont footerFont() { return cardFont(11, QFont::Medium); }
QFont placeholderFont() { return cardFont(13, QFont::Medium); }

constexpr double pad = 18;
constexpr double column = ShotCardGeometry::width - 2 * pad;
constexpr double gap = 9;

// A wrapped paragraph laid out at a width (a 96-dpi image as device).
struct Paragraph
{
    std::unique_ptr<QTextLayout> layout;
    double height = 0;
};

QImage &measureDevice()
{
    // One image per thread, because cards are laid out in detached tasks as well and threads must
    // not share a paint device.
    thread_local QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
    return img;
}

Paragraph layoutText(const QString &text, const QFont &font, double width)
{
    Paragraph p;
    // QTextLayout does not break at a plain newline, so line breaks in the text have to be
    // converted before layout.
    p.layout = std::make_unique<QTextLayout>(foundation::text::withLineSeparators(text), font, &measureDevice());
    QTextOption opt;
    // Breaks inside a word when it is wider than the column, so long unbroken text does not run
    // off the card.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    p.layout->setTextOption(opt);
    p.layout->beginLayout();
    double y = 0;
    const double lineHeight = QFontMetricsF(font, &measureDevice()).height();
    for (;;) {
        QTextLine line = p.layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        // A line advances by at least the font's own height, and by more when a fallback font
        // makes it taller. With a font height of 20, lines of 18 and 24 end at 20 and 44.
        y += std::max(line.height(), lineHeight);
    }
    p.layout->endLayout();
    p.height = y;
    return p;
}

constexpr double titleSpacing = 8;     // between the title and the status group
constexpr double statusDot = 7;
constexpr double statusDotSpacing = 5;

// The dot, its spacing and the status label.
double statusGroupWidth(const ShotCardSnapshot &card)
{
    return statusDot + statusDotSpacing + QFontMetricsF(statusFont(), &measureDevice()).horizontalAdvance(card.statusLabel);
}

// The result of one layout pass: paragraphs ready to draw, and the heights that place them. An
// empty meta line leaves meta without a layout, so drawing must test for that text again.
struct Laid
{
    Paragraph title;
    Paragraph meta;
    std::vector<std::pair<Paragraph, Paragraph>> sections;
    Paragraph footer;
    double titleHeight = 0;
    double textHeight = 0;
};

Laid layOut(const ShotCardSnapshot &card)
{
    Laid l;
    // The title wraps beside the status group (a long shot number takes
    // more lines rather than running under the status or off the card).
    const QFontMetricsF title(titleFont(), &measureDevice());
    // The title gets what the status group and the spacing leave, but at least 24, so a very long
    // status label cannot make the width negative.
    l.title = layoutText(card.title, titleFont(), std::max(column - statusGroupWidth(card) - titleSpacing, 24.0));
    // At least one line high, even if the laid out title is shorter.
    l.titleHeight = std::max(title.height(), l.title.height);
    // From here h adds up the same steps that renderShotCard later adds to y. A spacing changed in
    // one place must change in the other, or the card gets cut off or ends in blank space.
    double h = pad + l.titleHeight;
    if (!card.metaLine.isEmpty()) {
        l.meta = layoutText(card.metaLine, metaFont(), column);
        h += gap + l.meta.height;
    }
    for (const auto &s : card.sections) {
        Paragraph label = layoutText(s.first, labelFont(), column);
        Paragraph value = layoutText(s.second, valueFont(), column);
        h += gap + label.height + 2 + value.height;
        l.sections.emplace_back(std::move(label), std::move(value));
    }
    h += gap + 3 + 1; // the divider with its extra room above
    l.footer = layoutText(card.footer, footerFont(), column);
    h += gap + l.footer.height + pad;
    l.textHeight = h;
    return l;
}

double pictureHeightFor(double ratio)
{
    // The floor of 0.2 limits the picture to five times the card's width and avoids dividing by
    // zero. A ratio of 2 gives half the width.
    return ShotCardGeometry::width / std::max(ratio, 0.2);
}

} // namespace

ShotCardSnapshot ShotCardSnapshot::capture(const model::Shot &shot, const model::Project *project)
{
    // Everything but the cover image is read here; only its path is taken, and the exporter fills
    // in the picture once it has loaded.
    ShotCardSnapshot c;
    c.ratio = frameRatio(project);
    c.title = Lf("镜头 %@", shot.shotNumber());
    c.statusLabel = shot.status().label();
    c.statusColor = statusDotColor(shot.status());
    c.metaLine = shots::board::metaLine(shot);
    // This section is always present, with a dash for empty content, whereas the optional ones
    // below are left out when empty.
    c.sections.append({L("画面"), shot.content().isEmpty() ? QStringLiteral("—") : shot.content()});
    auto optional = [&c](const char *label, const std::optional<QString> &v) {
        if (v && !v->isEmpty())
            c.sections.append({L(label), *v});
    };
    optional("台词", shot.dialogue());
    optional("拍摄备注 / 机位", shot.note());
    optional("实拍记录", shot.takeNote());
    // Custom fields are added as the shot lists them, with no test for empty text here.
    for (const auto &e : shot.customFieldEntries())
        c.sections.append({e.name, e.text});
    if (!shot.tags().isEmpty())
        c.sections.append({L("标签"), shot.tags().join(QStringLiteral("、"))});
    c.footer = Lf("%@ · Velotide", project ? project->name() : QString());
    c.noCoverText = L("无参考图");
    c.coverPath = shot.coverImagePath();
    return c;
}

ShotCardGeometry measureShotCard(const ShotCardSnapshot &card)
{
    ShotCardGeometry g;
    g.pictureHeight = pictureHeightFor(card.ratio);
    g.textHeight = layOut(card).textHeight;
    return g;
}

QImage renderShotCard(const ShotCardSnapshot &card, double scale)
{
    const Laid l = layOut(card);
    const double pictureHeight = pictureHeightFor(card.ratio);
    const double height = pictureHeight + l.textHeight;
    // The height rounds up so the last partial pixel row is kept. The small subtraction absorbs
    // floating point noise: 300.0000001 gives 300 rows, while 300.2 gives 301.
    const QSize px(int(std::lround(ShotCardGeometry::width * scale)), int(std::ceil(height * scale - 1e-6)));
    // Qt's raster painting does not work reliably beyond 32767 pixels. At a scale of 3 this allows
    // a card about 10922 points high; a taller one yields a null image, which the exporter reports
    // as a failed render.
    if (px.isEmpty() || px.height() > 32767)
        return {};
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(cardColors::cardBackground());
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // After this, coordinates are in card points and the scale applies to text, picture and lines
    // alike.
    p.scale(scale, scale);

    // Picture area.
    const QRectF pic(0, 0, ShotCardGeometry::width, pictureHeight);
    p.fillRect(pic, cardColors::thumbBackground());
    if (!card.cover.isNull()) {
        p.save();
        // The cover is drawn larger than its area when the proportions differ, so the clip keeps
        // it out of the text below. The restore lifts it again.
        p.setClipRect(pic);
        const QSizeF is = card.cover.size();
        // The larger factor makes the cover fill the area, cropped evenly around its centre. For
        // an area of 300 by 150 and a cover of 400 by 400 the factor is 0.75, so it is drawn 300
        // by 300 with 75 cut off at top and bottom.
        const double s = std::max(pic.width() / is.width(), pic.height() / is.height());
        const QSizeF drawn(is.width() * s, is.height() * s);
        p.drawImage(QRectF(pic.center().x() - drawn.width() / 2, pic.center().y() - drawn.height() / 2,
                           drawn.width(), drawn.height()),
                    card.cover);
        p.restore();
    } else {
        p.setFont(placeholderFont());
        p.setPen(cardColors::muted());
        p.drawText(pic, Qt::AlignCenter, card.noCoverText);
    }

    // Text column.
    double y = pictureHeight + pad;
    const QFontMetricsF tm(titleFont(), &measureDevice());
    // Uses the first line's real ascent, which a fallback font can change, and the title font's
    // ascent if there is no line.
    const double baseline =
        y + (l.title.layout->lineCount() > 0 ? l.title.layout->lineAt(0).ascent() : tm.ascent());
    p.setPen(cardColors::ink());
    l.title.layout->draw(&p, QPointF(pad, y));
    {
        const QFontMetricsF sm(statusFont(), &measureDevice());
        const double labelWidth = sm.horizontalAdvance(card.statusLabel);
        const double right = pad + column;
        // The label ends at the column's right edge and the dot goes to its left. layOut reserved
        // this same width, so the title wraps before reaching it.
        const double labelX = right - labelWidth;
        // The status group sits on the title's first baseline.
        p.setFont(statusFont());
        QColor c = cardColors::ink();
        c.setAlphaF(0.8);
        p.setPen(c);
        p.drawText(QPointF(labelX, baseline), card.statusLabel);
        // Middle of the label's line: up from the baseline to its top, then down half its height.
        // With baseline 30, ascent 12 and height 16 the centre is 26, and the dot spans 22.5 to
        // 29.5.
        const double centreY = baseline - sm.ascent() + sm.height() / 2;
        p.setPen(Qt::NoPen);
        p.setBrush(card.statusColor);
        p.drawEllipse(QRectF(labelX - statusDotSpacing - statusDot, centreY - statusDot / 2, statusDot, statusDot));
    }
    y += l.titleHeight;
    p.setBrush(Qt::NoBrush);
    // Must be the same test as in layOut: without it an empty meta line would dereference a null
    // layout.
    if (!card.metaLine.isEmpty()) {
        y += gap;
        p.setPen(cardColors::muted());
        l.meta.layout->draw(&p, QPointF(pad, y));
        y += l.meta.height;
    }
    for (const auto &s : l.sections) {
        y += gap;
        p.setPen(cardColors::muted());
        s.first.layout->draw(&p, QPointF(pad, y));
        y += s.first.height + 2;
        p.setPen(cardColors::ink());
        s.second.layout->draw(&p, QPointF(pad, y));
        y += s.second.height;
    }
    // The same 3 extra points and 1 point line that layOut counted for the divider.
    y += gap + 3;
    p.fillRect(QRectF(pad, y, column, 1), cardColors::hair());
    y += 1 + gap;
    p.setPen(cardColors::muted());
    l.footer.layout->draw(&p, QPointF(pad, y));
    // Painting ends before the image is handed out, so the painter is no longer active on it.
    p.end();
    return image;
}

QString shotCardFileName(const model::Shot &shot, const model::Project *project)
{
    const QString prefix = project ? project->name() : L("镜头");
    // The whole name is cleaned after it is put together, since both the project name and the shot
    // number go into it.
    return foundation::text::safeFileName(Lf("%@-镜头%@.png", prefix, shot.shotNumber()));
}

ShotCardExporter &ShotCardExporter::instance()
{
    // Created on first use and never deleted, so no destructor runs at program exit.
    static ShotCardExporter *exporter = new ShotCardExporter();
    return *exporter;
}

ShotCardExporter::ShotCardExporter(QObject *parent) : QObject(parent) {}

void ShotCardExporter::start(model::Shot *shot, model::Project *project)
{
    // The lambda captures nothing and takes its values as parameters: a coroutine copies
    // parameters into its frame, while captures would vanish with this temporary lambda at the
    // first suspension.
    [](ShotCardExporter *self, QPointer<model::Shot> s, QPointer<model::Project> p) -> QCoro::Task<> {
        co_await self->exportShotCard(s.data(), p.data());
    }(this, shot, project);
}

QCoro::Task<ShotCardExporter::Outcome> ShotCardExporter::exportShotCard(model::Shot *shot, model::Project *project)
{
    if (!shot)
        co_return Outcome::RenderFailed;
    // An early refusal that saves loading and rendering while a save dialog is already open.
    if (m_dialogOpen)
        co_return Outcome::Busy;
    // The exporter may be destroyed during a wait, so self is tested after each co_await before
    // members are touched.
    QPointer<ShotCardExporter> self(this);
    // Taken before the first wait. The shot and project pointers are not used after this part, so
    // the card shows the shot as it was when the export began, even if it is deleted meanwhile.
    ShotCardSnapshot card = ShotCardSnapshot::capture(*shot, project);
    const QString suggested = shotCardFileName(*shot, project);

    std::optional<QImage> cover = co_await media::loadReferenceImage(card.coverPath);
    if (!self)
        co_return Outcome::Cancelled;
    // A cover that did not load does not stop the export: the image stays null and the card shows
    // the text for a missing picture.
    if (cover)
        card.cover = *cover;
    // Captures its own copy of the card, cover included, so the detached task shares no coroutine
    // locals. An empty byte array stands for failure in both drawing and encoding.
    auto render = [card]() -> QByteArray {
        const QImage image = renderShotCard(card, 3.0);
        if (image.isNull())
            return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return {};
        return png;
    };
    const QByteArray png = co_await foundation::runDetached(std::move(render),
                                                            foundation::TaskPriority::UserInitiated);
    if (!self)
        co_return Outcome::Cancelled;
    if (png.isEmpty()) {
        fail([] { return L("镜头卡片没能生成，请重试。"); });
        co_return Outcome::RenderFailed;
    }
    // Ends without a failure signal; only the outcome tells the caller that no chooser is set.
    if (!m_chooser)
        co_return Outcome::NoChooser;
    // Tested again because another export can have opened its dialog while this one was loading or
    // rendering.
    if (m_dialogOpen)
        co_return Outcome::Busy;
    m_dialogOpen = true;
    Q_EMIT dialogOpenChanged(true);
    // A local copy keeps the callable alive through the wait, even if m_chooser is replaced while
    // the dialog is open.
    Chooser chooser = m_chooser;
    std::optional<QString> path = co_await chooser(suggested);
    if (!self)
        co_return Outcome::Cancelled;
    // Cleared before the path is looked at, so cancelling the dialog also lets the next export in.
    m_dialogOpen = false;
    Q_EMIT dialogOpenChanged(false);
    if (!path || path->isEmpty())
        co_return Outcome::Cancelled;
    const QString target = *path;
    auto write = [target, png]() { return foundation::writeFileAtomically(target, png); };
    const foundation::FileWriteError error =
        co_await foundation::runDetached(std::move(write), foundation::TaskPriority::UserInitiated);
    if (!self)
        co_return Outcome::Cancelled;
    if (error.failed()) {
        foundation::logFailure(lcBoard(), "ShotCardExport.write", error.message());
        // The wording is passed as a function, so the text is looked up when it is called and not
        // fixed at the moment of failure.
        fail([error] { return Lf("镜头卡片没有保存：%@", error.message()); });
        co_return Outcome::WriteFailed;
    }
    Q_EMIT saved(target);
    co_return Outcome::Saved;
}

void ShotCardExporter::fail(std::function<QString()> wording)
{
    // Stored before the signal goes out, so listeners that ask the exporter for its failure find
    // this one.
    m_failureWording = std::move(wording);
    Q_EMIT failed(failureMessage());
}

} // namespace shots::board

#include "moc_ShotCardExport.cpp"
