/*
 * Builds the sign-in view and keeps it in step with a LoginController, which holds the stage and
 * the entered values. The constructor puts a header, four pages and a footer into one scrolled
 * column; the e-mail and password stages share a page. Typing and clicks go to the controller's
 * slots. Its changed signal runs refresh(), which copies the state back into the widgets, and its
 * stageChanged signal runs showStage(), which picks the page. refresh() touches the widgets of all
 * four pages, so these two signals are connected only once everything is built.
 */
#include "auth/widgets/LoginView.h"

#include "auth/widgets/AuthKit.h"
#include "auth/widgets/AuthContentScroll.h"
#include "auth/widgets/OtpBoxField.h"
#include "auth/widgets/ResetEmailSentDialog.h"
#include "backend/AuthService.h"
#include "auth/LoginController.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "foundation/Settings.h"
#include "ui/controls/LinkOpening.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/PlainText.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Symbols.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ui;
using namespace backend;
using namespace backend::client;
using namespace foundation;

namespace auth {

namespace {

// A plain-text label in the theme's colour pair (follows the appearance).
QLabel *makeLabel(const QString &text, const QFont &font, const ColorPair &color, QWidget *parent,
                  Qt::Alignment align = Qt::AlignCenter)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(align);
    // With the default automatic format, QLabel would render text that looks like HTML as markup;
    // plain text shows it literally.
    l->setTextFormat(Qt::PlainText);
    styleLabel(l, font, color);
    return l;
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *l = makeLabel(text, auth::font(10.5, QFont::Medium, 0.5), Palette::muted, parent,
                        Qt::AlignLeft | Qt::AlignVCenter);
    l->setFixedHeight(16);
    return l;
}

// A centred row holding one or more widgets.
QWidget *centredRow(QWidget *parent, std::initializer_list<QWidget *> items, int spacing)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    h->addStretch();
    // addWidget() moves each item under `row`, so the parent the caller gave it is only temporary.
    // The equal stretches on both sides keep the group in the middle.
    for (QWidget *w : items)
        h->addWidget(w);
    h->addStretch();
    return row;
}

} // namespace

LoginView::LoginView(AuthService *auth, QWidget *parent)
    : QWidget(parent), m_controller(new LoginController(auth, this))
{
    auto *column = new QWidget;
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(buildHeader());

    m_emailPage = new QWidget(column);
    buildEmailForm(m_emailPage);
    m_codePage = new QWidget(column);
    buildCodeStage(m_codePage, false);
    m_phonePage = new QWidget(column);
    buildPhoneStage(m_phonePage);
    m_phoneCodePage = new QWidget(column);
    buildCodeStage(m_phoneCodePage, true);
    for (QWidget *page : {m_emailPage, m_codePage, m_phonePage, m_phoneCodePage})
        v->addWidget(page);

    // Terms footer.
    v->addSpacing(24);
    auto *footer = new QWidget(column);
    auto *fv = new QVBoxLayout(footer);
    fv->setContentsMargins(0, 0, 0, 0);
    fv->setSpacing(4);
    fv->addWidget(makeLabel(L("继续操作即表示你确认已理解并同意"), auth::font(11), Palette::muted, footer));
    auto *terms = new LinkButton(L("条款和条件"), 11, QFont::Normal, footer);
    auto *privacy = new LinkButton(L("隐私政策"), 11, QFont::Normal, footer);
    auto *and_ = makeLabel(L("和"), auth::font(11), Palette::muted, footer);
    // One opener serves both links. It is also the context object of both connections, so they end
    // together with it.
    auto *links = new LinkOpener(this);
    connect(terms, &QAbstractButton::clicked, links, [links] {
        links->open(QUrl(QStringLiteral(KORVANA_SITE_URL "/terms")));
    });
    connect(privacy, &QAbstractButton::clicked, links, [links] {
        links->open(QUrl(QStringLiteral(KORVANA_SITE_URL "/privacy")));
    });
    fv->addWidget(centredRow(footer, {terms, and_, privacy}, 3));
    v->addWidget(footer);

    auto *root = new QStackedLayout(this);
    // StackAll keeps both layers visible, and the current widget lies on top: the backdrop shows
    // behind the scrolled column and does not take its clicks.
    root->setStackingMode(QStackedLayout::StackAll);
    auto *scroll = new AuthContentScroll(column, this);
    m_scroll = scroll;
    root->addWidget(scroll);
    root->addWidget(new auth::Backdrop(this));
    root->setCurrentWidget(scroll);

    connect(m_controller, &LoginController::changed, this, &LoginView::refresh);
    // The page is switched before the signal is passed on, so a listener of the view's own
    // stageChanged already finds the new page, focus and primary button.
    connect(m_controller, &LoginController::stageChanged, this, [this](Stage s) {
        showStage(s);
        Q_EMIT stageChanged(s);
    });
    connect(m_controller, &LoginController::resetEmailSent, this, &LoginView::showResetDialog);
    // The e-mail chip's colours are set in refresh().
    connect(Theme::instance(), &Theme::appearanceChanged, this, &LoginView::refresh);
    // The first page is shown by a direct call, which emits no stageChanged.
    showStage(Stage::Email);
}

