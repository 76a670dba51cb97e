#include "teams/widgets/TeamSheets.h"

#include "foundation/Async.h"
#include "foundation/Localization.h"
#include "media/AvatarInitial.h"
#include "media/widgets/AvatarCropView.h"
#include "media/widgets/AvatarImage.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "model/TeamRole.h"
#include "teams/CreateTeamController.h"
#include "teams/TeamMembersController.h"
#include "teams/TeamSettingsController.h"
#include "teams/widgets/TeamControls.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Paint.h"
#include "ui/theme/PlainButton.h"
#include "ui/theme/PrimaryPill.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using foundation::L;
using foundation::Lf;
using model::PermissionLevel;
using model::Team;
using model::TeamMember;
using model::TeamRole;
namespace Palette = ui::Palette;
using ui::Theme;

namespace teams {

namespace {

QLabel *sheetText(const QString &text, const QFont &font, const ui::ColorPair &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    ui::styleLabel(l, font, color);
    return l;
}

// A 1-pt rule across the sheet.
class TeamSheetRule : public QWidget
{
public:
    explicit TeamSheetRule(QWidget *parent, bool divider = false) : QWidget(parent), m_divider(divider)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_divider ? Theme::divider() : Theme::border());
    }

private:
    bool m_divider;
};

// A symbol drawn in a fixed frame.
class TeamSymbolView : public QWidget
{
public:
    TeamSymbolView(const QString &symbol, qreal size, const ui::ColorPair &color, QSize frame, QWidget *parent)
        : QWidget(parent), m_symbol(symbol), m_size(size), m_color(color)
    {
        setFixedSize(frame);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        ui::paintSymbol(&p, QRectF(rect()), m_symbol, m_size, m_color.color());
    }

private:
    QString m_symbol;
    qreal m_size;
    ui::ColorPair m_color;
};

// A widget that paints a rounded rectangle behind its children.
class TeamRoundedBox : public QWidget
{
public:
    TeamRoundedBox(const ui::ColorPair &fill, qreal radius, QWidget *parent, bool bordered = false)
        : QWidget(parent), m_fill(fill), m_radius(radius), m_bordered(bordered)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(m_bordered ? QPen(Theme::border(), 1) : QPen(Qt::NoPen));
        p.setBrush(m_fill.color());
        p.drawPath(ui::Paint::roundedRect(r, m_radius));
    }

private:
    ui::ColorPair m_fill;
    qreal m_radius;
    bool m_bordered;
};

// The accent "添加" button of the add row: 32 high, radius 8, at 45 %
// while it cannot add; a spinner-like dot row while adding.
class TeamAddButton : public QAbstractButton
{
public:
    explicit TeamAddButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("teamAddMember"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(32);
        setText(L("添加"));
    }
    void setBusy(bool busy)
    {
        m_busy = busy;
        update();
    }
    QSize sizeHint() const override
    {
        return {int(QFontMetricsF(Theme::font(14, QFont::Medium)).horizontalAdvance(text())) + 32 + 1, 32};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.45);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawPath(ui::Paint::roundedRect(QRectF(rect()), 8));
        p.setPen(Theme::onAccent());
        if (m_busy) {
            for (int i = -1; i <= 1; ++i)
                p.drawEllipse(QPointF(width() / 2.0 + i * 7, height() / 2.0), 2, 2);
            return;
        }
        p.setFont(Theme::font(14, QFont::Medium));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_busy = false;
};

// The filled action buttons of the settings sheet: the exit capsule and
// the accent save button.
class TeamSettingsActionButton : public QAbstractButton
{
public:
    TeamSettingsActionButton(bool exit, QWidget *parent) : QAbstractButton(parent), m_exit(exit)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(36);
    }
    void setDimmed(bool dimmed)
    {
        m_dimmed = dimmed;
        update();
    }
    QSize sizeHint() const override
    {
        return {int(QFontMetricsF(Theme::font(14, QFont::Medium)).horizontalAdvance(text())) + 44 + 1, 36};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_exit) {
            p.setPen(QPen(Theme::border(), 1));
            p.setBrush(Theme::card());
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
            QColor red(255, 59, 48);
            red.setAlphaF(0.85);
            p.setPen(red);
        } else {
            p.setOpacity(m_dimmed ? 0.5 : 1.0);
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::accent());
            p.drawPath(ui::Paint::roundedRect(r, 8));
            p.setPen(Theme::onAccent());
        }
        p.setFont(Theme::font(14, QFont::Medium));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_exit;
    bool m_dimmed = false;
};

