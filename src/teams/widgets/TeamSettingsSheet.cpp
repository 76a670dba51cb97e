// The settings sheet of a team: its picture (with the crop sheet), name and
// default permission for owners and admins, and dissolving or leaving it.

#include "teams/widgets/TeamSheets.h"

#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "media/AvatarInitial.h"
#include "media/widgets/AvatarCropView.h"
#include "media/widgets/AvatarImage.h"
#include "model/PermissionLevel.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "model/TextLimits.h"
#include "store/Store.h"
#include "teams/TeamSettingsController.h"
#include "teams/widgets/TeamControls.h"
#include "teams/widgets/TeamSheetKit.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/PlainButton.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

using foundation::L;
using foundation::Lf;
using foundation::Ln;
using model::PermissionLevel;
using model::Team;
namespace Palette = ui::Palette;
using ui::Theme;

namespace teams {

namespace {

// The filled action buttons of the settings sheet: the exit capsule and
// the accent save button.
class TeamSettingsActionButton : public TeamTextButton
{
public:
    // The 44 is added to the measured text width and 36 is the height, both through
    // TeamTextButton::sizeHint(). `exit` is fixed for the button's life and picks the branch that
    // paintEvent() takes.
    TeamSettingsActionButton(bool exit, QWidget *parent) : TeamTextButton(44, 36, parent), m_exit(exit)
    {
        setMinimumHeight(36);
    }
    // Dimming changes how the button is painted and leaves its enabled state alone;
    // TeamSettingsSheet::sync() sets the two from different conditions.
    void setDimmed(bool dimmed)
    {
        m_dimmed = dimmed;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in from the edge, the 1-wide outline is not cut off by the widget's bounds.
        // A button 36 high gives `r` a height of 35, so the capsule's corner radius is 17.5.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_exit) {
            p.setPen(QPen(Theme::border(), 1));
            p.setBrush(Theme::card());
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
            QColor red(255, 59, 48);
            red.setAlphaF(0.85);
            p.setPen(red);
            p.setFont(textFont());
            p.drawText(rect(), Qt::AlignCenter, text());
        } else {
            // The opacity covers the accent fill and the text together. The exit branch does not
            // look at m_dimmed.
            p.setOpacity(m_dimmed ? 0.5 : 1.0);
            paintAccent(p, r, true);
        }
    }

private:
    bool m_exit;
    bool m_dimmed = false;
};

// The settings sheet's avatar with its drop ring.
class TeamSettingsAvatarBox : public QWidget
{
public:
    // The fixed 64 by 64 matches the size rebuildAvatar() gives the picture, which it lays over
    // the whole box by hand because the box has no layout.
    TeamSettingsAvatarBox(TeamSettingsController *controller, QWidget *parent)
        : QWidget(parent), m_controller(controller)
    {
        setFixedSize(64, 64);
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        // A drag without URLs is left unaccepted, so the ring stays off and Qt does not offer the
        // drop here.
        if (!e->mimeData()->hasUrls())
            return;
        e->acceptProposedAction();
        setTargeted(true);
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { setTargeted(false); }
    void dropEvent(QDropEvent *e) override
    {
        // Qt sends no leave event after a drop, so the ring has to be switched off here, whether
        // or not the controller takes the files.
        setTargeted(false);
        if (m_controller && m_controller->acceptDrop(e->mimeData()->urls()))
            e->acceptProposedAction();
        else
            e->ignore();
    }

public:
    // The ring is drawn over the avatar by a child laid on top.
    void setTargeted(bool on)
    {
        m_targeted = on;
        // The ring is made at the first drag and then kept, with `on` deciding whether it paints.
        // The box has a fixed size, so setting the geometry once is enough.
        if (!m_ring) {
            m_ring = new RingOverlay(this);
            m_ring->setGeometry(rect());
        }
        m_ring->on = on;
        m_ring->raise();
        m_ring->show();
        m_ring->update();
    }
    bool isTargeted() const { return m_targeted; }

private:
    class RingOverlay : public QWidget
    {
    public:
        explicit RingOverlay(QWidget *parent) : QWidget(parent)
        {
            // The ring covers the whole box, so without this it would take the mouse events meant
            // for what lies beneath.
            setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        bool on = false;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            if (!on)
                return;
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Theme::accent(), 2));
            p.setBrush(Qt::NoBrush);
            // A 2-wide pen reaches 1 to either side of its path, so the inset of 1 keeps the
            // stroke inside: in the 64 box the ellipse runs from 1 to 63 and its stroke from 0 to
            // 64.
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    };
    // The controller and this box are both children of the sheet, so the controller may be
    // destroyed first; the pointer then turns null instead of dangling.
    QPointer<TeamSettingsController> m_controller;
    RingOverlay *m_ring = nullptr;
    bool m_targeted = false;
};

} // namespace