QWidget *LoginView::buildHeader()
{
    // One height in every stage: the artwork header's height.
    auto *block = new QWidget;
    // Both headers share the same area; showStage() makes exactly one of them visible.
    auto *stack = new QStackedLayout(block);
    stack->setStackingMode(QStackedLayout::StackAll);

    m_artHeader = new QWidget(block);
    auto *av = new QVBoxLayout(m_artHeader);
    av->setContentsMargins(0, 0, 0, 28);
    av->setSpacing(0);
    auto *pic = new QLabel(m_artHeader);
    pic->setFixedSize(100, 100);
    pic->setAlignment(Qt::AlignCenter);
    const QPixmap art = auth::imageAsset(QStringLiteral("cat-photo"));
    // Without the image the label stays empty but keeps its fixed 100 × 100 size, so the header
    // height measured below does not change.
    if (!art.isNull())
        pic->setPixmap(art.scaled(QSize(100, 100) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    av->addWidget(pic, 0, Qt::AlignHCenter);
    av->addSpacing(12);
    av->addWidget(makeLabel(QStringLiteral("Velotide"), auth::font(17, QFont::Medium), Palette::ink, m_artHeader));
    av->addSpacing(8);
    m_heading = makeLabel(QString(), auth::font(14, QFont::Medium), Palette::muted, m_artHeader);
    av->addWidget(m_heading);
    // Measured once from the artwork header and then fixed for the block, so the form below does
    // not jump when the password header takes its place.
    block->setFixedHeight(m_artHeader->sizeHint().height());

    m_passwordHeader = new QWidget(block);
    auto *pv = new QVBoxLayout(m_passwordHeader);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(0);
    auto *top = new QWidget(m_passwordHeader);
    top->setFixedHeight(32);
    // The brand row and the back button are layers rather than neighbours: the brand stays centred
    // on the full width instead of being pushed aside by the 32 pixel button.
    auto *topStack = new QStackedLayout(top);
    topStack->setStackingMode(QStackedLayout::StackAll);
    auto *brandRow = new QWidget(top);
    auto *icon = new QLabel(brandRow);
    icon->setPixmap(QApplication::windowIcon().pixmap(28, 28));
    icon->setFixedSize(28, 28);
    auto *brand = makeLabel(QStringLiteral("Velotide"), auth::font(16, QFont::DemiBold), Palette::secondary, brandRow);
    auto *bh = new QHBoxLayout(brandRow);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->setSpacing(8);
    bh->addStretch();
    bh->addWidget(icon);
    bh->addWidget(brand);
    bh->addStretch();
    auto *backRow = new QWidget(top);
    auto *back = new QToolButton(backRow);
    back->setObjectName(QStringLiteral("back"));
    back->setAutoRaise(true);
    back->setFixedSize(32, 32);
    back->setIconSize(QSize(22, 22));
    // The icon is drawn in a colour read at that moment, so it has to be made again when the
    // appearance changes. With `back` as the context, the connection ends with the button.
    auto paintBack = [back] { back->setIcon(symbolIcon(QStringLiteral("arrow.left"), 17, Theme::secondary())); };
    paintBack();
    connect(Theme::instance(), &Theme::appearanceChanged, back, paintBack);
    back->setAccessibleName(L("更换邮箱"));
    back->setToolTip(L("更换邮箱"));
    back->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // A click while the controller is working is dropped, so the stage does not change under a
    // running request.
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (!m_controller->isWorking())
            m_controller->switchToEmail();
    });
    auto *brow = new QHBoxLayout(backRow);
    brow->setContentsMargins(0, 0, 0, 0);
    brow->addWidget(back);
    brow->addStretch();
    topStack->addWidget(brandRow);
    topStack->addWidget(backRow);
    // The button's row covers the whole brand row and has to be on top, or the brand row would
    // receive the clicks.
    backRow->raise();
    pv->addWidget(top);
    // Takes up the spare height of the fixed block, so the address and the title sit at the
    // bottom, next to the field.
    pv->addStretch(1);
    m_emailChip = new QLabel(m_passwordHeader);
    m_emailChip->setFont(auth::font(13, QFont::Medium));
    m_emailChip->setAlignment(Qt::AlignCenter);
    m_emailChip->setContentsMargins(14, 8, 14, 8);
    m_emailChip->setTextFormat(Qt::PlainText);
    pv->addWidget(m_emailChip, 0, Qt::AlignHCenter);
    pv->addSpacing(16);
    pv->addWidget(makeLabel(L("输入密码登录"), auth::font(22, QFont::DemiBold), Palette::ink, m_passwordHeader));
    pv->addSpacing(30);

    stack->addWidget(m_artHeader);
    stack->addWidget(m_passwordHeader);
    return block;
}

