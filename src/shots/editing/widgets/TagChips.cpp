/*
 * Draws tags as small cards and lays them out in a flow that wraps. A chip's size hint, button
 * position and text area are all worked out from the same leading and trailing margins and the
 * same font, so these must change together. The remove button exists only when the chip is given a
 * callback; the tag list passes none, so its chips are read-only. Setting the tags throws the old
 * chips away and builds new ones, and reading the chips back walks the layout, as no separate list
 * is kept.
 */
#include "shots/editing/widgets/TagChips.h"

#include "foundation/Localization.h"
#include "ui/theme/Paint.h"
#include "ui/theme/PlainText.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QPainter>

#include <cmath>

using namespace ui;

namespace shots::editing {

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
    // An empty callback counts as false, so the chip gets no button; m_remove stays null and
    // trailing() gives 7 instead of 3.
    if (onRemove) {
        auto *button = new RemoveButton(this);
        button->setToolTip(ui::plainToolTip(foundation::L("移除标签 ") + title));
        connect(button, &QAbstractButton::clicked, this, [onRemove] { onRemove(); });
        m_remove = button;
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Colours are read from the theme while painting, so a repaint is enough when the appearance
    // changes.
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QSize TagChip::sizeHint() const
{
    const qreal text = QFontMetricsF(chipFont()).horizontalAdvance(m_title);
    qreal w = leading + text + trailing();
    if (m_remove)
        w += 2 + 14;
    // Rounded up, as cutting the fraction would elide text that should just fit. With a button,
    // text 30.4 wide gives 7 + 30.4 + 3 + 16 = 56.4, so 57.
    return QSize(int(std::ceil(w)), int(height));
}

void TagChip::resizeEvent(QResizeEvent *)
{
    // The same sums as in paintEvent: in a chip 57 wide the button starts at 40 and the text ends
    // at 38, leaving the gap of 2.
    if (m_remove)
        m_remove->move(int(width() - trailing() - 14), int((height - 14) / 2));
}

void TagChip::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange && m_remove)
        m_remove->setToolTip(ui::plainToolTip(foundation::L("移除标签 ") + m_title));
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
    // takeAt hands over the layout item, and deleting that does not delete its widget, so both go,
    // the widget first because it is reached through the item.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // A negative limit becomes 0. Five tags with a limit of 3 give three chips and "+2"; a limit
    // of 0 gives only "+5".
    const int shown = max ? std::clamp(*max, 0, int(tags.size())) : int(tags.size());
    for (int i = 0; i < shown; ++i)
        m_flow->addWidget(new TagChip(tags.at(i), false, {}, this));
    const int hidden = int(tags.size()) - shown;
    if (hidden >= 1)
        m_flow->addWidget(new TagChip(QStringLiteral("+") + QString::number(hidden), true, {}, this));
}

QList<TagChip *> TagChips::chips() const
{
    // The overflow chip is a TagChip too, so it is part of the result.
    QList<TagChip *> out;
    for (int i = 0; i < m_flow->count(); ++i) {
        if (auto *c = qobject_cast<TagChip *>(m_flow->itemAt(i)->widget()))
            out.append(c);
    }
    return out;
}

} // namespace shots::editing

#include "moc_TagChips.cpp"