// Builds the widgets once and leaves the text and state that depend on the team to sync(). The
// controller is a child of the sheet and holds the edited values; the buttons and fields call it,
// its changed() signal comes back to sync(), and sync() writes the result into the widgets. `team`
// and `ctx.store` may be null, in which case their signals are not connected.
TeamSettingsSheet::TeamSettingsSheet(Team *team, cloudsync::SyncContext ctx, std::function<void()> onClose,
                                     std::function<void()> onGone, QWidget *parent)
    : QWidget(parent), m_controller(new TeamSettingsController(ctx, team, onClose, std::move(onGone), this))
{
    setObjectName(QStringLiteral("teamSettingsSheet"));
    setFixedWidth(420);
    // The callbacks below hold this guarded pointer and test it, because some of them, such as the
    // file dialog's, can run after the sheet and its controller are gone.
    QPointer<TeamSettingsController> c(m_controller);
    // Read once, here: it decides which widgets exist. An owner or admin gets the picture buttons,
    // name field, permission options and save button; anyone else gets the name and member count
    // labels. Code that runs later, like sync(), must test these members for null.
    const bool manage = m_controller->canManage();
    // Header: title, the team's name, "完成".
    const TeamSheetColumn sheet = layOutTeamSheet(this, QMargins(20, 14, 20, 14), 8);
    QVBoxLayout *v = sheet.column;
    QHBoxLayout *hh = sheet.header;
    QWidget *header = hh->parentWidget();
    QLabel *heading = ui::plainTextLabel(QString(), Theme::font(15, QFont::DemiBold, -0.3), Palette::ink, header);
    followLanguage(heading, [heading] { heading->setText(L("团队设置")); });
    hh->addWidget(heading);
    // No text and no language hook here, since the title is the team's own name, which sync()
    // fills in.
    m_title = ui::plainTextLabel(QString(), Theme::font(13, QFont::Medium), Palette::muted, header);
    hh->addWidget(m_title);
    hh->addStretch();
    auto *done = new ui::PlainButton([] { return L("完成"); }, Theme::font(14, QFont::Medium), Palette::secondary,
                                     header);
    done->setObjectName(QStringLiteral("teamSettingsDone"));
    connect(done, &QAbstractButton::clicked, this, [c] {
        if (c)
            c->close();
    });
    hh->addWidget(done);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(16);

    // The picture row.
    auto *avatarRow = new QHBoxLayout;
    avatarRow->setSpacing(14);
    m_avatarBox = new TeamSettingsAvatarBox(m_controller, this);
    avatarRow->addWidget(m_avatarBox, 0, Qt::AlignTop);
    auto *textColumn = new QVBoxLayout;
    if (manage) {
        textColumn->setSpacing(5);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        auto *change = new ui::GhostButton(this);
        change->setObjectName(QStringLiteral("teamChangeAvatar"));
        change->setCapsule(true);
        change->setPadding(QMargins(13, 6, 13, 6));
        // The dialog is non-modal and belongs to the window, so the user can close this sheet
        // while it is open. A file chosen after that finds `c` null and is dropped.
        connect(change, &QAbstractButton::clicked, this, [this, c] {
            chooseAvatarFile(this, L("选择团队头像"), [c](const QString &file) {
                if (c)
                    c->pickFile(file);
            });
        });
        // The label is left to sync(), because it changes between the normal wording and the
        // uploading one.
        m_change = change;
        buttons->addWidget(change);
        auto *remove = new ui::GhostButton(this);
        remove->setObjectName(QStringLiteral("teamRemoveAvatar"));
        remove->setCapsule(true);
        remove->setPadding(QMargins(13, 6, 13, 6));
        followLanguage(remove, [remove] { remove->setLabel(L("移除"), Theme::font(13, QFont::Medium), QColor(192, 57, 43)); });
        connect(remove, &QAbstractButton::clicked, this, [c] {
            if (c)
                c->removeAvatar();
        });
        m_remove = remove;
        buttons->addWidget(remove);
        buttons->addStretch();
        textColumn->addLayout(buttons);
        auto *hint = ui::plainTextLabel(QString(), Theme::font(11), Palette::muted, this);
        followLanguage(hint, [hint] { hint->setText(L("点击选择或把图片拖到头像上，选图后可拖动缩放裁剪")); });
        hint->setWordWrap(true);
        textColumn->addWidget(hint);
    } else {
        textColumn->setSpacing(3);
        m_memberName = ui::plainTextLabel(QString(), Theme::font(15, QFont::DemiBold), Palette::ink, this);
        textColumn->addWidget(m_memberName);
        m_memberCount = ui::plainTextLabel(QString(), Theme::font(12), Palette::muted, this);
        textColumn->addWidget(m_memberCount);
    }
    textColumn->addStretch();
    avatarRow->addLayout(textColumn, 1);
    body->addLayout(avatarRow);

    if (manage) {
        auto *nameGroup = new QVBoxLayout;
        nameGroup->setSpacing(7);
        QLabel *nameLabel = ui::plainTextLabel(QString(), Theme::font(11, QFont::Medium, 0.5), Palette::muted, this);
        followLanguage(nameLabel, [nameLabel] { nameLabel->setText(L("团队名称")); });
        nameGroup->addWidget(nameLabel);
        m_name = new ui::TextField(this);
        m_name->setObjectName(QStringLiteral("teamSettingsName"));
        followLanguage(m_name, [name = m_name] { name->setPlaceholder(L("团队名称")); });
        m_name->setFontSpec(14, QFont::DemiBold);
        // The field edits the controller's value rather than the team's, so typing does not touch
        // the team's name before a save. The getter returns an empty string once the controller is
        // gone.
        m_name->setTextBinding({[c] { return c ? c->editName() : QString(); }, [c](const QString &text) {
                                    if (c)
                                        c->setEditName(text);
                                }});
        m_name->setLengthLimit(model::textlimits::name);
        m_name->refresh();
        auto *nameBox = new TeamRoundedBox(Palette::card, 10, this, true);
        auto *nb = new QHBoxLayout(nameBox);
        nb->setContentsMargins(12, 9, 12, 9);
        nb->addWidget(m_name);
        nameGroup->addWidget(nameBox);
        body->addLayout(nameGroup);

        auto *permGroup = new QVBoxLayout;
        permGroup->setSpacing(7);
        QLabel *permLabel = ui::plainTextLabel(QString(), Theme::font(11, QFont::Medium, 0.5), Palette::muted, this);
        followLanguage(permLabel, [permLabel] { permLabel->setText(L("成员默认权限")); });
        permGroup->addWidget(permLabel);
        m_options = new TeamPermissionOptions(this);
        // The options start from the controller's edited permission, and sync() sets them again
        // whenever the controller reports a change.
        m_options->setSelected(m_controller->editPermission());
        connect(m_options, &TeamPermissionOptions::picked, this, [c](PermissionLevel level) {
            if (c)
                c->setEditPermission(level);
        });
        permGroup->addWidget(m_options);
        auto *caption = ui::plainTextLabel(QString(), Theme::font(11), Palette::muted, this);
        followLanguage(caption, [caption] { caption->setText(L("作用于团队可见项目；改动对全部成员即时生效。")); });
        caption->setWordWrap(true);
        permGroup->addWidget(caption);
        body->addLayout(permGroup);
    } else {
        auto *note = ui::plainTextLabel(QString(), Theme::font(13), Palette::muted, this);
        followLanguage(note, [note] { note->setText(L("只有团队所有者或管理员可以修改团队设置。")); });
        note->setWordWrap(true);
        body->addWidget(note);
    }

    m_error = new QLabel(this);
    // Plain text keeps a message that happens to contain markup from being rendered as rich text.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setObjectName(QStringLiteral("sheetError"));
    m_error->setWordWrap(true);
    m_error->setFont(Theme::font(12));
    {
        // palette() gives a copy to change, so it has to be set back on the label to have an
        // effect.
        QPalette p = m_error->palette();
        p.setColor(QPalette::WindowText, QColor(255, 59, 48));
        m_error->setPalette(p);
    }
    body->addWidget(m_error);
    body->addWidget(new TeamSheetRule(this));

    auto *actions = new QHBoxLayout;
    auto *exit = new TeamSettingsActionButton(true, this);
    exit->setObjectName(QStringLiteral("teamExit"));
    // The wording follows the role at this moment; sync() sets it again when the role changes.
    exit->setText(m_controller->isOwner() ? L("解散团队") : L("退出团队"));
    m_exit = exit;
    connect(exit, &QAbstractButton::clicked, this, [this, c] {
        if (!c)
            return;
        // A second click discards the alert of the first, so they do not pile up. deleteLater()
        // puts the deletion off until control is back in the event loop, so an alert still
        // handling an event is not destroyed under its own code.
        if (m_confirm)
            m_confirm->deleteLater();
        // The owner dissolves the team, anyone else leaves it.
        const bool owner = c->isOwner();
        // Worded each time it is read: a language chosen while it shows
        // rewords it.
        m_confirm = ui::showAlert(
            this, [owner] { return owner ? L("解散团队？") : L("退出团队？"); },
            [owner]() -> std::optional<QVariant> { return QVariant(owner); },
            [owner](const QVariant &) -> std::optional<QString> {
                return owner ? L("团队项目不会被删除，将回落为各自创建者的个人项目。此操作无法撤销。")
                             : L("退出后你将无法访问该团队及其项目，需重新受邀才能加入。");
            },
            [c, owner](const QVariant &) -> QList<ui::AlertAction> {
                // Cancel carries an empty action, so choosing it calls nothing on the controller.
                return {{L("取消"), ui::AlertAction::Role::cancel, {}},
                        {owner ? L("解散") : L("退出"), ui::AlertAction::Role::destructive, [c, owner] {
                             // `owner` was captured at the click, so the action run is the one the
                             // alert's title and button named, even if the role changes while it
                             // is open. The controller is tested again because it may be gone by
                             // the time the user answers.
                             if (!c)
                                 return;
                             if (owner)
                                 c->dissolve();
                             else
                                 c->leave();
                         }}};
            });
        m_confirm->setPresented(true);
    });
    actions->addWidget(exit);
    actions->addStretch();
    if (manage) {
        auto *save = new TeamSettingsActionButton(false, this);
        save->setObjectName(QStringLiteral("teamSave"));
        connect(save, &QAbstractButton::clicked, this, [c] {
            if (c)
                c->save();
        });
        m_save = save;
        actions->addWidget(save);
    }
    body->addLayout(actions);
    v->addLayout(body);

    // The crop sheet over this one while a picked picture waits.
    m_crop = new ui::Sheet(this, [c]() -> QWidget * {
        // Without a waiting picture there is nothing to crop, and the null result says so. The
        // test also has to come before the dereference of the optional below.
        if (!c || !c->croppingImage())
            return nullptr;
        return new media::AvatarCropView(c->croppingImage()->image, [c] {
            if (c)
                c->cropCancelled();
        }, [c](const QImage &image) {
            if (c)
                c->cropped(image);
        });
    });

    // sync() reads everything afresh, so each of these signals can lead to it without saying what
    // changed, and extra calls do no harm.
    connect(m_controller, &TeamSettingsController::changed, this, &TeamSettingsSheet::sync);
    if (team) {
        connect(team, &Team::nameChanged, this, &TeamSettingsSheet::sync);
        connect(team, &Team::avatarPathChanged, this, &TeamSettingsSheet::sync);
        // The viewer's own role (made owner by a transfer) changes the exit
        // button; members joining or leaving change the count.
        connect(team, &Team::myRoleRawValueChanged, this, &TeamSettingsSheet::sync);
    }
    if (store::Store *store = ctx.store) {
        // The store reports rows of all entities, so others are filtered out here. The team is not
        // compared: a member row of another team also causes a sync(), which then just finds the
        // same count.
        const auto rows = [this](const store::StoreEntity *entity, const QList<store::PersistentModel *> &) {
            if (entity == &model::TeamMember::staticEntity())
                sync();
        };
        connect(store, &store::Store::rowsInserted, this, rows);
        connect(store, &store::Store::rowsRemoved, this, rows);
    }
    // The painting code asks Theme for its colours each time, so a repaint is enough to follow a
    // new appearance. qOverload picks the update() without arguments.
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    // This must come before the first sync(), which reads m_avatar without a null test and
    // compares m_avatarKey with the controller's key.
    rebuildAvatar();
    // The texts computed from the state follow the language too.
    followLanguage(this, [this] { sync(); });
}