void LoginView::buildEmailForm(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *labelRow = new QHBoxLayout;
    labelRow->setContentsMargins(0, 0, 0, 0);
    m_fieldLabel = fieldLabel(L("邮箱"), page);
    labelRow->addWidget(m_fieldLabel);
    labelRow->addStretch();
    m_forgot = new LinkButton(L("忘记密码？"), 12, QFont::Medium, page);
    connect(m_forgot, &QAbstractButton::clicked, m_controller, &LoginController::requestPasswordReset);
    labelRow->addWidget(m_forgot);
    v->addLayout(labelRow);
    v->addSpacing(7);
    // Both boxes live on this page and refresh() shows one of them, depending on the stage. Each
    // keeps its own text, so going from one stage to the other does not rebuild anything.
    m_emailBox = new FieldBox(QStringLiteral("envelope"), L("邮箱"), false, page);
    m_passwordBox = new FieldBox(QStringLiteral("lock"), L("密码（至少6位）"), true, page);
    auto *eye = m_passwordBox->addEyeButton(14);
    // Whether the password is readable is the view's own state; the controller is not told, and
    // refresh() leaves it alone.
    connect(eye, &QAbstractButton::clicked, this, [this] {
        m_showPassword = !m_showPassword;
        m_passwordBox->setRevealed(m_showPassword);
    });
    v->addWidget(m_emailBox);
    v->addWidget(m_passwordBox);
    v->addSpacing(24);
    m_formNotice = new NoticeLine(12, Qt::AlignHCenter, page);
    v->addWidget(m_formNotice);
    m_formNotice->setContentsMargins(0, 0, 0, 14);
    m_formButton = new PrimaryButton(L("继续"), page);
    connect(m_formButton, &QAbstractButton::clicked, m_controller, &LoginController::submitPrimary);
    v->addWidget(m_formButton);
    v->addSpacing(16);
    m_phoneLink = new LinkButton(L("使用手机号登录"), 13, QFont::Medium, page);
    connect(m_phoneLink, &QAbstractButton::clicked, this, [this] {
        if (!m_controller->isWorking())
            m_controller->showPhoneStage();
    });
    v->addWidget(m_phoneLink, 0, Qt::AlignHCenter);

    // textChanged also fires for text set by code, not just for typing. refresh() therefore blocks
    // the field's signals while it writes, or its own text would come back here as input.
    connect(m_emailBox->edit(), &QLineEdit::textChanged, m_controller, &LoginController::setEmail);
    connect(m_passwordBox->edit(), &QLineEdit::textChanged, m_controller, &LoginController::setPassword);
    // Return in a field reaches keyPressEvent(): the primary button's action.
}