// The settings sheet's avatar with its drop ring.
class TeamSettingsAvatarBox : public QWidget
{
public:
    TeamSettingsAvatarBox(TeamSettingsController *controller, QWidget *parent)
        : QWidget(parent), m_controller(controller)
    {
        setFixedSize(64, 64);
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        if (!e->mimeData()->hasUrls())
            return;
        e->acceptProposedAction();
        setTargeted(true);
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { setTargeted(false); }
    void dropEvent(QDropEvent *e) override
    {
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
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    };
    QPointer<TeamSettingsController> m_controller;
    RingOverlay *m_ring = nullptr;
    bool m_targeted = false;
};

// The one-line legend of the team roles: "所有者 管一切 · 管理员 … · 成员 …",
// shrunk to at most 0.85 of its size to fit, then cut at the end.
class TeamRoleLegend : public QWidget
{
public:
    explicit TeamRoleLegend(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("teamRoleLegend"));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setContentsMargins(2, 2, 2, 0);
        connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    QSize sizeHint() const override
    {
        return {200, int(std::ceil(QFontMetricsF(Theme::font(12)).height())) + 2};
    }
    // The items as drawn: role name, description.
    static QList<std::pair<QString, QString>> items()
    {
        return {{L("所有者"), L("管一切")}, {L("管理员"), L("可拉人 / 建项目 / 改设置")}, {L("成员"), L("看库 / 参与项目")}};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto list = items();
        auto widthAt = [&](qreal size) {
            const QFontMetricsF name(Theme::font(size, QFont::Medium)), text(Theme::font(size));
            qreal w = 0;
            for (int i = 0; i < list.size(); ++i) {
                if (i > 0)
                    w += 9 + text.horizontalAdvance(QStringLiteral("·")) + 9;
                w += name.horizontalAdvance(list[i].first) + 5 + text.horizontalAdvance(list[i].second);
            }
            return w;
        };
        const QRectF area = QRectF(contentsRect());
        qreal size = 12;
        while (size > 12 * 0.85 && widthAt(size) > area.width())
            size -= 0.25;
        QPainter p(this);
        p.setClipRect(area);
        qreal x = area.left();
        auto draw = [&](const QString &t, const QFont &f, const QColor &c) {
            p.setFont(f);
            p.setPen(c);
            const qreal room = area.right() - x;
            const QString shown = QFontMetricsF(f).elidedText(t, Qt::ElideRight, std::max<qreal>(0, room));
            p.drawText(QRectF(x, area.top(), std::max<qreal>(0, room), area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       shown);
            x += QFontMetricsF(f).horizontalAdvance(shown);
        };
        for (int i = 0; i < list.size() && x < area.right(); ++i) {
            if (i > 0) {
                x += 9;
                draw(QStringLiteral("·"), Theme::font(size), Theme::muted());
                x += 9;
            }
            draw(list[i].first, Theme::font(size, QFont::Medium), Theme::secondary());
            x += 5;
            draw(list[i].second, Theme::font(size), Theme::muted());
        }
    }
};

void paintCardBackground(QWidget *w, const QColor &color)
{
    QPainter p(w);
    p.fillRect(w->rect(), color);
}

} // namespace

void chooseAvatarFile(QWidget *parent, const QString &title, std::function<void(const QString &)> onChosen)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(L("图片") + QStringLiteral(" (*.jpg *.jpeg *.png *.webp)"));
    dialog->setLabelText(QFileDialog::Accept, L("选择"));
    dialog->setWindowModality(Qt::NonModal);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [onChosen](const QString &file) {
        if (!file.isEmpty() && onChosen)
            onChosen(file);
    });
    dialog->show();
}

// ================================================================ create team

