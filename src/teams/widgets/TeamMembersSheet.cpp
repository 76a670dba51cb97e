// The members sheet of a team: the invite link and the add row for owners and
// admins, the member rows, the role legend, and the alerts of a removal or an
// ownership transfer.

#include "teams/widgets/TeamSheets.h"

#include "foundation/Async.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "model/TeamRole.h"
#include "teams/TeamMembersController.h"
#include "teams/widgets/TeamControls.h"
#include "teams/widgets/TeamSheetKit.h"
#include "ui/controls/FieldStyle.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/PlainButton.h"
#include "ui/theme/PrimaryPill.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

using foundation::L;
using foundation::Lf;
using foundation::Ln;
using model::Team;
using model::TeamMember;
using model::TeamRole;
namespace Palette = ui::Palette;
using ui::Theme;

namespace teams {

namespace {

// A symbol drawn in a fixed frame.
class TeamSymbolView : public QWidget
{
public:
    // Keeps the ColorPair itself instead of a resolved QColor. The colour is worked out at paint
    // time, so a repaint after an appearance change shows the new one without anything having to
    // be set again.
    TeamSymbolView(const QString &symbol, qreal size, const ui::ColorPair &color, QSize frame, QWidget *parent)
        : QWidget(parent), m_symbol(symbol), m_size(size), m_color(color)
    {
        setFixedSize(frame);
        // The symbol is decoration, so mouse events pass through it to the widget beneath.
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

// The accent "添加" button of the add row: 32 high, radius 8, at 45 %
// while it cannot add; a spinner-like dot row while adding.
class TeamAddButton : public TeamTextButton
{
public:
    explicit TeamAddButton(QWidget *parent) : TeamTextButton(32, 32, parent)
    {
        setObjectName(QStringLiteral("teamAddMember"));
        setFixedHeight(32);
        // The text decides how wide the button wants to be, so a language change also has to tell
        // the layout to ask for the size again.
        followLanguage(this, [this] {
            setText(L("添加"));
            updateGeometry();
        });
    }
    // Changes only the drawing. Whether the button can be pressed is set separately through
    // setEnabled, and sync() sets both from the controller.
    void setBusy(bool busy)
    {
        m_busy = busy;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The opacity stays on the painter for the rest of the paint, so fill, label and dots all
        // fade together while the button is disabled.
        p.setOpacity(isEnabled() ? 1.0 : 0.45);
        paintAccent(p, QRectF(rect()), !m_busy);
        if (m_busy) {
            // Three dots of radius 2, with centres 7 apart around the middle: in a button 60 wide
            // they sit at x = 23, 30 and 37. No pen or brush is set here, so they are drawn with
            // what paintAccent leaves on the painter; keep this after that call.
            for (int i = -1; i <= 1; ++i)
                p.drawEllipse(QPointF(width() / 2.0 + i * 7, height() / 2.0), 2, 2);
        }
    }

private:
    bool m_busy = false;
};

// The one-line legend of the team roles: "所有者 管一切 · 管理员 … · 成员 …",
// shrunk to at most 0.85 of its size to fit, then cut at the end.
class TeamRoleLegend : public QWidget
{
public:
    explicit TeamRoleLegend(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("teamRoleLegend"));
        // Ignored lets the layout give the legend whatever width there is, so a long translation
        // never forces the sheet wider. The text adapts to that width in paintEvent.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setContentsMargins(2, 2, 2, 0);
        connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    QSize sizeHint() const override
    {
        // The height is measured at the full 12 pt even when the text is drawn smaller, so
        // shrinking does not move the rows around it. The extra 2 matches the top contents margin.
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
        // Measures the whole line at a given size. The gaps here (9 on both sides of the dot, 5
        // between name and description) must stay the same as those in the drawing loop below, or
        // the chosen size will not match what is drawn.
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
        // Goes down in quarter points and stops at the first size that fits: a line too wide at 12
        // and 11.75 but not at 11.5 is drawn at 11.5. What still does not fit when the loop ends
        // is cut by the draw helper.
        while (size > 12 * 0.85 && widthAt(size) > area.width())
            size -= 0.25;
        QPainter p(this);
        p.setClipRect(area);
        qreal x = area.left();
        // Draws one piece at x, elided to the room left, then moves x on by the width really
        // drawn. The pieces therefore follow each other without positions worked out beforehand,
        // and the room is held at zero or more once x has passed the right edge.
        auto draw = [&](const QString &t, const QFont &f, const QColor &c) {
            p.setFont(f);
            p.setPen(c);
            const qreal room = area.right() - x;
            const QString shown = QFontMetricsF(f).elidedText(t, Qt::ElideRight, std::max<qreal>(0, room));
            p.drawText(QRectF(x, area.top(), std::max<qreal>(0, room), area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       shown);
            x += QFontMetricsF(f).horizontalAdvance(shown);
        };
        // Ends as soon as x reaches the right edge, so items after a cut one are not started.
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

// Presents the alert `make` builds while `wanted` holds and takes it down
// once it no longer does; an alert already up stays as it is.
void keepAlert(QPointer<ui::Sheet> &alert, bool wanted, const std::function<ui::Sheet *()> &make)
{
    if (wanted && !alert) {
        alert = make();
        alert->setPresented(true);
    } else if (!wanted && alert) {
        ui::Sheet *shown = alert;
        // Cleared before the alert is taken down: should closing it lead back into a sync, that
        // sync finds no alert here and does not take the same one down twice. deleteLater leaves
        // the object alive until the call that got us here has returned.
        alert = nullptr;
        shown->setPresented(false);
        shown->deleteLater();
    }
}

} // namespace

// Builds the fixed parts once (header, scrolling body, footer) and leaves the changing texts and
// states to sync(). User actions go to the controller, whose signals bring the result back through
// sync(), so the widgets hold no state of their own that counts.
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
    // Shared by the header's close button and the footer's done button. The sheet does not hide
    // itself; it only tells its owner through the callback, which may be empty.
    auto close = [this] {
        if (m_onClose)
            m_onClose();
    };
    // Header: title and team name, the count, the close button.
    const TeamSheetColumn sheet = layOutTeamSheet(this, QMargins(22, 12, 22, 12), 12);
    QVBoxLayout *v = sheet.column;
    QHBoxLayout *hh = sheet.header;
    QWidget *header = hh->parentWidget();
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel *title = ui::plainTextLabel(QString(), Theme::font(15, QFont::DemiBold, -0.4), Palette::ink, header);
    followLanguage(title, [title] { title->setText(L("团队成员")); });
    titles->addWidget(title);
    m_subtitle = ui::plainTextLabel(QString(), Theme::font(13), Palette::muted, header);
    titles->addWidget(m_subtitle);
    hh->addLayout(titles);
    hh->addStretch();
    m_count = ui::plainTextLabel(QString(), Theme::font(13, QFont::Medium), Palette::muted, header);
    m_count->setObjectName(QStringLiteral("teamMemberCount"));
    hh->addWidget(m_count);
    auto *closeButton = new ui::GhostButton(header);
    closeButton->setSymbol(QStringLiteral("xmark"), 14, Palette::muted);
    closeButton->setFixedSize(28, 28);
    connect(closeButton, &QAbstractButton::clicked, this, close);
    hh->addWidget(closeButton);

    QScrollArea *scroll = newScrollBody(this);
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
    QLabel *invTitle = ui::plainTextLabel(QString(), Theme::font(14, QFont::Medium), Palette::ink, m_inviteSection);
    followLanguage(invTitle, [invTitle] { invTitle->setText(L("邀请链接")); });
    invTitles->addWidget(invTitle);
    QLabel *invSub = ui::plainTextLabel(QString(), Theme::font(12), Palette::muted, m_inviteSection);
    followLanguage(invSub, [invSub] { invSub->setText(L("任何拿到链接的人可加入本团队")); });
    invTitles->addWidget(invSub);
    invHeader->addLayout(invTitles);
    invHeader->addStretch();
    invHeader->addSpacing(8);
    // The handlers below hold this guarded pointer by value. The controller is a child of the
    // sheet made before these widgets, so it can be gone while they are still being destroyed, and
    // the pointer then reads null.
    QPointer<TeamMembersController> c(m_controller);
    // The label is a function of the controller's state, not a stored text. That is why sync()
    // asks this button to repaint and to be measured again instead of setting a text.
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
    // A click can still focus the read-only field to select the link, but the Tab key skips it.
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
    QLabel *addTitle = ui::plainTextLabel(QString(), Theme::font(15, QFont::DemiBold), Palette::ink, m_addSection);
    followLanguage(addTitle, [addTitle] { addTitle->setText(L("添加成员")); });
    add->addWidget(addTitle);
    add->addSpacing(10);
    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(7);
    m_addField = new QLineEdit(m_addSection);
    m_addField->setObjectName(QStringLiteral("teamAddInput"));
    followLanguage(m_addField, [f = m_addField] { f->setPlaceholderText(L("输入对方的邮箱或昵称")); });
    auto *addBox = new ui::FieldStyle(m_addField, m_addSection);
    addBox->setFixedHeight(32);
    // Typing goes to the controller at once, and sync() writes the controller's value back only if
    // it differs, so the two directions do not chase each other.
    connect(m_addField, &QLineEdit::textChanged, this, [c](const QString &text) {
        if (c)
            c->setAddInput(text);
    });
    connect(m_addField, &QLineEdit::returnPressed, this, [c] {
        if (c)
            c->addMember();
    });
    addRow->addWidget(addBox, 1);
    // Pressing the dropdown only sends a request to the controller: an id, the role now chosen,
    // the frame beside which the menu opens, and what to do with the pick. The id "add" is what
    // sync() compares to show this dropdown as open, so the two must agree.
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
    m_addHint = ui::plainTextLabel(QString(), Theme::font(12), Palette::muted, m_addSection);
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
    // Takes up the spare height when there are few members, so the sections stay at the top
    // instead of spreading out.
    body->addStretch();
    finishScrollBody(scroll, content);
    // Only the scroll area has a stretch factor, so it absorbs a change in the sheet's height
    // while header and footer keep theirs.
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

    // Made after the header, body and footer, because a later sibling is stacked above earlier
    // ones in Qt and the layer has to cover them.
    m_menuLayer = new TeamRoleMenuLayer(m_controller, this);

    m_errorAlert = ui::showMessageAlert(this, [] { return L("操作失败"); }, [] { return L("好"); });
    // An empty message means the alert was dismissed, and the controller must forget its error
    // too. Otherwise the next syncAlerts() would see an error with no alert showing it and bring
    // the same one up again.
    connect(m_errorAlert, &ui::MessageAlert::messageChanged, this, [this] {
        if (!m_errorAlert->message())
            m_controller->setActionErrorMessage(std::nullopt);
    });

    connect(m_controller, &TeamMembersController::changed, this, &TeamMembersSheet::sync);
    // The rows are rebuilt first because sync() refreshes just the rows in m_rows; the other way
    // round, a new member's row would miss this pass.
    connect(m_controller, &TeamMembersController::membersChanged, this, [this] {
        rebuildRows();
        sync();
    });
    // The sheet can be made without a team; sync() then shows an empty name and a count of 0.
    if (team)
        connect(team, &Team::nameChanged, this, &TeamMembersSheet::sync);
    // A palette holds resolved colours, so the field's text colour has to be written again when
    // the appearance changes. The same lines follow once more for the first showing, as the signal
    // reports changes only.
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
    // Comes after the menu layer and the error alert exist, since the sync() that follows uses
    // both of them, and before that sync() so it finds the rows in place.
    rebuildRows();
    // The texts computed from the state (count, link, hint, rows) follow the
    // language too.
    followLanguage(this, [this] { sync(); });
}

TeamMembersSheet::~TeamMembersSheet() = default;

Team *TeamMembersSheet::team() const
{
    return m_controller->team();
}

// Brings the rows in line with the controller's sorted members while reusing widgets. With rows A,
// B, C and members now C, A, D, the row of B is dropped, D gets a new one, and the layout is
// refilled as C, A, D.
void TeamMembersSheet::rebuildRows()
{
    // Rows are kept per member and reordered; new members get a row, gone ones lose it.
    const QList<TeamMember *> members = m_controller->sortedMembers();
    QList<TeamMemberRowView *> kept;
    for (TeamMemberRowView *row : std::as_const(m_rows)) {
        // A row's member turns null once the member object is destroyed, so such a row goes as
        // well. deleteLater matters if the rebuild was started from a handler inside that very
        // row, which must live until the handler returns.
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
    // Deleting a layout item does not delete its widget. The rows survive as children of the list
    // box and are added again below in the new order.
    while (m_list->count() > 0)
        delete m_list->takeAt(0);
    for (int i = 0; i < ordered.size(); ++i) {
        // The separator is set again for reused rows too, because a row that was second may now be
        // first and must lose its line.
        ordered[i]->setSeparator(i > 0);
        m_list->addWidget(ordered[i]);
    }
    m_rows = ordered;
}

// The one path from the controller's state to the widgets, run after state, member, name and
// language changes. It reads everything afresh and can be repeated at will, so a new piece of
// state needs to be shown only here.
void TeamMembersSheet::sync()
{
    Team *team = m_controller->team();
    m_subtitle->setText(team ? team->name() : QString());
    m_count->setText(Ln("共 %lld 人", qint64(team ? m_controller->memberCount() : 0)));
    const bool manage = m_controller->canManage();
    m_inviteSection->setVisible(manage);
    m_addSection->setVisible(manage);
    // Set only when different, because setText would drop the selection and move the cursor on
    // each unrelated change.
    if (m_inviteField->text() != m_controller->inviteFieldText())
        m_inviteField->setText(m_controller->inviteFieldText());
    m_copy->setEnabled(m_controller->inviteURL().has_value());
    m_copy->update();
    m_copy->updateGeometry();
    // While the user types, both texts are already equal and the cursor stays put. When the
    // controller changes the input itself, the field follows; the textChanged this emits hands
    // back the same text, so a further sync() stops at this test.
    if (m_addField->text() != m_controller->addInput())
        m_addField->setText(m_controller->addInput());
    m_addRole->setSelection(m_controller->addRole());
    const auto &menu = m_controller->activeRoleMenu();
    // There is one open menu at most for the sheet, known by its id. A menu opened from a member
    // row has another id and leaves this dropdown closed.
    m_addRole->setOpen(menu && menu->id == m_addRole->id());
    m_addButton->setEnabled(m_controller->canAdd());
    // The cast holds because the constructor stores a TeamAddButton here and nothing else in this
    // file assigns the pointer. Keep that type if the button is replaced.
    static_cast<TeamAddButton *>(m_addButton)->setBusy(m_controller->isAdding());
    // Error and hint share one label, so each branch sets both text and colour; without the
    // second, the hint would stay red after an error is gone.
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

// Each question is open exactly as long as the controller holds a target for it. The buttons only
// call the controller, and the alert goes away when a later sync finds the target gone.
void TeamMembersSheet::syncAlerts()
{
    QPointer<TeamMembersController> c(m_controller);
    // The questions are worded from the member they ask about each time
    // they are read, so a language chosen while one shows rewords it.
    keepAlert(m_removeAlert, m_controller->removeTarget().has_value(), [&] {
        // The outer lambda may capture by reference, as keepAlert runs it at once or not at all.
        // The callbacks inside live on with the alert, so they take the guarded pointer by value.
        return ui::showAlert(
            this, [] { return L("移除成员？"); },
            [c]() -> std::optional<QVariant> {
                if (!c || !c->removeTarget())
                    return std::nullopt;
                // Only the display name travels on to the message and the buttons. Confirming
                // carries no name back: the controller acts on the target it holds at that moment.
                return QVariant(c->removeTarget()->displayName);
            },
            [](const QVariant &name) -> std::optional<QString> {
                return Lf("将把 %@ 移出本团队，其对团队项目的访问一并收回。", name.toString());
            },
            [c](const QVariant &name) -> QList<ui::AlertAction> {
                return {{L("取消"), ui::AlertAction::Role::cancel, [c] {
                             if (c)
                                 c->cancelRemove();
                         }},
                        {Lf("移除「%@」", name.toString()), ui::AlertAction::Role::destructive, [c] {
                             if (c)
                                 c->confirmRemove();
                         }}};
            });
    });
    keepAlert(m_transferAlert, m_controller->transferTarget().has_value(), [&] {
        return ui::showAlert(
            this, [] { return L("转让团队所有权？"); },
            [c]() -> std::optional<QVariant> {
                if (!c || !c->transferTarget())
                    return std::nullopt;
                return QVariant(c->transferTarget()->displayName);
            },
            [](const QVariant &name) -> std::optional<QString> {
                return Lf("%@ 将成为团队的唯一所有者；你会自动变为管理员，仍可管理团队。", name.toString());
            },
            [c](const QVariant &name) -> QList<ui::AlertAction> {
                return {{L("取消"), ui::AlertAction::Role::cancel, [c] {
                             if (c)
                                 c->cancelTransfer();
                         }},
                        {Lf("转让给「%@」", name.toString()), ui::AlertAction::Role::normal, [c] {
                             if (c)
                                 c->confirmTransfer();
                         }}};
            });
    });
    // A failure on screen is told again in the words of the moment (a
    // language chosen while it shows).
    const std::optional<QString> actionError = m_controller->actionErrorMessage();
    // An error already on screen is only reworded. Otherwise a difference means it has to appear
    // or go: no message and a new error shows the alert, a message and no error hides it, and none
    // on both sides does nothing.
    if (m_errorAlert->message() && actionError)
        m_errorAlert->rewordMessage(*actionError);
    else if (m_errorAlert->message() != actionError)
        m_errorAlert->setMessage(actionError);
}

QSize TeamMembersSheet::sizeHint() const
{
    // As high as the content, up to 720: content of 500 gives 500, content of 900 gives 720 and
    // the rest is reached by scrolling.
    return {int(TeamMembersController::sheetWidth), std::min(720, sheetContentHeight(layout()))};
}

void TeamMembersSheet::paintEvent(QPaintEvent *)
{
    paintSheetBackground(this, Theme::card());
}

void TeamMembersSheet::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    QPointer<TeamMembersController> c(m_controller);
    // Every showing starts a fresh load, and hideEvent cancels the one under way, so a hidden
    // sheet does not keep a load running. The controller is checked when the task starts, as it
    // may be gone by then.
    m_load->restart([c](foundation::CancellationToken token) -> QCoro::Task<> {
        if (c)
            co_await c->load(token);
    });
}

void TeamMembersSheet::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    m_load->cancel();
    // The open menu is state of the controller and would outlive the hiding; closing it keeps it
    // from being there when the sheet is shown again.
    m_controller->closeRoleMenu();
}

void TeamMembersSheet::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The layer is in no layout, so it must be given the sheet's new size by hand while it is
    // showing.
    if (m_menuLayer->isVisible())
        m_menuLayer->setGeometry(rect());
}

} // namespace teams