// Builds both code pages from one layout. `sms` chooses the captions, the members that keep the
// widgets for refresh(), and the controller slots they drive; a widget added here needs a member
// in both branches if refresh() is to update it.
void LoginView::buildCodeStage(QWidget *page, bool sms)
{
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *message = makeLabel(QString(), auth::font(12), Palette::muted, page);
    message->setWordWrap(true);
    v->addWidget(message);
    v->addSpacing(18);
    auto *field = new OtpBoxField(6, page);
    v->addWidget(field, 0, Qt::AlignHCenter);
    v->addSpacing(22);
    auto *notice = new NoticeLine(12, Qt::AlignHCenter, page);
    notice->setContentsMargins(0, 0, 0, 14);
    v->addWidget(notice);
    auto *button = new PrimaryButton(sms ? L("验证并登录") : L("验证并继续"), page);
    if (!sms)
        button->setTitleFont(auth::font(14, QFont::DemiBold, -0.2));
    v->addWidget(button);
    v->addSpacing(16);
    auto *resend = new LinkButton(L("重新发送"), 13, QFont::Medium, page);
    // Typing goes on into the code boxes after a resend.
    keepFocusOnClick(resend);
    auto *change = new LinkButton(sms ? L("更换手机号") : L("更换邮箱"), 13, QFont::Medium, page);
    change->setColorFn([] { return Theme::muted(); });
    v->addWidget(centredRow(page, {resend, change}, 18));

    if (sms) {
        m_phoneCodeMessage = message;
        m_phoneOtpField = field;
        m_phoneCodeNotice = notice;
        m_phoneCodeButton = button;
        m_phoneResend = resend;
        connect(field, &OtpBoxField::codeChanged, m_controller, &LoginController::setPhoneCode);
        connect(field, &OtpBoxField::filled, m_controller, &LoginController::verifyPhoneCode);
        connect(button, &QAbstractButton::clicked, m_controller, &LoginController::verifyPhoneCode);
        connect(resend, &QAbstractButton::clicked, m_controller, &LoginController::resendPhoneCode);
        connect(change, &QAbstractButton::clicked, m_controller, &LoginController::changePhoneNumber);
    } else {
        m_codeMessage = message;
        m_otpField = field;
        m_codeNotice = notice;
        m_codeButton = button;
        m_codeResend = resend;
        // This colour is set once, as refresh() only switches the e-mail link on and off. The
        // phone link's colour follows its countdown and is set there.
        resend->setColorFn([] { return Theme::ink(); });
        connect(field, &OtpBoxField::codeChanged, m_controller, &LoginController::setEmailCode);
        // A filled field and the button lead to the same slot, so a complete code is submitted
        // without a click.
        connect(field, &OtpBoxField::filled, m_controller, &LoginController::verifyEmailCode);
        connect(button, &QAbstractButton::clicked, m_controller, &LoginController::verifyEmailCode);
        connect(resend, &QAbstractButton::clicked, m_controller, &LoginController::resendEmailCode);
        connect(change, &QAbstractButton::clicked, m_controller, &LoginController::switchToEmail);
    }
}