CreateTeamSheet::CreateTeamSheet(cloudsync::SyncContext ctx, std::function<void()> onClose,
                                 std::function<void(const QUuid &)> onCreated, QWidget *parent)
    : QWidget(parent), m_controller(new CreateTeamController(ctx, onClose, std::move(onCreated), this))
{
    setObjectName(QStringLiteral("createTeamSheet"));
    setFixedWidth(440);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new ui::SheetHeader(L("创建团队"), QString(), [onClose] {
        if (onClose)
            onClose();
    }, nullptr, this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(20);

    // The picture.
    auto *avatarSection = new QVBoxLayout;
    avatarSection->setSpacing(8);
    m_picker = new TeamAvatarPicker(content);
    m_picker->setObjectName(QStringLiteral("teamAvatarPicker"));
    QPointer<CreateTeamController> c(m_controller);
    m_picker->setDropHandler([c](const QList<QUrl> &urls) { return c && c->handleAvatarDrop(urls); });
    connect(m_picker, &TeamAvatarPicker::clicked, this, [this, c] {
        chooseAvatarFile(this, L("选择团队头像"), [c](const QString &file) {
            if (c)
                c->loadAvatar(file);
        });
    });
    avatarSection->addWidget(m_picker, 0, Qt::AlignLeft);
    auto *captionRow = new QHBoxLayout;
    captionRow->setSpacing(10);
    m_caption = sheetText(QString(), Theme::font(12, QFont::Normal, 0.055), Palette::muted, content);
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
    nameSection->addWidget(new ui::FieldLabel(L("团队名称"), content));
    m_name = new ui::TextField(content);
    m_name->setObjectName(QStringLiteral("teamName"));
    m_name->setPlaceholder(L("例如：Quenlo创作组"));
    m_name->setFontSpec(14);
    m_name->setTextBinding({[c] { return c ? c->name() : QString(); }, [c](const QString &text) {
                                if (c)
                                    c->setName(text);
                            }});
    m_name->setOnReturn([c] {
        if (c)
            c->create();
    });
    nameSection->addWidget(new ui::FieldStyle(m_name, content));
    body->addLayout(nameSection);

    // The default permission.
    auto *permSection = new QVBoxLayout;
    permSection->setSpacing(8);
    permSection->addWidget(new ui::FieldLabel(L("成员默认权限"), content));
    auto *card = new TeamRoundedBox(Palette::card, 10, content, true);
    card->setObjectName(QStringLiteral("teamChoiceCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(1, 1, 1, 1);
    cardLayout->setSpacing(0);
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
        if (!m_choices.isEmpty())
            cardLayout->addWidget(new TeamSheetRule(card, true));
        auto *row = new TeamChoiceRow(QString::fromUtf8(choice.title), QString::fromUtf8(choice.subtitle),
                                      choice.value, choice.position, card);
        const PermissionLevel value = choice.value;
        connect(row, &QAbstractButton::clicked, this, [c, value] {
            if (c)
                c->setDefaultPermission(value);
        });
        cardLayout->addWidget(row);
        m_choices << row;
    }
    permSection->addWidget(card);
    auto *hint = sheetText(L("之后可在单个项目里单独调整某人的权限。"), Theme::font(12, QFont::Normal, 0.06),
                           Palette::muted, content);
    hint->setWordWrap(true);
    permSection->addWidget(hint);
    body->addLayout(permSection);

    m_error = sheetText(QString(), Theme::font(13), Palette::danger, content);
    m_error->setObjectName(QStringLiteral("sheetError"));
    m_error->setWordWrap(true);
    body->addWidget(m_error);
    body->addStretch();
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    ui::OverlayScrollers::apply(scroll);
    v->addWidget(scroll, 1);

    auto *footer = new ui::SheetFooter(this);
    auto *cancel = new ui::DialogSecondaryButton(L("取消"), footer);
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
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    sync();
}

void CreateTeamSheet::sync()
{
    const bool has = m_controller->hasAvatar();
    m_picker->setPreview(has ? m_controller->avatarPreview() : QImage());
    m_picker->setToolTip(has ? L("更换团队头像") : L("选择或拖入团队头像"));
    m_caption->setText(has ? L("点击可更换") : L("设置团队头像（选填）"));
    m_clear->setVisible(has);
    for (TeamChoiceRow *row : std::as_const(m_choices))
        row->setSelected(row->value() == m_controller->defaultPermission());
    const bool creating = m_controller->isCreating();
    m_create->setText(creating ? L("创建中…") : L("创建团队"));
    m_create->setBusy(creating);
    m_create->setEnabled(m_controller->canCreate());
    const std::optional<QString> error = m_controller->errorMessage();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    updateGeometry();
}

QString CreateTeamSheet::errorText() const
{
    return m_controller->errorMessage().value_or(QString());
}

QSize CreateTeamSheet::sizeHint() const
{
    int h = 0;
    for (int i = 0; i < layout()->count(); ++i) {
        QWidget *w = layout()->itemAt(i)->widget();
        if (auto *scroll = qobject_cast<QScrollArea *>(w))
            h += scroll->widget()->sizeHint().height();
        else if (w)
            h += w->sizeHint().height();
    }
    return {440, std::min(600, h)};
}

void CreateTeamSheet::paintEvent(QPaintEvent *)
{
    paintCardBackground(this, Theme::card());
}

// ================================================================ members

TeamMembersSheet::TeamMembersSheet(cloudsync::SyncContext ctx, Team *team, std::function<void()> onClose,
                                   QWidget *parent)
    : QWidget(parent), m_controller(new TeamMembersController(ctx, team, this)),
      m_load(new foundation::KeyedTask(this)), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("teamMembersSheet"));
    setFixedWidth(int(TeamMembersController::sheetWidth));
    m_controller->setClipboardWriter([](const QString &text) {
        if (QClipboard *cb = QGuiApplication::clipboard())
            cb->setText(text);
    });
    auto close = [this] {
        if (m_onClose)
            m_onClose();
    };
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Header: title and team name, the count, the close button.
    auto *header = new QWidget(this);
    auto *hh = new QHBoxLayout(header);
    hh->setContentsMargins(22, 12, 22, 12);
    hh->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(sheetText(L("团队成员"), Theme::font(15, QFont::DemiBold, -0.4), Palette::ink, header));
    m_subtitle = sheetText(QString(), Theme::font(13), Palette::muted, header);
    titles->addWidget(m_subtitle);
    hh->addLayout(titles);
    hh->addStretch();
    m_count = sheetText(QString(), Theme::font(13, QFont::Medium), Palette::muted, header);
    m_count->setObjectName(QStringLiteral("teamMemberCount"));
    hh->addWidget(m_count);
    auto *closeButton = new ui::GhostButton(header);
    closeButton->setSymbol(QStringLiteral("xmark"), 14, Palette::muted);
    closeButton->setFixedSize(28, 28);
    connect(closeButton, &QAbstractButton::clicked, this, close);
    hh->addWidget(closeButton);
    v->addWidget(header);
    v->addWidget(new TeamSheetRule(this));

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(22, 20, 22, 12);
    body->setSpacing(0);

    // The invite link (owners and admins).
    m_inviteSection = new QWidget(content);
    m_inviteSection->setObjectName(QStringLiteral("teamInviteSection"));
    auto *inv = new QVBoxLayout(m_inviteSection);
    inv->setContentsMargins(0, 2, 0, 2);
    inv->setSpacing(11);
    auto *invHeader = new QHBoxLayout;
    invHeader->setSpacing(11);
    invHeader->addWidget(new TeamSymbolView(QStringLiteral("link"), 15, Palette::secondary, QSize(22, 22),
                                            m_inviteSection));
    auto *invTitles = new QVBoxLayout;
    invTitles->setSpacing(2);
    invTitles->addWidget(sheetText(L("邀请链接"), Theme::font(14, QFont::Medium), Palette::ink, m_inviteSection));
    invTitles->addWidget(
        sheetText(L("任何拿到链接的人可加入本团队"), Theme::font(12), Palette::muted, m_inviteSection));
    invHeader->addLayout(invTitles);
    invHeader->addStretch();
    invHeader->addSpacing(8);
    QPointer<TeamMembersController> c(m_controller);
    m_copy = new ui::PlainButton([c] { return c && c->isCopied() ? L("已复制") : L("复制链接"); },
                                 Theme::font(13, QFont::Medium), Palette::secondary, m_inviteSection);
    m_copy->setObjectName(QStringLiteral("teamCopyInvite"));
    m_copy->setPadding(QMargins(10, 0, 10, 0));
    m_copy->setFixedHeight(28);
    connect(m_copy, &QAbstractButton::clicked, this, [c] {
        if (c)
            c->copyInviteLink();
    });
    invHeader->addWidget(m_copy);
    inv->addLayout(invHeader);
    auto *fieldBox = new TeamRoundedBox(Palette::surface, 7, m_inviteSection);
    fieldBox->setFixedHeight(30);
    auto *fb = new QHBoxLayout(fieldBox);
    fb->setContentsMargins(10, 0, 10, 0);
    m_inviteField = new QLineEdit(fieldBox);
    m_inviteField->setObjectName(QStringLiteral("teamInviteField"));
    m_inviteField->setReadOnly(true);
    m_inviteField->setFrame(false);
    m_inviteField->setFocusPolicy(Qt::ClickFocus);
    m_inviteField->setFont(Theme::font(12, QFont::Medium));
    m_inviteField->setAttribute(Qt::WA_MacShowFocusRect, false);
    fb->addWidget(m_inviteField);
    inv->addWidget(fieldBox);
    body->addWidget(m_inviteSection);

    // The add row (owners and admins).
    m_addSection = new QWidget(content);
    m_addSection->setObjectName(QStringLiteral("teamAddSection"));
    auto *add = new QVBoxLayout(m_addSection);
    add->setContentsMargins(0, 14, 0, 0);
    add->setSpacing(0);
    add->addWidget(sheetText(L("添加成员"), Theme::font(15, QFont::DemiBold), Palette::ink, m_addSection));
    add->addSpacing(10);
    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(7);
    m_addField = new QLineEdit(m_addSection);
    m_addField->setObjectName(QStringLiteral("teamAddInput"));
    m_addField->setPlaceholderText(L("输入对方的邮箱或昵称"));
    auto *addBox = new ui::FieldStyle(m_addField, m_addSection);
    addBox->setFixedHeight(32);
    connect(m_addField, &QLineEdit::textChanged, this, [c](const QString &text) {
        if (c)
            c->setAddInput(text);
    });
    connect(m_addField, &QLineEdit::returnPressed, this, [c] {
        if (c)
            c->addMember();
    });
    addRow->addWidget(addBox, 1);
    m_addRole = new TeamRoleDropdown(QStringLiteral("add"), TeamRole::member, TeamRoleDropdown::Size::large, this,
                                     [c](const QRectF &frame) {
                                         if (!c)
                                             return;
                                         c->toggleRoleMenu({QStringLiteral("add"), c->addRole(), frame,
                                                            [c](TeamRole role) {
                                                                if (c)
                                                                    c->setAddRole(role);
                                                            }});
                                     },
                                     m_addSection);
    addRow->addWidget(m_addRole);
    auto *addButton = new TeamAddButton(m_addSection);
    connect(addButton, &QAbstractButton::clicked, this, [c] {
        if (c)
            c->addMember();
    });
    m_addButton = addButton;
    addRow->addWidget(addButton);
    add->addLayout(addRow);
    add->addSpacing(8);
    m_addHint = sheetText(QString(), Theme::font(12), Palette::muted, m_addSection);
    m_addHint->setObjectName(QStringLiteral("teamAddHint"));
    m_addHint->setWordWrap(true);
    add->addWidget(m_addHint);
    body->addWidget(m_addSection);

    // The member list.
    auto *listBox = new QWidget(content);
    m_list = new QVBoxLayout(listBox);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    body->addSpacing(14);
    body->addWidget(listBox);

    // The legend.
    body->addSpacing(16);
    body->addWidget(new TeamRoleLegend(content));
    body->addSpacing(12);
    body->addStretch();

    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    ui::OverlayScrollers::apply(scroll);
    v->addWidget(scroll, 1);
    v->addWidget(new TeamSheetRule(this));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(22, 13, 22, 13);
    footer->addStretch();
    auto *done = new ui::PrimaryPillButton(QStringLiteral("完成"), 24, this);
    done->setObjectName(QStringLiteral("teamMembersDone"));
    connect(done, &QAbstractButton::clicked, this, close);
    footer->addWidget(done);
    v->addLayout(footer);

    m_menuLayer = new TeamRoleMenuLayer(m_controller, this);

    m_errorAlert = ui::showMessageAlert(this, L("操作失败"), L("好"));
    connect(m_errorAlert, &ui::MessageAlert::messageChanged, this, [this] {
        if (!m_errorAlert->message())
            m_controller->setActionErrorMessage(std::nullopt);
    });

    connect(m_controller, &TeamMembersController::changed, this, &TeamMembersSheet::sync);
    connect(m_controller, &TeamMembersController::membersChanged, this, [this] {
        rebuildRows();
        sync();
    });
    if (team)
        connect(team, &Team::nameChanged, this, &TeamMembersSheet::sync);
    connect(Theme::instance(), &Theme::appearanceChanged, this, [this] {
        QPalette pal = m_inviteField->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, Theme::secondary());
        m_inviteField->setPalette(pal);
        update();
    });
    QPalette pal = m_inviteField->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Theme::secondary());
    m_inviteField->setPalette(pal);
    rebuildRows();
    sync();
}

