/*
 * Collects tags to add to or remove from a set of shots, and draws the wrapping chips offered for
 * removal. Each change, be it an edit in the tag field, a click on a chip or a switch of mode,
 * first alters the panel's own lists or mode and then runs sync(), which brings pages, chips and
 * button in line with them. The chips decide nothing: a click leaves as a signal, the panel
 * toggles the tag and hands the new selection back through setTags(). The collected list leaves
 * only through the callback in apply().
 */
#include "shots/columns/widgets/BatchTagsPanel.h"

#include "cloudsync/TagText.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "ui/controls/SettingsControls.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "shots/editing/widgets/TagField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace ui;
using namespace foundation;

namespace shots::columns {

namespace {

QFont chipFont() { return Theme::font(12, QFont::Medium); }
constexpr qreal kChipHeight = 24;

// Wraps `content` in a frameless scroll area that lets the panel's own fill show through. The
// scroll area takes ownership of `content`, so callers may create it without a parent.
QScrollArea *scrollOf(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    scroll->setWidget(content);
    // Has to follow setWidget(), which turns the content's background fill on.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

// ---- chips ------------------------------------------------------------------------------

TagChipFlow::TagChipFlow(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Width of one chip, rounded up so that the text is not elided for a fraction of a point: a text
// of 30.4 pt gives 9 + 30.4 + 9 = 48.4, so 49. A symbol adds its box and a 4 pt gap.
qreal TagChipFlow::chipWidth(const QString &tag) const
{
    qreal w = 9 + QFontMetricsF(chipFont()).horizontalAdvance(tag) + 9;
    if (!m_symbol.isEmpty())
        w += 4 + Symbols::boxSide(9);
    return std::ceil(w);
}

// Computes the chip rectangles without storing them, so heightForWidth() can try widths the widget
// does not have. In 288 pt, three chips of 100 pt start at 0, 106 and 212; the third would end at
// 312, so it moves to x 0, y 30.
QList<QRectF> TagChipFlow::place(qreal width) const
{
    QList<QRectF> rects;
    qreal x = 0, y = 0;
    for (const QString &tag : m_tags) {
        // A tag wider than the line is cut to the line's width, and paintEvent() elides its text.
        // The lower bound of 1 keeps the width positive before the widget has a size.
        const qreal w = std::min(chipWidth(tag), std::max<qreal>(width, 1));
        // The test for x > 0 keeps a chip that starts a line where it is, so an overlong chip
        // leaves no blank line above it.
        if (x > 0 && x + w > width) {
            x = 0;
            y += kChipHeight + 6;
        }
        rects << QRectF(x, y, w, kChipHeight);
        x += w + 6;
    }
    return rects;
}

void TagChipFlow::setTags(const QStringList &tags, const QStringList &selected, const QString &symbol)
{
    m_tags = tags;
    m_selected = selected;
    m_symbol = symbol;
    // The rectangles must match the new tags by index before the next paint or click.
    // updateGeometry() then makes the layout ask for the height again, as the number of lines may
    // differ.
    m_rects = place(width());
    updateGeometry();
    update();
}

// The last chip is on the lowest line, so its bottom is the whole height: two lines give 30 + 24 =
// 54. No tags give 0.
int TagChipFlow::heightForWidth(int width) const
{
    const QList<QRectF> rects = place(width);
    return rects.isEmpty() ? 0 : int(std::ceil(rects.last().bottom()));
}

// Before the first layout the width may be 0; 288 is then the panel's 320 less its two margins of
// 16.
QSize TagChipFlow::sizeHint() const { return QSize(width() > 0 ? width() : 288, heightForWidth(width() > 0 ? width() : 288)); }

QRectF TagChipFlow::chipRect(int index) const { return index >= 0 && index < m_rects.size() ? m_rects.at(index) : QRectF(); }

bool TagChipFlow::isSelected(int index) const
{
    // Exact, case-sensitive comparison.
    return index >= 0 && index < m_tags.size() && m_selected.contains(m_tags.at(index));
}

void TagChipFlow::resizeEvent(QResizeEvent *)
{
    m_rects = place(width());
}

void TagChipFlow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < m_tags.size() && i < m_rects.size(); ++i) {
        const QRectF r = m_rects.at(i);
        const bool selected = isSelected(i);
        if (selected)
            Paint::card(&p, r, 6, Theme::accent(), Qt::transparent, 0);
        else
            Paint::card(&p, r, 6, Theme::surface(), Theme::border(), 1);
        const QColor text = selected ? Theme::onAccent() : Theme::ink();
        QRectF textRect = r.adjusted(9, 0, -9, 0);
        // The symbol takes its place from the right end first; what is left, less the 4 pt gap, is
        // the room in which the text is elided.
        if (!m_symbol.isEmpty()) {
            const qreal g = Symbols::boxSide(9);
            paintSymbol(&p, QRectF(textRect.right() - g, r.center().y() - g / 2, g, g), m_symbol, 9,
                        selected ? Theme::onAccent() : Theme::muted());
            textRect.setRight(textRect.right() - g - 4);
        }
        p.setFont(chipFont());
        p.setPen(text);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetricsF(chipFont()).elidedText(m_tags.at(i), Qt::ElideRight, textRect.width()));
    }
}

// Acts on the release alone and ignores the gaps between chips. The loop ends right after the
// signal, because the connected slot may call setTags() and replace both lists.
void TagChipFlow::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < m_rects.size() && i < m_tags.size(); ++i) {
        if (m_rects.at(i).contains(e->position())) {
            Q_EMIT clicked(m_tags.at(i));
            return;
        }
    }
}

