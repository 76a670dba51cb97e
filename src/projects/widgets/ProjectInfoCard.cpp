/*
 * Shows one project's cover, name, tags, details and progress on a card of fixed width, with an
 * edit button if editing is allowed. Project signals and changed shot rows lead to refresh(),
 * which loads the cover, sets the height from sizeHint(), places the child widgets and asks for a
 * repaint. sizeHint() and paintEvent() go through the same blocks with the same fonts and gaps, so
 * a change to one must be made in the other or the contents no longer fit the card.
 */
#include "projects/widgets/ProjectInfoCard.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/ReferenceImageLoading.h"
#include "media/widgets/ImageViews.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "store/Store.h"
#include "projects/ProjectFigures.h"
#include "projects/widgets/ProjectCard.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

using namespace ui;
using foundation::L;
using foundation::Lf;
using model::Project;

namespace projects {

namespace {

// Outer margin, gap between blocks and gap between detail rows. Measuring and painting both use
// them.
constexpr int kPad = 16;
constexpr int kGap = 12;
constexpr int kRowGap = 9;

// "编辑项目" with its symbol on the surface.
class EditButton : public QAbstractButton
{
public:
    // The class needs no Q_OBJECT, since it adds no signals and its user connects to the clicked
    // signal of QAbstractButton.
    explicit EditButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("editProject"));
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override
    {
        return QSize(ProjectInfoCard::cardWidth - 2 * kPad, int(QFontMetricsF(Theme::font(14, QFont::Medium)).height() + 18));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Paint::card(&p, QRectF(rect()), 10, Theme::surface(), Theme::border(), 1);
        const QFont font = Theme::font(14, QFont::Medium);
        const QString title = L("编辑项目");
        // Symbol of 13, gap of 6 and the text are centred as one group, so the text starts 19
        // after the symbol's left edge.
        const qreal w = 13 + 6 + QFontMetricsF(font).horizontalAdvance(title);
        const qreal x = (width() - w) / 2;
        Symbols::paint(&p, QRectF(x, 0, 13, height()), QStringLiteral("square.and.pencil"), 13, Theme::ink());
        p.setFont(font);
        p.setPen(Theme::ink());
        p.drawText(QRectF(x + 19, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    }
};

// Measuring and drawing both take their fonts from these functions, which keeps the computed
// height true to what is painted.
QFont nameFont() { return Theme::font(16, QFont::DemiBold, -0.4); }
QFont tagFont() { return Theme::font(11, QFont::Medium); }
QFont labelFont() { return Theme::font(12); }
QFont valueFont() { return Theme::font(13, QFont::Medium); }

// The name laid out in at most two lines, the second cut off at its end.
QStringList nameLines(const QString &text, qreal width)
{
    // Breaks pasted into the name read as spaces: the two lines wrap freely.
    const QString name = foundation::text::oneLine(text);
    const QFont font = nameFont();
    QTextLayout layout(name, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before textLength() is read, as it decides where the line breaks.
        line.setLineWidth(width);
        lines << name.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (lines.size() == 2) {
        const qsizetype used = lines.first().size();
        // The layout's own second line ends at a word break and would hide that more follows. It
        // is replaced by the whole rest of the name, elided: with "one two " on the first line of
        // "one two three four", the rest is "three four".
        lines[1] = QFontMetricsF(font).elidedText(name.mid(used), Qt::ElideRight, width);
    }
    return lines;
}

} // namespace

ProjectInfoCard::ProjectInfoCard(Project *project, bool canEdit, std::function<void()> onEdit, QWidget *parent)
    : QWidget(parent), m_project(project)
{
    setObjectName(QStringLiteral("projectInfoCard"));
    m_cover = new media::RefImageView(this);
    m_cover->setContentMode(media::ContentMode::Fill);
    m_cover->setMaxPixel(320);
    m_cover->setLayerGIF(false);
    m_cover->setPlaceholder(new CoverPlaceholder(24));
    // Without the right to edit m_edit stays unset, so the layout code tests it before use.
    if (canEdit) {
        m_edit = new EditButton(this);
        connect(m_edit, &QAbstractButton::clicked, this, [onEdit] {
            if (onEdit)
                onEdit();
        });
    }
    if (project) {
        for (auto sig : {&Project::nameChanged, &Project::typeChanged, &Project::orientationRawValueChanged,
                         &Project::clientChanged, &Project::shootingDateChanged, &Project::shotsChanged})
            connect(project, sig, this, &ProjectInfoCard::refresh);
        if (store::Store *s = project->store())
            connect(s, &store::Store::rowChanged, this, [this](store::PersistentModel *o, int) {
                // The store reports rows of other types too. This test must come before the cast
                // below, which is valid only for a Shot.
                if (&o->entity() != &model::Shot::staticEntity())
                    return;
                // A shot's pictures or order may change the cover (also when
                // they come from another member), its status the progress.
                if (static_cast<model::Shot *>(o)->project() == m_project)
                    refresh();
            });
    }
    setFixedWidth(cardWidth);
    refresh();
}

qreal ProjectInfoCard::coverHeight() const
{
    // The cover takes the project's own format, so its height varies: an aspect ratio of 0.5625
    // makes it 16/9 times as high as it is wide. Without a project it is 16:9.
    return m_project ? cardWidth / m_project->orientation().aspectRatio() : cardWidth * 9.0 / 16.0;
}

int ProjectInfoCard::progressPercent() const
{
    // The member hides the free function of the same name, so the namespace must be spelled out.
    return m_project ? projects::progressPercent(m_project->shotProgress()) : 0;
}

QString ProjectInfoCard::dateText() const
{
    return shootingDateText(m_project ? m_project->shootingDate() : std::nullopt);
}

QString ProjectInfoCard::clientText() const
{
    // A missing client reads as a dash. Line breaks are flattened because the row has room for a
    // single line.
    return !m_project || m_project->client().isEmpty() ? QStringLiteral("—")
                                                       : foundation::text::oneLine(m_project->client());
}

QString ProjectInfoCard::shotCountText() const
{
    return Lf("%lld 个", qint64(m_project ? m_project->shots().size() : 0));
}

qreal ProjectInfoCard::nameHeight() const
{
    const QStringList lines = nameLines(m_project ? m_project->name() : QString(), cardWidth - 2 * kPad);
    // At least one line is counted, so the blocks below keep their distance from the cover.
    return qMax<qsizetype>(1, lines.size()) * QFontMetricsF(nameFont()).lineSpacing();
}

qreal ProjectInfoCard::detailsTop() const
{
    // Rounded just like the cover's geometry, so the text starts exactly kPad below the picture's
    // edge.
    return std::round(coverHeight()) + kPad;
}

QSize ProjectInfoCard::sizeHint() const
{
    const qreal tagH = QFontMetricsF(tagFont()).height() + 6;
    const qreal rowH = QFontMetricsF(valueFont()).height();
    const qreal progressH = QFontMetricsF(labelFont()).height() + 6 + 4;
    // Three detail rows have two gaps between them, and the progress block is its label, a gap of
    // 6 and a bar of 4.
    qreal h = detailsTop() + nameHeight() + kGap + tagH + kGap + 3 * rowH + 2 * kRowGap + kGap + progressH;
    if (m_edit)
        h += kGap + 2 + m_edit->sizeHint().height();
    // Rounded up, so fractional font heights cannot cut into the bottom margin.
    return QSize(cardWidth, int(std::ceil(h + kPad)));
}

void ProjectInfoCard::refresh()
{
    if (m_project)
        m_cover->setPath(media::coverImagePath(*m_project));
    // The height comes first, because the button is placed from the bottom edge. The children are
    // placed here as well as in resizeEvent(), since no resize follows when the height stays the
    // same.
    setFixedHeight(sizeHint().height());
    m_cover->setGeometry(0, 0, cardWidth, int(std::round(coverHeight())));
    if (m_edit)
        m_edit->setGeometry(kPad, height() - kPad - m_edit->sizeHint().height(), cardWidth - 2 * kPad,
                            m_edit->sizeHint().height());
    updateGeometry();
    update();
}

void ProjectInfoCard::resizeEvent(QResizeEvent *)
{
    m_cover->setGeometry(0, 0, cardWidth, int(std::round(coverHeight())));
    if (m_edit)
        m_edit->setGeometry(kPad, height() - kPad - m_edit->sizeHint().height(), cardWidth - 2 * kPad,
                            m_edit->sizeHint().height());
}

void ProjectInfoCard::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Translated texts may need fonts of another height, so the card is measured again and not
    // just repainted.
    if (e->type() == QEvent::LanguageChange)
        refresh();
}

void ProjectInfoCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::card());
    // Without a project only the background is painted.
    if (!m_project)
        return;
    const qreal left = kPad, width_ = cardWidth - 2 * kPad;
    qreal y = detailsTop();
    // Name, at most two lines.
    p.setFont(nameFont());
    p.setPen(Theme::ink());
    const QFontMetricsF nm(nameFont());
    for (const QString &line : nameLines(m_project->name(), width_)) {
        p.drawText(QPointF(left, y + nm.ascent()), line);
        y += nm.lineSpacing();
    }
    if (m_project->name().isEmpty())
        y += nm.lineSpacing();
    y += kGap;
    // Tags: kind and format.
    const QFontMetricsF tm(tagFont());
    p.setFont(tagFont());
    qreal x = left;
    for (const QString &tag : {m_project->type().label(), m_project->orientation().ratioLabel()}) {
        // Each tag has 8 at both sides of its text and 3 above and below. The next one starts 6
        // after its right edge.
        const QRectF r(x, y, tm.horizontalAdvance(tag) + 16, tm.height() + 6);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::surface());
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::border(), 1));
        // Half the pen's width further in than the fill, so the border stays inside the tag.
        const QRectF in = r.adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(in, in.height() / 2, in.height() / 2);
        p.setPen(Theme::secondary());
        p.drawText(r, Qt::AlignCenter, tag);
        x = r.right() + 6;
    }
    y += tm.height() + 6 + kGap;
    // Client, date, shots.
    const QFontMetricsF vm(valueFont()), lm(labelFont());
    const qreal rowH = vm.height();
    const QList<std::pair<QString, QString>> rows{
        {L("客户"), clientText()}, {L("拍摄日期"), dateText()}, {L("镜头数"), shotCountText()}};
    for (const auto &[label, value] : rows) {
        p.setFont(labelFont());
        p.setPen(Theme::muted());
        const qreal labelW = lm.horizontalAdvance(label);
        p.drawText(QRectF(left, y, labelW + 1, rowH), Qt::AlignLeft | Qt::AlignVCenter, label);
        p.setFont(valueFont());
        p.setPen(Theme::ink());
        // The label keeps its full width. The value is elided to leave at least 12 between the
        // two.
        const qreal room = width_ - labelW - 12;
        p.drawText(QRectF(left, y, width_, rowH), Qt::AlignRight | Qt::AlignVCenter,
                   vm.elidedText(value, Qt::ElideRight, room));
        y += rowH + kRowGap;
    }
    // The loop has added kRowGap after the last row too. Adding 12 - 9 = 3 turns that into the
    // kGap that sizeHint() counts.
    y += kGap - kRowGap;
    // Progress.
    const int percent = progressPercent();
    const bool complete = isCompletePercent(percent);
    const qreal labelH = lm.height();
    p.setFont(labelFont());
    p.setPen(Theme::muted());
    p.drawText(QRectF(left, y, width_, labelH), Qt::AlignLeft | Qt::AlignVCenter, L("拍摄进度"));
    p.setFont(Theme::font(12, QFont::Medium));
    p.setPen(complete ? Theme::success() : Theme::secondary());
    p.drawText(QRectF(left, y, width_, labelH), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(percent) + QLatin1Char('%'));
    y += labelH + 6;
    const QRectF track(left, y, width_, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::fillStrong());
    p.drawRoundedRect(track, 2, 2);
    // A percentage outside 0 to 100 cannot draw the bar beyond its track, and at zero the fill is
    // left out.
    const qreal fraction = qBound(0.0, percent / 100.0, 1.0);
    if (fraction > 0) {
        p.setBrush(complete ? Theme::success() : Theme::accent());
        p.drawRoundedRect(QRectF(left, y, width_ * fraction, 4), 2, 2);
    }
}

} // namespace projects

#include "moc_ProjectInfoCard.cpp"
