/*
 * Builds the form for a new password and wires it to a controller that decides what may be saved.
 * Edits in the two fields go to the controller; its changed signal runs refresh(), which copies
 * the notices, the working state and the button state back into the widgets. Return and the save
 * button both end in save(), which asks the controller once more before it starts. The view itself
 * keeps only whether the passwords are revealed.
 */
#include "auth/widgets/SetNewPasswordView.h"

#include "auth/widgets/AuthKit.h"
#include "auth/SetNewPasswordController.h"
#include "backend/AuthService.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace ui;
using namespace backend;
using namespace backend::client;
using namespace foundation;

namespace auth {

// The controller comes first because the connections below need it; as a child of the view it is
// deleted along with it.
SetNewPasswordView::SetNewPasswordView(AuthService *auth, QWidget *parent)
    : QWidget(parent), m_controller(new SetNewPasswordController(auth, this))
{
    auto *stack = new QStackedLayout(this);
    // StackAll keeps both layers visible; the default mode would show the form and hide the
    // backdrop.
    stack->setStackingMode(QStackedLayout::StackAll);
    auto *front = new QWidget(this);
    auto *outer = new QVBoxLayout(front);
    outer->setContentsMargins(36, 32, 36, 32);
    outer->addStretch();
    auto *column = new QWidget(front);
    // The column's own width, not its widest text's: the rows stretch
    // across it, so that the placeholder that states the rule shows whole.
    column->setFixedWidth(340);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    const QPixmap picture = imageAsset(QStringLiteral("cat-work"));
    // Without the picture its spacing is left out too, so the title heads the column with no gap
    // above it.
    if (!picture.isNull()) {
        auto *pic = new QLabel(column);
        pic->setPixmap(picture.scaledToHeight(qRound(108 * devicePixelRatioF()), Qt::SmoothTransformation));
        pic->setAlignment(Qt::AlignCenter);
        v->addWidget(pic);
        v->addSpacing(12);
    }
    auto label = [column](const QString &t, const QFont &f, const ColorPair &c) {
        auto *l = new QLabel(t, column);
        l->setAlignment(Qt::AlignCenter);
        styleLabel(l, f, c);
        return l;
    };
    v->addWidget(label(L("设置新密码"), auth::font(19, QFont::DemiBold), Palette::ink));
    v->addSpacing(6);
    v->addWidget(label(L("为你的账户设置一个新密码"), auth::font(12.5, QFont::Medium), Palette::muted));
    v->addSpacing(26);

    // One look serves both boxes, so the two rows cannot drift apart in size or style.
    FieldBox::Look look;
    look.height = 13 + 20 + 4;
    look.radius = 10;
    look.borderWidth = 1;
    look.hPadding = 13;
    look.fontSize = 13;
    look.fontWeight = QFont::Normal;
    look.iconWidth = 16;
    look.iconFollowsFocus = false;
    look.fieldBackgroundFill = false;
    look.borderIdleIsFieldBorder = false;
    m_password = new FieldBox(QStringLiteral("lock"), L("新密码（至少 6 位）"), true, look, column);
    m_confirm = new FieldBox(QStringLiteral("lock"), L("确认新密码"), true, look, column);
    // Both eyes flip the one m_show, and each click applies it to both boxes: a click on either
    // eye reveals both rows, and the next, on whichever eye, hides both.
    for (FieldBox *box : {m_password, m_confirm}) {
        auto *eye = box->addEyeButton(12);
        connect(eye, &QAbstractButton::clicked, this, [this] {
            m_show = !m_show;
            m_password->setRevealed(m_show);
            m_confirm->setRevealed(m_show);
        });
    }
    // textChanged also fires for text set from code, which textEdited does not, so the controller
    // follows the fields either way.
    connect(m_password->edit(), &QLineEdit::textChanged, m_controller, &SetNewPasswordController::setPassword);
    connect(m_confirm->edit(), &QLineEdit::textChanged, m_controller, &SetNewPasswordController::setConfirmation);
    connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] { returnPressed(true); });
    connect(m_confirm->edit(), &QLineEdit::returnPressed, this, [this] { returnPressed(false); });
    v->addWidget(m_password);
    v->addSpacing(10);
    v->addWidget(m_confirm);

    m_mismatch = new NoticeLine(11.5, Qt::AlignLeft, column);
    m_mismatch->setFont(auth::font(11.5, QFont::Medium));
    m_mismatch->setColorFn(mismatchRed);
    // The gap is the line's own margin, not a layout spacing, so it disappears together with the
    // line when that is hidden.
    m_mismatch->setContentsMargins(0, 10, 0, 0);
    v->addWidget(m_mismatch);
    m_error = new NoticeLine(11.5, Qt::AlignLeft, column);
    m_error->setFont(auth::font(11.5, QFont::Medium));
    m_error->setColorFn(mismatchRed);
    m_error->setContentsMargins(0, 10, 0, 0);
    v->addWidget(m_error);
    v->addSpacing(18);
    m_save = new PrimaryButton(L("保存并登录"), column);
    m_save->setCornerRadius(-1);
    m_save->setDisabledLook(PrimaryButton::DisabledLook::MutedFill);
    m_save->setTitleFont(auth::font(13, QFont::Medium));
    // Measured with the same font as the title above; change the two together, or the height no
    // longer fits the text.
    m_save->setFixedHeight(QFontMetrics(auth::font(13, QFont::Medium)).height() + 20);
    connect(m_save, &QAbstractButton::clicked, this, &SetNewPasswordView::save);
    v->addWidget(m_save);
    v->addSpacing(12);
    auto *cancel = new LinkButton(L("取消"), 12, QFont::Medium, column);
    connect(cancel, &QAbstractButton::clicked, this, &SetNewPasswordView::cancel);
    v->addWidget(cancel, 0, Qt::AlignHCenter);

    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch();
    stack->addWidget(front);
    stack->addWidget(new Backdrop(this));
    // The form has to lie above the backdrop, which would otherwise be painted over it.
    front->raise();

    connect(m_controller, &SetNewPasswordController::changed, this, &SetNewPasswordView::refresh);
    // No changed signal has come yet, so the first state is fetched here; otherwise the save
    // button would keep its default state until the first edit.
    refresh();
}

