/*
 * Shows a centred card over a dimmed parent to say that the reset mail was sent. The widget covers
 * the parent's area, paints the dimming itself and leaves the card to a child widget, which it
 * centres again on each resize. The button and a press outside the card both end in the dismissed
 * signal; nothing here hides or deletes the dialog, so whoever created it must act on that signal.
 */
#include "auth/widgets/ResetEmailSentDialog.h"

#include "auth/widgets/AuthKit.h"
#include "foundation/Localization.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace ui;
using namespace foundation;

namespace auth {

namespace {
// Paints the rounded background and swallows presses, so one on the picture or the text does not
// reach the dialog behind it.
class Card : public QWidget
{
public:
    using QWidget::QWidget;
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the centre of the 1-wide pen inside the widget, so the border
        // is not cut off at the edges.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
        p.fillPath(path, Theme::card());
        p.setPen(QPen(Theme::border(), 1));
        p.drawPath(path);
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); } // clicks on the card do nothing
};
} // namespace

ResetEmailSentDialog::ResetEmailSentDialog(const QString &email, QWidget *parent)
    : QWidget(parent), m_email(email), m_card(new Card(this))
{
    auto *shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setColor(QColor(0, 0, 0, qRound(255 * 0.14)));
    shadow->setBlurRadius(22);
    shadow->setOffset(0, 10);
    m_card->setGraphicsEffect(shadow);
    // The same 320 is used in layoutCard(); change both together, or the card is placed off
    // centre.
    m_card->setFixedWidth(320);

    auto *col = new QVBoxLayout(m_card);
    col->setContentsMargins(28, 24, 28, 24);
    col->setSpacing(10);
    const QPixmap picture = auth::imageAsset(QStringLiteral("cat-work"));
    if (!picture.isNull()) {
        auto *pic = new QLabel(m_card);
        pic->setPixmap(picture.scaledToHeight(96 * pic->devicePixelRatioF(), Qt::SmoothTransformation));
        pic->setAlignment(Qt::AlignCenter);
        col->addWidget(pic);
        col->addSpacing(2);
    }
    auto *title = new QLabel(L("重置邮件已发送"), m_card);
    title->setAlignment(Qt::AlignCenter);
    styleLabel(title, auth::font(16, QFont::DemiBold), Palette::ink);
    col->addWidget(title);
    auto *message = new QLabel(this->message(), m_card);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    // The message contains an address that was typed in, so it is shown literally; automatic
    // detection could take parts of it for markup.
    message->setTextFormat(Qt::PlainText);
    styleLabel(message, auth::font(12.5, QFont::Medium), Palette::secondary);
    col->addWidget(message);
    col->addSpacing(10);
    auto *ok = new auth::PrimaryButton(L("好"), m_card);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setCornerRadius(-1);
    ok->setTitleFont(auth::font(13, QFont::Medium));
    // The text height plus 9 above and 9 below, so the button follows the font's size.
    ok->setFixedHeight(QFontMetrics(auth::font(13, QFont::Medium)).height() + 18);
    connect(ok, &QAbstractButton::clicked, this, &ResetEmailSentDialog::dismissed);
    col->addWidget(ok);
    m_card->adjustSize();
    // Covers the parent as it is now. The geometry is set once, so after the parent is resized the
    // dialog needs a new one from outside.
    if (parent)
        setGeometry(parent->rect());
}

QString ResetEmailSentDialog::message() const
{
    return Lf("已发送到 %@，请查收邮件并按提示重设密码。", m_email);
}

QRect ResetEmailSentDialog::cardRect() const
{
    return m_card->geometry();
}

void ResetEmailSentDialog::layoutCard()
{
    // The message wraps, so the card's height depends on its width. heightForWidth() gives -1 if
    // the layout has no such dependency, and then the size hint is used. In an 880 by 580 dialog a
    // card 300 high lands at 280, 140.
    const int h = m_card->heightForWidth(320) > 0 ? m_card->heightForWidth(320) : m_card->sizeHint().height();
    m_card->setGeometry((width() - 320) / 2, (height() - h) / 2, 320, h);
}

void ResetEmailSentDialog::resizeEvent(QResizeEvent *)
{
    layoutCard();
}

void ResetEmailSentDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // 18% black: 255 * 0.18 = 45.9, rounded to an alpha of 46.
    p.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.18)));
}

void ResetEmailSentDialog::mousePressEvent(QMouseEvent *e)
{
    // Compares in the dialog's own coordinates, which the card's geometry also uses, so just the
    // dimmed area dismisses.
    if (!m_card->geometry().contains(e->position().toPoint()))
        Q_EMIT dismissed();
}

} // namespace auth

#include "moc_ResetEmailSentDialog.cpp"
