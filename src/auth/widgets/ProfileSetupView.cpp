/*
 * Lays out the profile set-up form and ties it to a ProfileSetupController, which holds the values
 * and decides what is allowed. Each edit goes to the controller as it is typed; the controller's
 * changed signal comes back to refresh(), which updates the notice and the submit button.
 * Submitting and signing out, by click or key, are handed to the controller too, so the view keeps
 * no state beyond whether the passwords are shown.
 */
#include "auth/widgets/ProfileSetupView.h"

#include "auth/widgets/AuthKit.h"
#include "auth/widgets/AuthContentScroll.h"
#include "auth/widgets/LoginView.h"
#include "auth/ProfileSetupController.h"
#include "backend/AuthService.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "foundation/Settings.h"
#include "model/TextLimits.h"
#include "ui/controls/LengthLimit.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace ui;
using namespace backend;
using namespace backend::client;
using namespace foundation;

namespace auth {

ProfileSetupView::ProfileSetupView(AuthService *auth, QWidget *parent)
    : QWidget(parent), m_controller(new ProfileSetupController(auth, this))
{
    auto *column = new QWidget;
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // A missing picture drops the label together with its gap, so the title moves up to the top of
    // the column.
    const QPixmap picture = imageAsset(QStringLiteral("cat-photo"));
    if (!picture.isNull()) {
        auto *pic = new QLabel(column);
        pic->setPixmap(picture.scaled(QSize(80, 80) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pic->setAlignment(Qt::AlignCenter);
        v->addWidget(pic);
        v->addSpacing(10);
    }
    auto *title = new QLabel(L("完善你的资料"), column);
    title->setAlignment(Qt::AlignCenter);
    styleLabel(title, auth::font(14, QFont::Medium), Palette::muted);
    v->addWidget(title);
    v->addSpacing(22);

    // Adds a caption, a gap of 7, the box and then the given gap below. The order of the calls
    // further down is therefore the order on screen.
    auto row = [column, v](const QString &label, FieldBox *box, int below) {
        auto *l = new QLabel(label, column);
        styleLabel(l, auth::font(10.5, QFont::Medium, 0.5), Palette::muted);
        v->addWidget(l);
        v->addSpacing(7);
        v->addWidget(box);
        v->addSpacing(below);
    };
    m_nickname = new FieldBox(QStringLiteral("person"), L("你的名字"), false, column);
    m_password = new FieldBox(QStringLiteral("lock"), L("密码（至少6位）"), true, column);
    m_confirm = new FieldBox(QStringLiteral("lock"), L("再输一遍密码"), true, column);
    auto *eye = m_password->addEyeButton(14);
    // One button drives both password boxes, so the two are shown or masked together and can be
    // compared by eye.
    connect(eye, &QAbstractButton::clicked, this, [this] {
        m_show = !m_show;
        m_password->setRevealed(m_show);
        m_confirm->setRevealed(m_show);
    });
    row(L("昵称"), m_nickname, 14);
    row(L("密码"), m_password, 14);
    row(L("确认密码"), m_confirm, 22);
    ui::limitLength(m_nickname->edit(), model::textlimits::name);
    // From here on the controller has the current text of all three boxes, so submit() needs no
    // arguments and does not read the widgets.
    connect(m_nickname->edit(), &QLineEdit::textChanged, m_controller, &ProfileSetupController::setNickname);
    connect(m_password->edit(), &QLineEdit::textChanged, m_controller, &ProfileSetupController::setPassword);
    connect(m_confirm->edit(), &QLineEdit::textChanged, m_controller, &ProfileSetupController::setConfirmation);

    m_error = new NoticeLine(12, Qt::AlignHCenter, column);
    m_error->setColorFn(noticeRed);
    m_error->setContentsMargins(0, 0, 0, 14);
    v->addWidget(m_error);
    m_submit = new PrimaryButton(L("完成并进入"), column);
    connect(m_submit, &QAbstractButton::clicked, this, &ProfileSetupView::submit);
    v->addWidget(m_submit);
    v->addSpacing(14);
    auto *out = new LinkButton(L("退出登录"), 12, QFont::Normal, column);
    out->setColorFn([] { return Theme::muted(); });
    connect(out, &QAbstractButton::clicked, this, &ProfileSetupView::signOut);
    v->addWidget(out, 0, Qt::AlignHCenter);

    auto *stack = new QStackedLayout(this);
    // StackAll keeps both pages visible at once, which a stacked layout does not do by default;
    // the Backdrop would otherwise stay hidden behind the form's page.
    stack->setStackingMode(QStackedLayout::StackAll);
    auto *scroll = new AuthContentScroll(column, this);
    stack->addWidget(scroll);
    stack->addWidget(new Backdrop(this));
    // The form has to lie above the Backdrop, both to be seen and to receive the mouse.
    scroll->raise();

    // Connected after the widgets exist, because refresh() uses m_error and m_submit. The direct
    // call sets the initial state, as no change has been signalled yet.
    connect(m_controller, &ProfileSetupController::changed, this, &ProfileSetupView::refresh);
    refresh();
}

bool ProfileSetupView::canSubmit() const
{
    return m_controller->canSubmit();
}

// Reads everything anew from the controller and keeps nothing, so it can be called at any time and
// any number of times.
void ProfileSetupView::refresh()
{
    m_error->setNotice(m_controller->errorText());
    m_submit->setWorking(m_controller->isWorking());
    m_submit->setEnabled(m_controller->canSubmit());
}

// Does not test canSubmit() itself: a disabled button sends no click, and the key handler asks
// first. A new caller should do the same.
void ProfileSetupView::submit()
{
    m_controller->submit();
}

void ProfileSetupView::signOut()
{
    m_controller->signOut();
}

void ProfileSetupView::keyPressEvent(QKeyEvent *e)
{
    // Return and the keypad's Enter are separate keys in Qt. A line edit passes them on to its
    // parents, so pressing either in any box arrives here. The event is accepted even when the
    // form is incomplete, which keeps it from travelling on to an outer widget.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (canSubmit())
            submit();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ProfileSetupView::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A zero timer runs once control is back in the event loop, after the show has been handled.
    // The edit is the timer's context, so nothing happens if it is destroyed first.
    QTimer::singleShot(0, m_nickname->edit(), qOverload<>(&QWidget::setFocus));
}

} // namespace auth

#include "moc_ProfileSetupView.cpp"