bool SetNewPasswordView::passwordsDiffer() const
{
    return m_controller->passwordsDiffer();
}

bool SetNewPasswordView::canSave() const
{
    return m_controller->canSave();
}

QString SetNewPasswordView::errorText() const
{
    return m_controller->errorText();
}

bool SetNewPasswordView::mismatchShown() const
{
    // isHidden() rather than !isVisible(): a child of a view that is not on screen yet is not
    // visible, even when its notice is due.
    return !m_mismatch->isHidden();
}

void SetNewPasswordView::refresh()
{
    m_mismatch->setNotice(m_controller->mismatchText());
    m_error->setNotice(m_controller->errorText());
    m_save->setWorking(m_controller->isWorking());
    m_save->setEnabled(m_controller->canSave());
}

// Saves from either row once saving is allowed. Until then, Return in the first row moves on to
// the confirmation, and in the second it does nothing.
void SetNewPasswordView::returnPressed(bool fromFirstRow)
{
    if (canSave())
        save();
    else if (fromFirstRow)
        m_confirm->edit()->setFocus();
}

void SetNewPasswordView::save()
{
    // save() is public and can be called without the button, so a disabled button alone does not
    // keep it from running.
    if (!canSave())
        return;
    // focusWidget() is null when no child has had the focus.
    if (QWidget *f = focusWidget())
        f->clearFocus();
    m_controller->save();
}

// Not tied to canSave(), so the user can leave with empty or differing fields.
void SetNewPasswordView::cancel()
{
    m_controller->cancel();
}

} // namespace auth

#include "moc_SetNewPasswordView.cpp"
