/*
 * Builds the profile page, with a row for the avatar, a row for the name and the sign-in methods
 * below, and keeps it in step with a ProfileController. Buttons, the avatar disc and the name
 * field pass user actions to the controller; its changed signal runs refresh(), which copies the
 * controller's state back into the widgets. Picked pictures wait in the controller while a crop
 * sheet is up, and refresh() presents or closes that sheet to match. The e-mail and phone sheets
 * work on the auth service instead and report results through the page's toast callback.
 */
#include "settings/widgets/ProfilePage.h"

#include "backend/AuthService.h"
#include "foundation/Localization.h"
#include "settings/widgets/IdentityViews.h"
#include "settings/widgets/SettingsFieldBox.h"
#include "media/widgets/AvatarCropView.h"
#include "model/TextLimits.h"
#include "ui/controls/FileDialogFolder.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;

namespace settings {

namespace {

// The 44-point avatar disc: the picture or the initial, a ring that grows
// while a picture hovers over it; a click picks, a drop hands the file over.
class ProfileAvatarDisc : public QWidget
{
public:
    // The controller is read afresh at each paint and click, so the disc keeps no copy of the
    // picture or the upload state; the page calls update() on it when the controller changes.
    ProfileAvatarDisc(ProfileController *controller, std::function<void()> onClick, QWidget *parent)
        : QWidget(parent), m_controller(controller), m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("profileAvatar"));
        setFixedSize(44, 44);
        setAcceptDrops(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        const QImage &avatar = m_controller->avatar();
        if (!avatar.isNull()) {
            // The clip cuts the square image to the disc; it is lifted again before the ring is
            // drawn.
            p.setClipPath(circle);
            p.drawImage(QRectF(rect()), avatar);
            p.setClipping(false);
        } else {
            p.fillPath(circle, Theme::monogramBackground());
            p.setPen(Theme::monogramInk());
            p.setFont(Theme::font(17, QFont::DemiBold));
            p.drawText(rect(), Qt::AlignCenter, m_controller->initial());
        }
        const qreal w = m_targeted ? 2 : 1;
        p.setPen(QPen(m_targeted ? Theme::accent() : Theme::border(), w));
        p.setBrush(Qt::NoBrush);
        // The outline is inset by half the pen width so the whole stroke stays inside the widget.
        // With the 2-wide ring the ellipse runs from 1 to 43 of the 44 points and the stroke
        // covers 0 to 2 at the left edge.
        p.drawEllipse(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Only a release inside the circle counts, so a press can be abandoned by dragging off the
        // disc. The widget's corners are dead too: (3, 3) lies about 27 from the centre at (22,
        // 22), beyond the radius of 22.
        QPainterPath circle;
        circle.addEllipse(QRectF(rect()));
        if (e->button() == Qt::LeftButton && circle.contains(e->position()) && !m_controller->isUploading()
            && m_onClick)
            m_onClick();
    }
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        // A drag that is not accepted here brings no drop event, so this check also keeps files
        // away while an upload runs.
        if (e->mimeData()->hasUrls() && !m_controller->isUploading()) {
            e->acceptProposedAction();
            m_targeted = true;
            update();
        }
    }
    void dragLeaveEvent(QDragLeaveEvent *) override
    {
        m_targeted = false;
        update();
    }
    void dropEvent(QDropEvent *e) override
    {
        // Qt sends no leave event after a drop, so the highlight has to be reset here as well.
        m_targeted = false;
        update();
        // The controller decides whether the URLs are usable; its answer is passed on to the drag
        // source.
        if (m_controller->dropUrls(e->mimeData()->urls()))
            e->acceptProposedAction();
        else
            e->ignore();
    }

private:
    ProfileController *m_controller;
    std::function<void()> m_onClick;
    bool m_targeted = false;
};

} // namespace