Team *TeamSettingsSheet::team() const
{
    return m_controller->team();
}

// The field is made just for those who could manage the team when the sheet was built; otherwise
// there is none to return.
QLineEdit *TeamSettingsSheet::nameField() const
{
    return m_name;
}

// Replaces the avatar widget instead of updating it, for when the reload key has changed, even if
// the path is the same. Without a team it shows no picture and the initial made from an empty
// name.
void TeamSettingsSheet::rebuildAvatar()
{
    Team *team = m_controller->team();
    delete m_avatar;
    m_avatar = new media::AvatarImage(team ? team->avatarPath() : std::nullopt, 64,
                                      media::avatarInitial(team ? team->name() : QString()), Palette::accent,
                                      Palette::onAccent, m_avatarBox);
    m_avatar->setGeometry(m_avatarBox->rect());
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    m_avatar->show();
    // A new child starts on top of its siblings, so after a rebuild it would cover the drop ring
    // if it were not lowered.
    m_avatar->lower();
    // Remembering the key ends the mismatch; otherwise each sync() would build the avatar again.
    m_avatarKey = m_controller->avatarReloadKey();
}

// Brings the widgets in line with the controller and the team. It can run at any time after
// construction and as often as needed. If the team is gone it returns at once and the sheet keeps
// what it last showed.
void TeamSettingsSheet::sync()
{
    Team *team = m_controller->team();
    if (!team)
        return;
    // A changed key calls for a new widget. With the same key, a new path or a new initial is set
    // on the existing one, and if neither differs the avatar is left alone.
    if (m_avatarKey != m_controller->avatarReloadKey())
        rebuildAvatar();
    else if (m_avatar->path() != team->avatarPath() || m_avatar->initial() != media::avatarInitial(team->name())) {
        m_avatar->setPath(team->avatarPath());
        m_avatar->setInitial(media::avatarInitial(team->name()));
    }
    m_title->setText(team->name());
    if (m_memberName) {
        m_memberName->setText(team->name());
        // members() can hold entries that are no longer live, and these are not counted: five
        // members with one not live show as 4.
        const auto live = std::count_if(team->members().cbegin(), team->members().cend(),
                                        [](const model::TeamMember *m) { return m->isLive(); });
        m_memberCount->setText(Ln("%lld 位成员", qint64(live)));
    }
    const bool uploading = m_controller->isUploadingAvatar();
    // The cast holds because the constructor stores nothing but a GhostButton here; it gives
    // access to setLabel(). Null means the viewer cannot manage the team.
    if (auto *change = static_cast<ui::GhostButton *>(m_change)) {
        change->setLabel(uploading ? L("上传中…") : L("更换头像"), Theme::font(13, QFont::Medium), Palette::ink);
        change->setEnabled(!uploading);
    }
    if (m_remove) {
        // The button is hidden when there is no picture to remove, and merely disabled while an
        // upload runs.
        m_remove->setVisible(m_controller->hasAvatar());
        m_remove->setEnabled(!uploading);
    }
    // While the user types, the binding has already given the controller the same text, so the
    // field is not refreshed under the cursor. The refresh is for values that changed elsewhere.
    if (m_name && m_name->text() != m_controller->editName())
        m_name->refresh();
    if (m_options)
        m_options->setSelected(m_controller->editPermission());
    if (auto *save = static_cast<TeamSettingsActionButton *>(m_save)) {
        // Saving wins over saved, and saved over the plain wording. A blank name disables and dims
        // the button; a running save disables it but leaves it at full strength, so its progress
        // text stays easy to read.
        save->setText(m_controller->isSaving() ? L("保存中…") : m_controller->isSaved() ? L("已保存") : L("保存修改"));
        save->setEnabled(!m_controller->isSaving() && !m_controller->nameIsBlank());
        save->setDimmed(m_controller->nameIsBlank());
        // The button's size hint is measured from its text, so the layout has to ask for it again
        // when the wording changes length.
        save->updateGeometry();
    }
    m_exit->setText(m_controller->isOwner() ? L("解散团队") : L("退出团队"));
    const std::optional<QString> error = m_controller->errorMessage();
    // A hidden label takes no room in the layout, so the sheet has no gap when there is no error.
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    // The crop sheet follows the controller's state: it is presented while a picture waits and
    // withdrawn once cropping or cancelling has cleared it.
    m_crop->setPresented(m_controller->croppingImage().has_value());
}

// The width repeats the fixed 420 of the constructor; the height is what the layout asks for, so
// it changes with the error line and the rows shown.
QSize TeamSettingsSheet::sizeHint() const
{
    return {420, layout()->sizeHint().height()};
}

void TeamSettingsSheet::paintEvent(QPaintEvent *)
{
    paintSheetBackground(this, Theme::surface());
}

void TeamSettingsSheet::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A spontaneous show event comes from the window system, for example when a minimised window
    // is restored, and must not load again. On a show made by the program, sync() runs after
    // load() to display the state it leaves.
    if (!e->spontaneous()) {
        m_controller->load();
        sync();
    }
}

} // namespace teams
