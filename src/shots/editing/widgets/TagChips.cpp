#include "shots/editing/widgets/TagChips.h"

#include "foundation/Localization.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

using namespace ui;

namespace shots::editing {

// ---------------------------------------------------------------- FlowLayout

FlowLayout::FlowLayout(qreal spacing, qreal lineSpacing, QWidget *parent)
    : QLayout(parent)
    , m_spacing(spacing)
    , m_lineSpacing(lineSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

QSizeF FlowLayout::measure(const QList<QSizeF> &ideal, std::optional<qreal> proposedWidth, qreal spacing,
                           qreal lineSpacing)
{
    const qreal available = proposedWidth ? *proposedWidth : std::numeric_limits<qreal>::infinity();
    qreal x = 0, y = 0, lineHeight = 0, widest = 0;
    for (const QSizeF &s : ideal) {
        const qreal w = std::min(s.width(), available);
        if (x > 0 && x + w > available) {
            y += lineHeight + lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        widest = std::max(widest, x + w);
        x += w + spacing;
        lineHeight = std::max(lineHeight, s.height());
    }
    return QSizeF(proposedWidth ? *proposedWidth : widest, y + lineHeight);
}

QList<QRectF> FlowLayout::place(const QList<QSizeF> &ideal, const QRectF &bounds, qreal spacing, qreal lineSpacing)
{
    QList<QRectF> out;
    qreal x = bounds.left(), y = bounds.top(), lineHeight = 0;
    for (const QSizeF &s : ideal) {
        const qreal w = std::min(bounds.width(), s.width());
        if (x > bounds.left() && x + w > bounds.right()) {
            y += lineHeight + lineSpacing;
            x = bounds.left();
            lineHeight = 0;
        }
        out.append(QRectF(x, y, w, s.height()));
        x += w + spacing;
        lineHeight = std::max(lineHeight, s.height());
    }
    return out;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QSizeF> FlowLayout::idealSizes() const
{
    QList<QSizeF> out;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        out.append(QSizeF(item->sizeHint()));
    }
    return out;
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QSizeF s = measure(idealSizes(), std::nullopt, m_spacing, m_lineSpacing);
    return QSize(int(std::ceil(s.width())) + m.left() + m.right(), int(std::ceil(s.height())) + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const
{
    const QMargins m = contentsMargins();
    qreal w = 0, h = 0;
    for (const QSizeF &s : idealSizes()) {
        w = std::max(w, std::min<qreal>(s.width(), 40));
        h = std::max(h, s.height());
    }
    return QSize(int(std::ceil(w)) + m.left() + m.right(), int(std::ceil(h)) + m.top() + m.bottom());
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const QSizeF s = measure(idealSizes(), qreal(width - m.left() - m.right()), m_spacing, m_lineSpacing);
    return int(std::ceil(s.height())) + m.top() + m.bottom();
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRectF bounds = QRectF(rect).marginsRemoved(QMarginsF(contentsMargins()));
    QList<QLayoutItem *> visible;
    for (QLayoutItem *item : m_items) {
        if (!item->isEmpty())
            visible.append(item);
    }
    const QList<QRectF> frames = place(idealSizes(), bounds, m_spacing, m_lineSpacing);
    for (int i = 0; i < visible.size(); ++i)
        visible.at(i)->setGeometry(frames.at(i).toAlignedRect());
}

// ---------------------------------------------------------------- TagChip

namespace {

QFont chipFont() { return Theme::font(12, QFont::Medium); }

class RemoveButton : public QAbstractButton
{
public:
    explicit RemoveButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(14, 14);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }
    bool hovered() const { return m_hover; }

protected:
    void enterEvent(QEnterEvent *e) override
    {
        m_hover = true;
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent *e) override
    {
        m_hover = false;
        update();
        QAbstractButton::leaveEvent(e);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, 0, 14, 14);
        if (m_hover) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::fill());
            p.drawPath(Paint::roundedRect(r, 4));
        }
        paintSymbol(&p, r, QStringLiteral("xmark"), 7.5, m_hover ? Theme::ink() : Theme::muted());
    }

private:
    bool m_hover = false;
};

} // namespace

TagChip::TagChip(const QString &title, bool muted, std::function<void()> onRemove, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_muted(muted)
{
    if (onRemove) {
        auto *button = new RemoveButton(this);
        button->setToolTip(foundation::L("移除标签 ") + title);
        connect(button, &QAbstractButton::clicked, this, [onRemove] { onRemove(); });
        m_remove = button;
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QSize TagChip::sizeHint() const
{
    const qreal text = QFontMetricsF(chipFont()).horizontalAdvance(m_title);
    qreal w = leading + text + trailing();
    if (m_remove)
        w += 2 + 14;
    return QSize(int(std::ceil(w)), int(height));
}

void TagChip::resizeEvent(QResizeEvent *)
{
    if (m_remove)
        m_remove->move(int(width() - trailing() - 14), int((height - 14) / 2));
}

void TagChip::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange && m_remove)
        m_remove->setToolTip(foundation::L("移除标签 ") + m_title);
    QWidget::changeEvent(e);
}

void TagChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, width(), height);
    Paint::card(&p, r, 5, Theme::surface(), Theme::border(0.8), 1);
    p.setFont(chipFont());
    p.setPen(m_muted ? Theme::muted() : Theme::ink());
    qreal right = width() - trailing();
    if (m_remove)
        right -= 14 + 2;
    const QRectF textRect(leading, 0, std::max<qreal>(0, right - leading), height);
    const QString shown = QFontMetricsF(chipFont()).elidedText(m_title, Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
}

// ---------------------------------------------------------------- TagChips

TagChips::TagChips(QWidget *parent)
    : QWidget(parent)
    , m_flow(new FlowLayout(4, 4, this))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TagChips::setTags(const QStringList &tags, std::optional<int> max)
{
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const int shown = max ? std::clamp(*max, 0, int(tags.size())) : int(tags.size());
    for (int i = 0; i < shown; ++i)
        m_flow->addWidget(new TagChip(tags.at(i), false, {}, this));
    const int hidden = int(tags.size()) - shown;
    if (hidden >= 1)
        m_flow->addWidget(new TagChip(QStringLiteral("+") + QString::number(hidden), true, {}, this));
}

QList<TagChip *> TagChips::chips() const
{
    QList<TagChip *> out;
    for (int i = 0; i < m_flow->count(); ++i) {
        if (auto *c = qobject_cast<TagChip *>(m_flow->itemAt(i)->widget()))
            out.append(c);
    }
    return out;
}

} // namespace shots::editing