// ---- panel ------------------------------------------------------------------------------

BatchTagsPanel::BatchTagsPanel(const QList<model::Shot *> &shots, const QStringList &projectTags, Apply onApply,
                               QWidget *parent)
    : QWidget(parent), m_projectTags(projectTags), m_onApply(std::move(onApply))
{
    for (model::Shot *s : shots)
        m_shots << s;
    // Taken once: the chips on offer stay the same while the panel is open, whatever happens to
    // the shots' tags.
    m_candidates = cloudsync::tagsByUsage(shots);
    setFixedWidth(panelWidth);
    setAttribute(Qt::WA_TranslucentBackground);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_header = new QLabel(this);
    styleLabel(m_header, Theme::font(14, QFont::DemiBold), Palette::ink);
    column->addWidget(m_header);

    // The values 0 and 1 are cast straight to Mode and have to stay in the order of its
    // enumerators. The control reads the mode through the first function and reports a choice
    // through the second.
    m_segmented = new SettingsSegmented({{0, L("添加标签")}, {1, L("移除标签")}},
                                        {[this] { return QVariant(int(m_mode)); },
                                         [this](const QVariant &v) { setMode(Mode(v.toInt())); }},
                                        this);
    column->addWidget(m_segmented, 0, Qt::AlignLeft);

    m_modeArea = new QWidget(this);
    // The fixed height keeps the panel from changing size when the mode changes; a longer list of
    // chips scrolls inside it.
    m_modeArea->setFixedHeight(modeAreaHeight);
    auto *areaLayout = new QVBoxLayout(m_modeArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(m_modeArea);
    areaLayout->addWidget(m_pages);

    // Add: the tag field.
    auto *addPage = new QWidget(m_pages);
    auto *addLayout = new QVBoxLayout(addPage);
    addLayout->setContentsMargins(0, 0, 0, 0);
    shots::editing::TagField::Config config;
    config.placeholder = L("添加标签");
    config.compact = false;
    config.autoFocus = true;
    config.suggestOnFocus = false;
    config.finishAfterAdd = false;
    config.projectTags = m_projectTags;
    // The project is taken from the first shot; with no shots, or a shot without a project, the id
    // keeps its default.
    if (!shots.isEmpty() && shots.first()->project())
        config.projectId = shots.first()->project()->remoteId();
    m_tagField = new shots::editing::TagField(m_adding, config, nullptr, addPage);
    // The field reports its full list each time, so it replaces m_adding instead of being merged
    // into it.
    connect(m_tagField, &shots::editing::TagField::tagsChanged, this, [this](const QStringList &tags) {
        m_adding = tags;
        sync();
    });
    addLayout->addWidget(m_tagField, 0, Qt::AlignTop);
    addLayout->addStretch(1);
    m_pages->addWidget(addPage);

    // Remove: the tags of the checked shots.
    auto *removePage = new QWidget(m_pages);
    auto *removeLayout = new QVBoxLayout(removePage);
    removeLayout->setContentsMargins(0, 0, 0, 0);
    m_empty = new QLabel(removePage);
    styleLabel(m_empty, Theme::font(13), Palette::muted);
    m_empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    removeLayout->addWidget(m_empty, 0, Qt::AlignTop | Qt::AlignLeft);
    m_removalChips = new TagChipFlow;
    m_scroll = scrollOf(m_removalChips, removePage);
    // Thin bars that show while the list scrolls.
    OverlayScrollers::apply(m_scroll);
    removeLayout->addWidget(m_scroll, 1);
    connect(m_removalChips, &TagChipFlow::clicked, this, &BatchTagsPanel::toggleRemoval);
    m_pages->addWidget(removePage);
    column->addWidget(m_modeArea);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_button = new DialogPrimaryButton(L("添加"), this);
    connect(m_button, &QAbstractButton::clicked, this, &BatchTagsPanel::apply);
    buttons->addWidget(m_button);
    column->addLayout(buttons);

    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    // Comes last because it sets the header's text and, through sync(), touches the pages, chips
    // and button, which must all exist by then.
    retranslate();
}

// The button's text is missing here because it depends on the mode; sync() sets it.
void BatchTagsPanel::retranslate()
{
    m_header->setText(Ln("已选 %lld 个镜头", qint64(m_shots.size())));
    m_segmented->setOptions({{0, L("添加标签")}, {1, L("移除标签")}});
    m_tagField->setPlaceholder(L("添加标签"));
    m_empty->setText(L("所选镜头还没有标签。"));
    sync();
}

void BatchTagsPanel::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

// Both lists survive a switch, so going back to a mode finds its tags as they were left.
void BatchTagsPanel::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    sync();
}