void LoginView::buildPhoneStage(QWidget *page)
{
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(fieldLabel(L("手机号"), page));
    v->addSpacing(7);
    m_phoneBox = new FieldBox(QStringLiteral("iphone"), L("手机号"), false, page);
    // "+86" and a divider sit between the icon and the field.
    auto *row = static_cast<QHBoxLayout *>(m_phoneBox->layout());
    auto *prefix = makeLabel(QStringLiteral("+86"), auth::font(14, QFont::Medium), Palette::secondary, m_phoneBox);
    auto *divider = new QWidget(m_phoneBox);
    divider->setFixedSize(1, 18);
    divider->setAutoFillBackground(true);
    // The divider is a bare widget filled from its palette, which stores a fixed colour, so it is
    // set anew at each change of appearance.
    auto paintDivider = [divider] {
        QPalette pal = divider->palette();
        pal.setColor(QPalette::Window, Theme::border());
        divider->setPalette(pal);
    };
    paintDivider();
    connect(Theme::instance(), &Theme::appearanceChanged, divider, paintDivider);
    row->insertWidget(1, prefix);
    row->insertWidget(2, divider);
    v->addWidget(m_phoneBox);
    v->addSpacing(24);
    m_phoneNotice = new NoticeLine(12, Qt::AlignHCenter, page);
    m_phoneNotice->setContentsMargins(0, 0, 0, 14);
    v->addWidget(m_phoneNotice);
    m_phoneButton = new PrimaryButton(L("获取验证码"), page);
    connect(m_phoneButton, &QAbstractButton::clicked, m_controller, &LoginController::requestPhoneCode);
    v->addWidget(m_phoneButton);
    v->addSpacing(16);
    auto *emailLink = new LinkButton(L("使用邮箱登录"), 13, QFont::Medium, page);
    // Same rule as the other stage links: no change of stage while the controller is working.
    connect(emailLink, &QAbstractButton::clicked, this, [this] {
        if (!m_controller->isWorking())
            m_controller->switchToEmail();
    });
    v->addWidget(emailLink, 0, Qt::AlignHCenter);

    // The field shows the digits the controller keeps (see refresh()).
    connect(m_phoneBox->edit(), &QLineEdit::textChanged, m_controller, &LoginController::setPhone);
}

// ---- the controller's state -------------------------------------------------

LoginView::Stage LoginView::stage() const { return m_controller->stage(); }
// The functions from here to phoneResendIn() only forward, so there is no second copy of the state
// to keep in step. The isWorking() test of the links sits in their click handlers: a caller of
// switchToEmail() or showPhoneStage() goes straight to the controller.
QString LoginView::phoneDigits() const { return m_controller->phoneDigits(); }
QString LoginView::formattedPhone() const { return m_controller->formattedPhone(); }
void LoginView::submitPrimary() { m_controller->submitPrimary(); }
void LoginView::requestPasswordReset() { m_controller->requestPasswordReset(); }
void LoginView::switchToEmail() { m_controller->switchToEmail(); }
void LoginView::showPhoneStage() { m_controller->showPhoneStage(); }
void LoginView::dismissResetDialog() { m_controller->dismissResetDialog(); }
QString LoginView::errorText() const { return m_controller->errorText(); }
QString LoginView::resendNotice() const { return m_controller->resendNotice(); }
std::optional<QString> LoginView::resetEmailSentTo() const { return m_controller->resetEmailSentTo(); }
int LoginView::phoneResendIn() const { return m_controller->phoneResendIn(); }

QLineEdit *LoginView::emailEdit() const { return m_emailBox->edit(); }
QLineEdit *LoginView::passwordEdit() const { return m_passwordBox->edit(); }
QLineEdit *LoginView::phoneEdit() const { return m_phoneBox->edit(); }

// The button that Return presses in keyPressEvent(). The switch has no default, so a compiler can
// warn when a new stage is not handled; the last return covers a value outside the enum.
PrimaryButton *LoginView::primaryButton() const
{
    switch (stage()) {
    case Stage::Email:
    case Stage::Password: return m_formButton;
    case Stage::Code: return m_codeButton;
    case Stage::Phone: return m_phoneButton;
    case Stage::PhoneCode: return m_phoneCodeButton;
    }
    return m_formButton;
}

// ---- showing the controller ----------------------------------------------------