TeamMembersSheet::~TeamMembersSheet() = default;

Team *TeamMembersSheet::team() const
{
    return m_controller->team();
}

void TeamMembersSheet::rebuildRows()
{
    // Rows are kept per member and reordered; new members get a row, gone ones lose it.
    const QList<TeamMember *> members = m_controller->sortedMembers();
    QList<TeamMemberRowView *> kept;
    for (TeamMemberRowView *row : std::as_const(m_rows)) {
        if (row->member() && members.contains(row->member()))
            kept << row;
        else
            row->deleteLater();
    }
    QList<TeamMemberRowView *> ordered;
    for (TeamMember *m : members) {
        TeamMemberRowView *row = nullptr;
        for (TeamMemberRowView *r : std::as_const(kept))
            if (r->member() == m)
                row = r;
        if (!row)
            row = new TeamMemberRowView(m_controller, m, this, m_list->parentWidget());
        ordered << row;
    }
    while (m_list->count() > 0)
        delete m_list->takeAt(0);
    for (int i = 0; i < ordered.size(); ++i) {
        ordered[i]->setSeparator(i > 0);
        m_list->addWidget(ordered[i]);
    }
    m_rows = ordered;
}

void TeamMembersSheet::sync()
{
    Team *team = m_controller->team();
    m_subtitle->setText(team ? team->name() : QString());
    m_count->setText(Lf("共 %lld 人", qlonglong(team ? m_controller->memberCount() : 0)));
    const bool manage = m_controller->canManage();
    m_inviteSection->setVisible(manage);
    m_addSection->setVisible(manage);
    if (m_inviteField->text() != m_controller->inviteFieldText())
        m_inviteField->setText(m_controller->inviteFieldText());
    m_copy->setEnabled(m_controller->inviteURL().has_value());
    m_copy->update();
    m_copy->updateGeometry();
    if (m_addField->text() != m_controller->addInput())
        m_addField->setText(m_controller->addInput());
    m_addRole->setSelection(m_controller->addRole());
    const auto &menu = m_controller->activeRoleMenu();
    m_addRole->setOpen(menu && menu->id == m_addRole->id());
    m_addButton->setEnabled(m_controller->canAdd());
    static_cast<TeamAddButton *>(m_addButton)->setBusy(m_controller->isAdding());
    if (const std::optional<QString> error = m_controller->errorMessage()) {
        m_addHint->setText(*error);
        QPalette p = m_addHint->palette();
        p.setColor(QPalette::WindowText, QColor(255, 59, 48));
        m_addHint->setPalette(p);
    } else {
        m_addHint->setText(L("对方需已注册Velotide；添加后立即加入本团队"));
        ui::styleLabel(m_addHint, m_addHint->font(), Palette::muted);
    }
    for (TeamMemberRowView *row : std::as_const(m_rows))
        row->refresh();
    m_menuLayer->sync();
    syncAlerts();
}

