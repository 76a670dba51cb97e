/*
 * Builds the header and footer bars of a sheet from ordinary layouts and paints their one-pixel
 * dividers by hand. Colours and texts are kept current in two ways: appearance changes arrive
 * through Theme's appearanceChanged signal, language changes through an event filter on a widget.
 * Both kinds of subscription are tied to a QObject's lifetime, so callers never unsubscribe.
 */
#include "ui/theme/DialogChrome.h"

#include <QPointer>

#include "ui/theme/Buttons.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace ui {

void styleLabel(QLabel *label, const QFont &font, const ColorPair &color)
{
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // Captures the colour pair by value, because the closure outlives this call. The pair is
    // resolved anew on each run, while the font is set only once.
    auto apply = [label, color] {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color.color());
        label->setPalette(p);
    };
    apply();
    // The label is the connection's context object, so destroying it drops the connection before
    // the captured pointer can dangle. Styling a label twice leaves both connections active; they
    // run in connection order, so the later colour wins.
    QObject::connect(Theme::instance(), &Theme::appearanceChanged, label, apply);
}

QLabel *plainTextLabel(const QString &text, const QFont &font, const ColorPair &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    styleLabel(label, font, color);
    return label;
}

// --- header -------------------------------------------------------------------

SheetHeader::SheetHeader(const QString &title, const QString &subtitle,
                               std::function<void()> onClose, QWidget *trailing, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 12, 20, 12 + 1); // + the divider along the bottom
    row->setSpacing(10);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(title, this);
    styleLabel(m_title, Theme::font(15, QFont::DemiBold, -0.3), Palette::ink);
    texts->addWidget(m_title);
    if (!subtitle.isEmpty()) {
        m_subtitle = new QLabel(subtitle, this);
        styleLabel(m_subtitle, Theme::font(13), Palette::muted);
        m_subtitle->setWordWrap(false);
        texts->addWidget(m_subtitle);
    }
    row->addLayout(texts);
    // A flexible space of at least 8 between the texts and what follows.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (trailing)
        row->addWidget(trailing);

    m_close = new GhostButton(this);
    m_close->setSymbol(QStringLiteral("xmark"), 13, Palette::muted);
    m_close->setFixedSize(28, 28);
    // The callback is copied into the connection; with an empty one the button still shows but a
    // click does nothing.
    connect(m_close, &QAbstractButton::clicked, this, [onClose] {
        if (onClose)
            onClose();
    });
    row->addWidget(m_close);
}

void SheetHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Fills the bottom pixel row, which the layout's bottom margin of 13 keeps free of child
    // widgets.
    p.fillRect(QRectF(0, height() - 1, width(), 1), Theme::divider());
}

// --- footer -------------------------------------------------------------------

SheetFooter::SheetFooter(QWidget *parent) : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    // The extra pixel is at the top here, since the footer's divider is painted at y = 0.
    m_row->setContentsMargins(20, 12 + 1, 20, 12);
    m_row->setSpacing(8);
    // This stretch must stay first in the row: it takes the spare width and pushes controls
    // appended later to the trailing edge.
    m_row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

void SheetFooter::addWidget(QWidget *control)
{
    m_row->addWidget(control);
}

void SheetFooter::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width(), 1), Theme::divider());
}

// --- field label --------------------------------------------------------------

FieldLabel::FieldLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    styleLabel(this, Theme::font(13), Palette::secondary);
}

void FieldLabel::changeEvent(QEvent *e)
{
    QLabel::changeEvent(e);
}

namespace {
// Hears the language change that reaches its widget.
class LanguageFollower : public QObject
{
public:
    // Lives as long as `owner`; hears the language changes that reach `watched`.
    LanguageFollower(QObject *owner, QWidget *watched, std::function<void()> apply)
        : QObject(owner), m_watched(watched), m_apply(std::move(apply))
    {
        // Qt drops the filter when this object is destroyed, so owner and watched may go away in
        // either order.
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LanguageChange && watched == m_watched && m_apply)
            m_apply();
        // Never consumes the event, so the widget still handles the language change itself, after
        // the callback has run.
        return false;
    }

private:
    QPointer<QWidget> m_watched;
    std::function<void()> m_apply;
};
} // namespace

void followLanguage(QWidget *widget, std::function<void()> apply)
{
    if (!widget || !apply)
        return;
    // Must come before the move below, which leaves the local function unusable.
    apply();
    new LanguageFollower(widget, widget, std::move(apply));
}

void followAppearance(QWidget *widget, std::function<void()> apply)
{
    if (!widget || !apply)
        return;
    apply();
    QObject::connect(Theme::instance(), &Theme::appearanceChanged, widget, [apply = std::move(apply)] { apply(); });
}

void onLanguageChange(QObject *owner, QWidget *watched, std::function<void()> apply)
{
    if (!owner || !watched || !apply)
        return;
    // Without an initial run, the caller has to set the first texts itself.
    new LanguageFollower(owner, watched, std::move(apply));
}

} // namespace ui

#include "moc_DialogChrome.cpp"