// Creates the controller as a child of the page, so both end together. The controller gets a copy
// of toast and m_toast takes the original. Members initialise in declaration order, so
// m_controller must stay declared before m_toast, or the copy would be made from a moved-from
// callback.
ProfilePage::ProfilePage(const QString &name, const QImage &avatar, std::function<void()> onProfileChanged,
                         std::function<void(std::function<QString()>)> toast, ProfileServices services,
                         backend::AuthService *auth, QWidget *parent)
    : QWidget(parent),
      m_controller(new ProfileController(name, avatar, std::move(onProfileChanged), toast, std::move(services), this)),
      m_auth(auth), m_toast(std::move(toast))
{
    build();
}

// Works on a controller supplied by the caller, whose parent is left unchanged.
ProfilePage::ProfilePage(ProfileController *controller, std::function<void(std::function<QString()>)> toast,
                         backend::AuthService *auth, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_auth(auth), m_toast(std::move(toast))
{
    build();
}

void ProfilePage::build()
{
    setObjectName(QStringLiteral("profilePage"));
    ProfileController *c = m_controller;
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(34);
    auto *group = new SettingsGroup(std::nullopt, this);

    auto *avatarRow = new QWidget(group);
    auto *ah = new QHBoxLayout(avatarRow);
    ah->setContentsMargins(0, 0, 0, 0);
    ah->setSpacing(12);
    m_remove = new SettingsButton(L("移除"), std::nullopt, [c] { c->removeAvatar(); }, avatarRow);
    m_remove->setDestructive(true);
    m_change = new SettingsButton(L("更换头像"), std::nullopt, [this] { pickAvatar(); }, avatarRow);
    m_disc = new ProfileAvatarDisc(c, [this] { pickAvatar(); }, avatarRow);
    ah->addWidget(m_remove);
    ah->addWidget(m_change);
    ah->addWidget(m_disc);
    group->addRow(new SettingsRow(L("头像"), avatarRow,
                                  {L("点击选择或把图片拖到头像上，将上传并在评论 / 成员处显示。")}, false, group));

    auto *nameRow = new QWidget(group);
    auto *nh = new QHBoxLayout(nameRow);
    nh->setContentsMargins(0, 0, 0, 0);
    nh->setSpacing(8);
    auto *nameBox = new SettingsFieldBox(QSize(200, 28), nameRow);
    m_name = nameBox->field();
    m_name->setObjectName(QStringLiteral("profileNameField"));
    m_name->setPlaceholder(L("你的昵称"));
    nh->addWidget(nameBox);
    // Edits go straight into the controller as the draft name; nothing is saved until the save
    // button calls saveName().
    m_name->setTextBinding(Binding<QString>{[c] { return c->name(); }, [c](const QString &t) { c->setName(t); }});
    m_name->setLengthLimit(model::textlimits::name);
    m_save = new SettingsButton(L("保存"), std::nullopt, [c] { c->saveName(); }, nameRow);
    nh->addWidget(m_save);
    group->addRow(new SettingsRow(L("昵称"), nameRow, {}, true, group));
    v->addWidget(group);

    m_methods = new SignInMethodsGroup(m_auth, [this] { openEmailIdentity(); }, [this] { openPhoneIdentity(); }, this);
    v->addWidget(m_methods);

    // The identity sheets, built anew each time they come up; a click on the
    // backdrop leaves them open.
    QPointer<ProfilePage> page(this);
    // Both identity sheets report through this. The guarded pointer turns a result that arrives
    // after the page is gone into a no-op.
    const auto report = [page](std::function<QString()> wording) {
        if (page && page->m_toast)
            page->m_toast(std::move(wording));
    };
    m_emailSheet = new Sheet(this, [this, report]() -> QWidget * {
        // The account's address, none when it has none (the sheet then binds one).
        return new EmailIdentitySheet(m_auth, SignInMethodsState::of(m_auth).email, report);
    }, false);
    m_phoneSheet = new Sheet(this, [this, report]() -> QWidget * {
        // The number is read when the sheet is built, not when the page is, so each opening starts
        // from the current one. Without an auth service the sheet is told there is none.
        return new PhoneIdentitySheet(m_auth, m_auth ? m_auth->verifiedPhone() : std::nullopt, report);
    }, false);

    // The crop sheet over the window while a picked picture waits.
    QPointer<ProfileController> guard(c);
    m_crop = new Sheet(this, [guard]() -> QWidget * {
        // With no picture waiting, or the controller gone, there is nothing to crop and no content
        // is made.
        if (!guard || !guard->cropping())
            return nullptr;
        return new media::AvatarCropView(
            guard->cropping()->image,
            [guard] {
                if (guard)
                    guard->cancelCrop();
            },
            [guard](const QImage &cropped) {
                if (guard)
                    guard->uploadCropped(cropped);
            });
    }, false);
    // However the sheet closes, the waiting picture is dropped. If it stayed, the next refresh()
    // would find cropping() set with no sheet up and present it again. When refresh() itself
    // closes the sheet, cropping() was already empty.
    connect(m_crop, &Sheet::presentedChanged, this, [c](bool shown) {
        if (!shown)
            c->cancelCrop();
    });

    // Connected and run last, because refresh() uses the buttons, the name field, the disc and the
    // crop sheet without null checks.
    connect(m_controller, &ProfileController::changed, this, &ProfilePage::refresh);
    refresh();
}

// Shared by the disc and the change button. The dialog is opened without blocking: this returns at
// once, the choice arrives later through fileSelected, and the dialog deletes itself on closing.
void ProfilePage::pickAvatar()
{
    if (m_controller->isUploading())
        return;
    // A panel like the application's other choosers: in the folder of the
    // last choice, worded in the interface language.
    auto *dialog = new QFileDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(L("图片") + QStringLiteral(" (*.png *.jpg *.jpeg *.heic *.gif *.webp *.bmp)"));
    dialog->setLabelText(QFileDialog::Accept, L("选择"));
    ui::openInRememberedFolder(dialog);
    // The dialog belongs to the window, not to the page, so it can outlive the page; the guarded
    // pointer covers a choice made after that.
    QPointer<ProfilePage> self(this);
    connect(dialog, &QFileDialog::fileSelected, dialog, [self](const QString &path) {
        if (self && !path.isEmpty())
            self->m_controller->pickFile(path);
    });
    dialog->open();
}

void ProfilePage::openEmailIdentity()
{
    // An error left in the auth service by an earlier action is cleared first, so the sheet does
    // not start with it.
    if (m_auth && m_auth->error())
        m_auth->clearError();
    m_emailSheet->setPresented(true);
}

void ProfilePage::openPhoneIdentity()
{
    if (m_auth && m_auth->error())
        m_auth->clearError();
    m_phoneSheet->setPresented(true);
}

// Sets every widget from the controller's present state and keeps none of its own, so it can run
// at any time and any number of times.
void ProfilePage::refresh()
{
    const bool uploading = m_controller->isUploading();
    m_remove->setVisible(!m_controller->avatar().isNull());
    m_remove->setEnabled(!uploading);
    m_change->setEnabled(!uploading);
    m_change->setBusy(uploading);
    const bool tick = m_controller->savedNameTick();
    m_save->setText(tick ? L("已保存") : L("保存"));
    m_save->setIconName(tick ? std::optional<QString>(QStringLiteral("checkmark")) : std::nullopt);
    m_save->setBusy(m_controller->isSavingName());
    m_save->setEnabled(m_controller->canSaveName());
    // Typing already reaches the controller through the binding, so the texts usually match and
    // the field is left alone. It is rewritten only when the name differs, for instance after the
    // controller changed it.
    if (m_name->text() != m_controller->name())
        m_name->setText(m_controller->name());
    m_disc->update();
    // The controller leads and the sheet follows: a waiting picture brings it up, an emptied
    // cropping() takes it down. Comparing first means an open sheet is not presented again on each
    // change.
    if (bool(m_controller->cropping()) != m_crop->isPresented())
        m_crop->setPresented(bool(m_controller->cropping()));
}

} // namespace settings

#include "moc_ProfilePage.cpp"