void TeamMembersSheet::syncAlerts()
{
    QPointer<TeamMembersController> c(m_controller);
    if (const auto &target = m_controller->removeTarget(); target && !m_removeAlert) {
        const QString name = target->displayName;
        m_removeAlert = ui::showAlert(this, L("移除成员？"),
                                      Lf("将把 %@ 移出本团队，其对团队项目的访问一并收回。", name),
                                      {{L("取消"), ui::AlertAction::Role::cancel, [c] {
                                            if (c)
                                                c->cancelRemove();
                                        }},
                                       {Lf("移除「%@」", name), ui::AlertAction::Role::destructive, [c] {
                                            if (c)
                                                c->confirmRemove();
                                        }}});
        m_removeAlert->setPresented(true);
    } else if (!target && m_removeAlert) {
        ui::Sheet *alert = m_removeAlert;
        m_removeAlert = nullptr;
        alert->setPresented(false);
        alert->deleteLater();
    }
    if (const auto &target = m_controller->transferTarget(); target && !m_transferAlert) {
        const QString name = target->displayName;
        m_transferAlert =
            ui::showAlert(this, L("转让团队所有权？"),
                          Lf("%@ 将成为团队的唯一所有者；你会自动变为管理员，仍可管理团队。", name),
                          {{L("取消"), ui::AlertAction::Role::cancel, [c] {
                                if (c)
                                    c->cancelTransfer();
                            }},
                           {Lf("转让给「%@」", name), ui::AlertAction::Role::normal, [c] {
                                if (c)
                                    c->confirmTransfer();
                            }}});
        m_transferAlert->setPresented(true);
    } else if (!target && m_transferAlert) {
        ui::Sheet *alert = m_transferAlert;
        m_transferAlert = nullptr;
        alert->setPresented(false);
        alert->deleteLater();
    }
    if (m_errorAlert->message() != m_controller->actionErrorMessage())
        m_errorAlert->setMessage(m_controller->actionErrorMessage());
}