void LoginView::showStage(Stage s)
{
    // Each page is set on every call, so the result does not depend on the stage shown before.
    m_emailPage->setVisible(s == Stage::Email || s == Stage::Password);
    m_codePage->setVisible(s == Stage::Code);
    m_phonePage->setVisible(s == Stage::Phone);
    m_phoneCodePage->setVisible(s == Stage::PhoneCode);
    m_artHeader->setVisible(s != Stage::Password);
    m_passwordHeader->setVisible(s == Stage::Password);
    // Runs before the focus is set, because it decides whether the e-mail or the password box is
    // the visible one. The two code stages set no focus here.
    refresh();
    if (s == Stage::Email)
        m_emailBox->edit()->setFocus();
    else if (s == Stage::Password)
        m_passwordBox->edit()->setFocus();
    else if (s == Stage::Phone)
        m_phoneBox->edit()->setFocus();
}

// Copies the whole controller state into the widgets, hidden pages included, so showStage() has
// only visibility and focus left to settle. It can run at any time and any number of times, since
// it reads the controller and changes nothing there.
void LoginView::refresh()
{
    const LoginController *c = m_controller;
    const bool working = c->isWorking();
    const QString error = c->errorText();
    const bool password = c->stage() == Stage::Password;

    // What the controller holds shows in the fields (cleared codes and
    // passwords, the phone number as digits).
    for (auto [edit, text] : {std::pair{m_emailBox->edit(), c->email()}, std::pair{m_passwordBox->edit(), c->password()},
                              std::pair{m_phoneBox->edit(), c->phone()}}) {
        // Written only when different: setText() puts the cursor at the end, so rewriting the same
        // text would disturb someone typing in the middle. If the field shows "138 00" and the
        // controller holds "13800", the field becomes "13800".
        if (edit->text() != text) {
            const QSignalBlocker block(edit);
            edit->setText(text);
        }
    }
    m_otpField->setCode(c->emailCode());
    m_phoneOtpField->setCode(c->phoneCode());

    m_heading->setText(c->heading());
    m_fieldLabel->setText(c->fieldLabel());
    // The shared page in its two forms: the password stage shows the reset link and the password
    // box, the e-mail stage the address box and the phone link.
    m_forgot->setVisible(password);
    m_emailBox->setVisible(!password);
    m_passwordBox->setVisible(password);
    m_phoneLink->setVisible(!password);
    m_phoneLink->setEnabled(!working);
    const QString chip = c->trimmedEmail();
    // Cutting in the middle at 300 pixels keeps the start of the address and the end of its
    // domain; the tooltip carries the full text.
    m_emailChip->setText(QFontMetrics(m_emailChip->font()).elidedText(chip, Qt::ElideMiddle, 300));
    m_emailChip->setToolTip(ui::plainToolTip(chip));
    // Half the label's height as radius gives round ends: a hint of 34 pixels gives 17. The
    // colours are written into the style text, so it has to be rebuilt when the appearance
    // changes.
    m_emailChip->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %2; border-radius: %3px; }")
                                   .arg(Theme::secondary().name(), Theme::border().name())
                                   .arg(m_emailChip->sizeHint().height() / 2));

    // One line serves two messages, and an error wins over the reset notice. The notice belongs to
    // the password stage; with neither, the text is cleared.
    if (!error.isEmpty()) {
        m_formNotice->setColorFn(auth::noticeRed);
        m_formNotice->setNotice(error);
    } else if (password && !c->resetNotice().isEmpty()) {
        m_formNotice->setColorFn([] { return Theme::secondary(); });
        m_formNotice->setNotice(c->resetNotice());
    } else {
        m_formNotice->setNotice(QString());
    }
    m_formButton->setTitle(c->formButtonTitle());
    m_formButton->setWorking(working);
    // The same button continues with the address or submits the password, so the condition for
    // enabling it follows the stage.
    m_formButton->setEnabled(password ? c->canSubmitPassword() : c->canContinue());

    // Code stages.
    m_codeMessage->setText(c->emailCodeMessage());
    m_phoneCodeMessage->setText(c->phoneCodeMessage());
    // Both code pages get the same error or resend notice, but only one page is visible. The
    // condition for the button is the only part that differs between them.
    for (auto [notice, button, enabled] : {std::tuple{m_codeNotice, m_codeButton, c->canVerifyEmailCode()},
                                           std::tuple{m_phoneCodeNotice, m_phoneCodeButton, c->canVerifyPhoneCode()}}) {
        if (!error.isEmpty()) {
            notice->setColorFn(auth::noticeRed);
            notice->setNotice(error);
        } else if (!c->resendNotice().isEmpty()) {
            notice->setColorFn([] { return Theme::secondary(); });
            notice->setNotice(c->resendNotice());
        } else {
            notice->setNotice(QString());
        }
        button->setWorking(working);
        button->setEnabled(enabled);
    }
    m_codeResend->setEnabled(c->canResendEmailCode());
    m_phoneResend->setText(c->phoneResendTitle());
    // Muted while seconds remain, ink once the wait is over: 12 gives muted, 0 gives ink.
    if (c->phoneResendIn() < 1)
        m_phoneResend->setColorFn([] { return Theme::ink(); });
    else
        m_phoneResend->setColorFn([] { return Theme::muted(); });
    // A new title can be wider or narrower than the last; this makes the centred row measure the
    // link again.
    m_phoneResend->updateGeometry();
    m_phoneResend->setEnabled(c->canResendPhoneCode());

    // Phone stage.
    m_phoneNotice->setColorFn(auth::noticeRed);
    m_phoneNotice->setNotice(error);
    m_phoneButton->setWorking(working);
    m_phoneButton->setEnabled(c->canRequestPhoneCode());

    // This can run inside the dialog's own dismissed signal, by way of the controller, so the
    // dialog is hidden now and deleted later: deleting the sender during its signal would crash.
    // Clearing the pointer keeps later calls away from it.
    if (!c->resetEmailSentTo() && m_resetDialog) {
        m_resetDialog->hide();
        m_resetDialog->deleteLater();
        m_resetDialog = nullptr;
    }
    update();
}