void BatchTagsPanel::toggleRemoval(const QString &tag)
{
    if (m_removing.contains(tag))
        m_removing.removeAll(tag);
    else
        m_removing << tag;
    sync();
}

// Checks for an empty list itself, since it can be called without the button, which sync()
// disables in that case. The lists are not cleared afterwards.
void BatchTagsPanel::apply()
{
    if (!m_onApply)
        return;
    if (m_mode == Mode::Add) {
        if (!m_adding.isEmpty())
            m_onApply(m_adding, {});
    } else if (!m_removing.isEmpty()) {
        m_onApply({}, m_removing);
    }
}

// Derives all that is shown from the mode and the three lists, so it has to run after any change
// to them. It changes none of them and can be repeated freely.
void BatchTagsPanel::sync()
{
    m_pages->setCurrentIndex(m_mode == Mode::Add ? 0 : 1);
    // The control fetches the mode when it needs it, so a repaint is enough to show the new
    // choice.
    m_segmented->update();
    m_removalChips->setTags(m_candidates, m_removing);
    m_empty->setVisible(m_candidates.isEmpty());
    m_scroll->setVisible(!m_candidates.isEmpty());
    m_button->setText(m_mode == Mode::Add ? L("添加") : L("移除"));
    m_button->setEnabled(m_mode == Mode::Add ? !m_adding.isEmpty() : !m_removing.isEmpty());
    m_button->updateGeometry();
}

void BatchTagsPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

} // namespace shots::columns

#include "moc_BatchTagsPanel.cpp"