QSize TeamMembersSheet::sizeHint() const
{
    int h = 0;
    for (int i = 0; i < layout()->count(); ++i) {
        QLayoutItem *item = layout()->itemAt(i);
        if (auto *scroll = qobject_cast<QScrollArea *>(item->widget()))
            h += scroll->widget()->sizeHint().height();
        else
            h += item->sizeHint().height();
    }
    return {int(TeamMembersController::sheetWidth), std::min(720, h)};
}

void TeamMembersSheet::paintEvent(QPaintEvent *)
{
    paintCardBackground(this, Theme::card());
}

void TeamMembersSheet::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    QPointer<TeamMembersController> c(m_controller);
    m_load->restart([c](foundation::CancellationToken token) -> QCoro::Task<> {
        if (c)
            co_await c->load(token);
    });
}

void TeamMembersSheet::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    m_load->cancel();
    m_controller->closeRoleMenu();
}

void TeamMembersSheet::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (m_menuLayer->isVisible())
        m_menuLayer->setGeometry(rect());
}

// ================================================================ settings

TeamSettingsSheet::TeamSettingsSheet(Team *team, cloudsync::SyncContext ctx, std::function<void()> onClose,
                                     std::function<void()> onGone, QWidget *parent)
    : QWidget(parent), m_controller(new TeamSettingsController(ctx, team, onClose, std::move(onGone), this))
{
    setObjectName(QStringLiteral("teamSettingsSheet"));
    setFixedWidth(420);
    QPointer<TeamSettingsController> c(m_controller);
    const bool manage = m_controller->canManage();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Header: title, the team's name, "完成".
    auto *header = new QWidget(this);
    auto *hh = new QHBoxLayout(header);
    hh->setContentsMargins(20, 14, 20, 14);
    hh->setSpacing(8);
    hh->addWidget(sheetText(L("团队设置"), Theme::font(15, QFont::DemiBold, -0.3), Palette::ink, header));
    m_title = sheetText(QString(), Theme::font(13, QFont::Medium), Palette::muted, header);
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
    v->addWidget(header);
    v->addWidget(new TeamSheetRule(this));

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
        connect(change, &QAbstractButton::clicked, this, [this, c] {
            chooseAvatarFile(this, L("选择团队头像"), [c](const QString &file) {
                if (c)
                    c->pickFile(file);
            });
        });
        m_change = change;
        buttons->addWidget(change);
        auto *remove = new ui::GhostButton(this);
        remove->setObjectName(QStringLiteral("teamRemoveAvatar"));
        remove->setCapsule(true);
        remove->setPadding(QMargins(13, 6, 13, 6));
        remove->setLabel(L("移除"), Theme::font(13, QFont::Medium), QColor(192, 57, 43));
        connect(remove, &QAbstractButton::clicked, this, [c] {
            if (c)
                c->removeAvatar();
        });
        m_remove = remove;
        buttons->addWidget(remove);
        buttons->addStretch();
        textColumn->addLayout(buttons);
        auto *hint = sheetText(L("点击选择或把图片拖到头像上，选图后可拖动缩放裁剪"), Theme::font(11),
                               Palette::muted, this);
        hint->setWordWrap(true);
        textColumn->addWidget(hint);
    } else {
        textColumn->setSpacing(3);
        m_memberName = sheetText(QString(), Theme::font(15, QFont::DemiBold), Palette::ink, this);
        textColumn->addWidget(m_memberName);
        m_memberCount = sheetText(QString(), Theme::font(12), Palette::muted, this);
        textColumn->addWidget(m_memberCount);
    }
    textColumn->addStretch();
    avatarRow->addLayout(textColumn, 1);
    body->addLayout(avatarRow);

    if (manage) {
        auto *nameGroup = new QVBoxLayout;
        nameGroup->setSpacing(7);
        nameGroup->addWidget(sheetText(L("团队名称"), Theme::font(11, QFont::Medium, 0.5), Palette::muted, this));
        m_name = new ui::TextField(this);
        m_name->setObjectName(QStringLiteral("teamSettingsName"));
        m_name->setPlaceholder(L("团队名称"));
        m_name->setFontSpec(14, QFont::DemiBold);
        m_name->setTextBinding({[c] { return c ? c->editName() : QString(); }, [c](const QString &text) {
                                    if (c)
                                        c->setEditName(text);
                                }});
        m_name->refresh();
        auto *nameBox = new TeamRoundedBox(Palette::card, 10, this, true);
        auto *nb = new QHBoxLayout(nameBox);
        nb->setContentsMargins(12, 9, 12, 9);
        nb->addWidget(m_name);
        nameGroup->addWidget(nameBox);
        body->addLayout(nameGroup);

        auto *permGroup = new QVBoxLayout;
        permGroup->setSpacing(7);
        permGroup->addWidget(
            sheetText(L("成员默认权限"), Theme::font(11, QFont::Medium, 0.5), Palette::muted, this));
        m_options = new TeamPermissionOptions(this);
        m_options->setSelected(m_controller->editPermission());
        connect(m_options, &TeamPermissionOptions::picked, this, [c](PermissionLevel level) {
            if (c)
                c->setEditPermission(level);
        });
        permGroup->addWidget(m_options);
        auto *caption = sheetText(L("作用于团队可见项目；改动对全部成员即时生效。"), Theme::font(11),
                                  Palette::muted, this);
        caption->setWordWrap(true);
        permGroup->addWidget(caption);
        body->addLayout(permGroup);
    } else {
        auto *note = sheetText(L("只有团队所有者或管理员可以修改团队设置。"), Theme::font(13), Palette::muted, this);
        note->setWordWrap(true);
        body->addWidget(note);
    }

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("sheetError"));
    m_error->setWordWrap(true);
    m_error->setFont(Theme::font(12));
    {
        QPalette p = m_error->palette();
        p.setColor(QPalette::WindowText, QColor(255, 59, 48));
        m_error->setPalette(p);
    }
    body->addWidget(m_error);
    body->addWidget(new TeamSheetRule(this));

    auto *actions = new QHBoxLayout;
    auto *exit = new TeamSettingsActionButton(true, this);
    exit->setObjectName(QStringLiteral("teamExit"));
    exit->setText(m_controller->isOwner() ? L("解散团队") : L("退出团队"));
    m_exit = exit;
    connect(exit, &QAbstractButton::clicked, this, [this, c] {
        if (!c)
            return;
        if (m_confirm)
            m_confirm->deleteLater();
        const bool owner = c->isOwner();
        m_confirm = owner
                        ? ui::showAlert(this, L("解散团队？"),
                                        L("团队项目不会被删除，将回落为各自创建者的个人项目。此操作无法撤销。"),
                                        {{L("取消"), ui::AlertAction::Role::cancel, {}},
                                         {L("解散"), ui::AlertAction::Role::destructive, [c] {
                                              if (c)
                                                  c->dissolve();
                                          }}})
                        : ui::showAlert(this, L("退出团队？"),
                                        L("退出后你将无法访问该团队及其项目，需重新受邀才能加入。"),
                                        {{L("取消"), ui::AlertAction::Role::cancel, {}},
                                         {L("退出"), ui::AlertAction::Role::destructive, [c] {
                                              if (c)
                                                  c->leave();
                                          }}});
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

    connect(m_controller, &TeamSettingsController::changed, this, &TeamSettingsSheet::sync);
    if (team) {
        connect(team, &Team::nameChanged, this, &TeamSettingsSheet::sync);
        connect(team, &Team::avatarPathChanged, this, &TeamSettingsSheet::sync);
    }
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    rebuildAvatar();
    sync();
}

Team *TeamSettingsSheet::team() const
{
    return m_controller->team();
}

QLineEdit *TeamSettingsSheet::nameField() const
{
    return m_name;
}

void TeamSettingsSheet::rebuildAvatar()
{
    Team *team = m_controller->team();
    delete m_avatar;
    m_avatar = new media::AvatarImage(team ? team->avatarPath() : std::nullopt, 64,
                                      media::avatarInitial(team ? team->name() : QString()), Palette::accent,
                                      Palette::onAccent, m_avatarBox);
    m_avatar->setGeometry(m_avatarBox->rect());
    m_avatar->show();
    m_avatar->lower();
    m_avatarKey = m_controller->avatarReloadKey();
}

void TeamSettingsSheet::sync()
{
    Team *team = m_controller->team();
    if (!team)
        return;
    if (m_avatarKey != m_controller->avatarReloadKey())
        rebuildAvatar();
    else if (m_avatar->path() != team->avatarPath() || m_avatar->initial() != media::avatarInitial(team->name())) {
        m_avatar->setPath(team->avatarPath());
        m_avatar->setInitial(media::avatarInitial(team->name()));
    }
    m_title->setText(team->name());
    if (m_memberName) {
        m_memberName->setText(team->name());
        m_memberCount->setText(Lf("%lld 位成员", qlonglong(team->members().size())));
    }
    const bool uploading = m_controller->isUploadingAvatar();
    if (auto *change = static_cast<ui::GhostButton *>(m_change)) {
        change->setLabel(uploading ? L("上传中…") : L("更换头像"), Theme::font(13, QFont::Medium), Palette::ink);
        change->setEnabled(!uploading);
    }
    if (m_remove) {
        m_remove->setVisible(m_controller->hasAvatar());
        m_remove->setEnabled(!uploading);
    }
    if (m_name && m_name->text() != m_controller->editName())
        m_name->refresh();
    if (m_options)
        m_options->setSelected(m_controller->editPermission());
    if (auto *save = static_cast<TeamSettingsActionButton *>(m_save)) {
        save->setText(m_controller->isSaving() ? L("保存中…") : m_controller->isSaved() ? L("已保存") : L("保存修改"));
        save->setEnabled(!m_controller->isSaving() && !m_controller->nameIsBlank());
        save->setDimmed(m_controller->nameIsBlank());
        save->updateGeometry();
    }
    m_exit->setText(m_controller->isOwner() ? L("解散团队") : L("退出团队"));
    const std::optional<QString> error = m_controller->errorMessage();
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_crop->setPresented(m_controller->croppingImage().has_value());
}

QSize TeamSettingsSheet::sizeHint() const
{
    return {420, layout()->sizeHint().height()};
}

void TeamSettingsSheet::paintEvent(QPaintEvent *)
{
    paintCardBackground(this, Theme::surface());
}

void TeamSettingsSheet::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!e->spontaneous()) {
        m_controller->load();
        sync();
    }
}

} // namespace teams