void LoginView::showResetDialog(const QString &email)
{
    // At most one dialog exists: a second mail replaces the first. Deleting a null pointer does
    // nothing, so the first call needs no test.
    delete m_resetDialog;
    m_resetDialog = new ResetEmailSentDialog(email, this);
    connect(m_resetDialog, &ResetEmailSentDialog::dismissed, m_controller, &LoginController::dismissResetDialog);
    // The dialog is a child laid over the whole view, outside any layout, so resizeEvent() has to
    // repeat this.
    m_resetDialog->setGeometry(rect());
    m_resetDialog->show();
    m_resetDialog->raise();
}

// ---- keys and layout ---------------------------------------------------------------

void LoginView::keyPressEvent(QKeyEvent *e)
{
    // Qt reports the main key as Key_Return and the one on the keypad as Key_Enter.
    const bool returnKey = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // The reset-mail notice over the form takes Return and Escape as its
    // "好": behind it they would sign in with whatever the password field holds.
    if (m_resetDialog && m_resetDialog->isVisible() && (returnKey || e->key() == Qt::Key_Escape)) {
        // The dialog is not closed here: the controller drops the address first, and refresh()
        // removes the dialog when it finds none.
        dismissResetDialog();
        e->accept();
        return;
    }
    if (returnKey) {
        PrimaryButton *b = primaryButton();
        // click() takes the same path as the mouse, so Return works in every stage without naming
        // a slot here. With the button disabled nothing is submitted.
        if (b && b->isEnabled())
            b->click();
        // Accepted even when the button was disabled, so that Return does not travel on to a
        // parent widget.
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void LoginView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // Without this the dialog would keep its old size and leave part of the form uncovered when
    // the view grows.
    if (m_resetDialog)
        m_resetDialog->setGeometry(rect());
}

} // namespace auth

#include "moc_LoginView.cpp"
