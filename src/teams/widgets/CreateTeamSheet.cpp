// The sheet that creates a team: picture, name, default permission.

#include "teams/widgets/TeamSheets.h"

#include "foundation/Localization.h"
#include "model/PermissionLevel.h"
#include "model/TextLimits.h"
#include "teams/CreateTeamController.h"
#include "teams/widgets/TeamControls.h"
#include "teams/widgets/TeamSheetKit.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/PlainButton.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using foundation::L;
using model::PermissionLevel;
namespace Palette = ui::Palette;
using ui::Theme;

namespace teams {

// The widget tree is built once here. Texts and states that depend on the controller stay empty
// until sync() fills them. onClose is copied, because the controller, the header and the cancel
// button each need it; onCreated is moved, since the controller alone uses it.
CreateTeamSheet::CreateTeamSheet(cloudsync::SyncContext ctx, std::function<void()> onClose,
                                 std::function<void(const QUuid &)> onCreated, QWidget *parent)
    : QWidget(parent), m_controller(new CreateTeamController(ctx, onClose, std::move(onCreated), this))
{
    setObjectName(QStringLiteral("createTeamSheet"));
    setFixedWidth(440);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *header = new ui::SheetHeader(L("创建团队"), QString(), [onClose] {
        if (onClose)
            onClose();
    }, nullptr, this);
    followLanguage(header, [header] { header->titleLabel()->setText(L("创建团队")); });
    v->addWidget(header);

    QScrollArea *scroll = newScrollBody(this);
    auto *content = new QWidget(scroll);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(20);

    // The picture.
    auto *avatarSection = new QVBoxLayout;
    avatarSection->setSpacing(8);
    m_picker = new TeamAvatarPicker(content);
    m_picker->setObjectName(QStringLiteral("teamAvatarPicker"));
    // The lambdas below hold this guarded pointer rather than m_controller, so a callback that
    // runs after the controller is gone does nothing. For a drop, a null pointer yields false,
    // which the picker turns into an ignored drop.
    QPointer<CreateTeamController> c(m_controller);
    m_picker->setDropHandler([c](const QList<QUrl> &urls) { return c && c->handleAvatarDrop(urls); });
    // The file callback captures the guarded controller and not the sheet. The chosen file goes to
    // loadAvatar(), and the picker changes once the controller emits changed and sync() runs.
    connect(m_picker, &TeamAvatarPicker::clicked, this, [this, c] {
        chooseAvatarFile(this, L("选择团队头像"), [c](const QString &file) {
            if (c)
                c->loadAvatar(file);
        });
    });
    avatarSection->addWidget(m_picker, 0, Qt::AlignLeft);
    auto *captionRow = new QHBoxLayout;
    captionRow->setSpacing(10);
    m_caption = ui::plainTextLabel(QString(), Theme::font(12, QFont::Normal, 0.055), Palette::muted, content);
    captionRow->addWidget(m_caption);
    m_clear = new ui::PlainButton([] { return L("清除"); }, Theme::font(12, QFont::Medium), Palette::secondary, content);
    m_clear->setObjectName(QStringLiteral("teamAvatarClear"));
    connect(m_clear, &QAbstractButton::clicked, this, [c] {
        if (c)
            c->clearAvatar();
    });
    captionRow->addWidget(m_clear);
    captionRow->addStretch();
    avatarSection->addLayout(captionRow);
    body->addLayout(avatarSection);

    // The name.
    auto *nameSection = new QVBoxLayout;
    nameSection->setSpacing(7);
    auto *nameLabel = new ui::FieldLabel(QString(), content);
    followLanguage(nameLabel, [nameLabel] { nameLabel->setText(L("团队名称")); });
    nameSection->addWidget(nameLabel);
    m_name = new ui::TextField(content);
    m_name->setObjectName(QStringLiteral("teamName"));
    followLanguage(m_name, [name = m_name] { name->setPlaceholder(L("例如：Quenlo创作组")); });
    m_name->setFontSpec(14);
    // The field reads and writes the name through the controller, so the sheet keeps no second
    // copy and sync() has no name to push.
    m_name->setTextBinding({[c] { return c ? c->name() : QString(); }, [c](const QString &text) {
                                if (c)
                                    c->setName(text);
                            }});
    m_name->setLengthLimit(model::textlimits::name);
    m_name->setOnReturn([c] {
        if (c)
            c->create();
    });
    nameSection->addWidget(new ui::FieldStyle(m_name, content));
    body->addLayout(nameSection);

    // The default permission.
    auto *permSection = new QVBoxLayout;
    permSection->setSpacing(8);
    auto *permLabel = new ui::FieldLabel(QString(), content);
    followLanguage(permLabel, [permLabel] { permLabel->setText(L("成员默认权限")); });
    permSection->addWidget(permLabel);
    auto *card = new TeamRoundedBox(Palette::card, 10, content, true);
    card->setObjectName(QStringLiteral("teamChoiceCard"));
    auto *cardLayout = new QVBoxLayout(card);
    // One pixel on each side keeps the rows, and the hover fill they paint, off the card's
    // outermost pixel.
    cardLayout->setContentsMargins(1, 1, 1, 1);
    cardLayout->setSpacing(0);
    // The titles and subtitles are translation keys, looked up later with L(). The position must
    // agree with the order of the entries, because it decides which corners of a row's hover fill
    // are rounded: an entry added at the end takes over last, and viewOnly becomes middle.
    const struct
    {
        const char *title;
        const char *subtitle;
        PermissionLevel value;
        TeamChoiceRowPosition position;
    } choices[] = {
        {"可编辑", "成员默认能编辑团队项目的镜头内容和状态。", PermissionLevel::canEdit, TeamChoiceRowPosition::first},
        {"可改状态", "成员只能标记镜头状态，不能改内容。", PermissionLevel::canChangeStatus,
         TeamChoiceRowPosition::middle},
        {"仅查看（推荐）", "成员只能查看，不能改动。", PermissionLevel::viewOnly, TeamChoiceRowPosition::last},
    };
    for (const auto &choice : choices) {
        // m_choices is still empty on the first pass, so a rule goes between rows and not above
        // the first one: three rows get two rules.
        if (!m_choices.isEmpty())
            cardLayout->addWidget(new TeamSheetRule(card, true));
        auto *row = new TeamChoiceRow(QString::fromUtf8(choice.title), QString::fromUtf8(choice.subtitle),
                                      choice.value, choice.position, card);
        // The handler outlives both the loop and the local array, so it captures a copy of the
        // value and not the entry.
        const PermissionLevel value = choice.value;
        connect(row, &QAbstractButton::clicked, this, [c, value] {
            if (c)
                c->setDefaultPermission(value);
        });
        const QString title = QString::fromUtf8(choice.title);
        // The row translates both keys itself when it paints, so setText() merely keeps the
        // button's own text in step. updateGeometry() is the vital part: a subtitle in another
        // language may wrap to a different number of lines, which changes the row's height.
        followLanguage(row, [row, title] {
            row->setText(L(title));
            row->updateGeometry();
        });
        cardLayout->addWidget(row);
        m_choices << row;
    }
    permSection->addWidget(card);
    auto *hint = ui::plainTextLabel(QString(), Theme::font(12, QFont::Normal, 0.06), Palette::muted, content);
    followLanguage(hint, [hint] { hint->setText(L("之后可在单个项目里单独调整某人的权限。")); });
    hint->setWordWrap(true);
    permSection->addWidget(hint);
    body->addLayout(permSection);

    m_error = ui::plainTextLabel(QString(), Theme::font(13), Palette::danger, content);
    m_error->setObjectName(QStringLiteral("sheetError"));
    m_error->setWordWrap(true);
    body->addWidget(m_error);
    body->addStretch();
    finishScrollBody(scroll, content);
    v->addWidget(scroll, 1);

    auto *footer = new ui::SheetFooter(this);
    auto *cancel = new ui::DialogSecondaryButton(L("取消"), footer);
    followLanguage(cancel, [cancel] { cancel->setLabel(L("取消"), Theme::font(14), Palette::secondary); });
    connect(cancel, &QAbstractButton::clicked, this, [onClose] {
        if (onClose)
            onClose();
    });
    footer->addWidget(cancel);
    m_create = new ui::DialogPrimaryButton(L("创建团队"), footer);
    m_create->setObjectName(QStringLiteral("createTeam"));
    connect(m_create, &QAbstractButton::clicked, this, [c] {
        if (c)
            c->create();
    });
    footer->addWidget(m_create);
    v->addWidget(footer);

    connect(m_controller, &CreateTeamController::changed, this, &CreateTeamSheet::sync);
    // Painted colours are looked up in Theme at paint time, so a repaint is enough after an
    // appearance change.
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    // The texts computed from the state follow the language too.
    followLanguage(this, [this] { sync(); });
}

// Pushes the controller's whole state into the widgets without comparing old and new values, so it
// can be run at any moment and repeated freely. It runs on the controller's changed signal and on
// a language change, because the texts chosen here depend on both.
void CreateTeamSheet::sync()
{
    const bool has = m_controller->hasAvatar();
    // A null image is the signal for "no picture": it brings back the picker's camera placeholder.
    m_picker->setPreview(has ? m_controller->avatarPreview() : QImage());
    m_picker->setToolTip(has ? L("更换团队头像") : L("选择或拖入团队头像"));
    m_caption->setText(has ? L("点击可更换") : L("设置团队头像（选填）"));
    m_clear->setVisible(has);
    // A click on a row just reports its value to the controller; the mark moves here. The three
    // rows hold different values, so no more than one can match.
    for (TeamChoiceRow *row : std::as_const(m_choices))
        row->setSelected(row->value() == m_controller->defaultPermission());
    const bool creating = m_controller->isCreating();
    m_create->setText(creating ? L("创建中…") : L("创建团队"));
    m_create->setBusy(creating);
    m_create->setEnabled(m_controller->canCreate());
    // No error hides the label and also empties it, so an earlier message cannot linger.
    const std::optional<QString> error = m_controller->errorMessage();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    // Showing or hiding the error and the clear button can alter the content's height, from which
    // sizeHint() is computed, so the parent layout has to ask again.
    updateGeometry();
}

// No error and an empty error both come back as an empty string.
QString CreateTeamSheet::errorText() const
{
    return m_controller->errorMessage().value_or(QString());
}

QSize CreateTeamSheet::sizeHint() const
{
    // The height follows the content up to 600, and beyond that the body scrolls. Content of 480
    // gives a sheet 480 high, content of 720 gives 600.
    return {440, std::min(600, sheetContentHeight(layout()))};
}

void CreateTeamSheet::paintEvent(QPaintEvent *)
{
    paintSheetBackground(this, Theme::card());
}

} // namespace teams
