/*
 * Builds team sheets for creating a team, listing its members, and leaving or dissolving it. The
 * two sheets that talk to the server start a coroutine from a button and let it run on by itself.
 * Such a coroutine holds the sheet through a QPointer, since the user may close it during a wait,
 * and tests that pointer before touching any widget. A failure is turned into text and shown in
 * the sheet's error label; on success the sheet reports through the callbacks it was given.
 */
#include "teams/widgets/TeamSheets.h"
#include "ui/theme/OverlayScrollers.h"

#include "cloudsync/SyncErrors.h"
#include "cloudsync/TeamSync.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Team.h"
#include "model/TeamMember.h"
#include "model/TeamRole.h"
#include "store/Store.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace ui;
using namespace model;
using foundation::L;
using foundation::Lf;

namespace teams {

namespace {

QLabel *errorLabel(QWidget *parent)
{
    // The label starts hidden and is shown when a request fails, so it takes no room until then.
    auto *l = new QLabel(parent);
    l->setObjectName(QStringLiteral("sheetError"));
    l->setWordWrap(true);
    styleLabel(l, Theme::font(12), Palette::danger);
    l->hide();
    return l;
}

void paintCard(QWidget *w)
{
    QPainter p(w);
    p.fillRect(w->rect(), Theme::card());
}

} // namespace

// ---------------------------------------------------------------- create team

CreateTeamSheet::CreateTeamSheet(cloudsync::SyncContext ctx, std::function<void()> onClose,
                                 std::function<void(const QUuid &)> onCreated, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_onClose(std::move(onClose)), m_onCreated(std::move(onCreated))
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new SheetHeader(L("创建团队"), QString(), [this] {
        if (m_onClose)
            m_onClose();
    }, nullptr, this));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 16, 20, 12);
    body->setSpacing(8);
    body->addWidget(new FieldLabel(L("团队名称"), this));
    m_name = new TextField(this);
    m_name->setObjectName(QStringLiteral("teamName"));
    m_name->setPlaceholder(L("例如：光影工作室"));
    m_name->setFontSpec(14);
    body->addWidget(new FieldStyle(m_name, this));
    m_error = errorLabel(this);
    body->addWidget(m_error);
    body->addStretch();
    v->addLayout(body, 1);
    auto *footer = new SheetFooter(this);
    auto *cancel = new DialogSecondaryButton(L("取消"), footer);
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    footer->addWidget(cancel);
    m_create = new DialogPrimaryButton(L("创建"), footer);
    m_create->setObjectName(QStringLiteral("createTeam"));
    // textChanged does not fire for the empty field the sheet starts with, so the button has to be
    // disabled by hand.
    m_create->setEnabled(false);
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        m_create->setEnabled(!m_busy && !foundation::text::isBlank(m_name->text()));
    });
    connect(m_create, &QAbstractButton::clicked, this, &CreateTeamSheet::create);
    m_name->setOnReturn([this] {
        // The Return key does not go through the button, so its enabled state is tested here to
        // apply the same conditions: a name that is not blank and no request running.
        if (m_create->isEnabled())
            create();
    });
    footer->addWidget(m_create);
    v->addWidget(footer);
}

QString CreateTeamSheet::errorText() const
{
    // isVisible() is also false while the sheet itself is not on screen, so the result is then
    // empty even if a message is set.
    return m_error->isVisible() ? m_error->text() : QString();
}

void CreateTeamSheet::create()
{
    const QString name = foundation::text::trimWhitespaceAndNewlines(m_name->text());
    // m_busy stops a second request while the first is waiting; the name is tested after trimming,
    // so one made of spaces is refused.
    if (name.isEmpty() || m_busy)
        return;
    m_busy = true;
    m_create->setBusy(true);
    m_create->setEnabled(false);
    m_error->hide();
    // The lambda takes what it needs as parameters because those are copied into the coroutine's
    // frame. Captures would belong to the temporary lambda, which is gone while the coroutine
    // still waits.
    [](QPointer<CreateTeamSheet> self, cloudsync::SyncContext ctx, QString name) -> QCoro::Task<> {
        std::optional<QUuid> id;
        QString failure;
        try {
            id = co_await cloudsync::TeamSync::createTeam(ctx, name, PermissionLevel::canEdit);
        } catch (...) {
            failure = cloudsync::localizedDescription(std::current_exception());
        }
        // The teams are pulled before onCreated runs, so the receiver can look the new id up
        // locally. This happens even if the sheet has been closed meanwhile.
        if (id)
            co_await cloudsync::TeamSync::pullTeams(ctx, true);
        if (!self)
            co_return;
        self->m_busy = false;
        self->m_create->setBusy(false);
        // No id means the request threw. The name stays in the field and the button is enabled
        // again for another try.
        if (!id) {
            self->m_error->setText(L("创建团队失败：") + failure);
            self->m_error->show();
            self->m_create->setEnabled(true);
            co_return;
        }
        // Both callbacks are copied first because the first one may destroy the sheet, and its
        // members with it; the copies can still be called.
        const auto created = self->m_onCreated;
        const auto close = self->m_onClose;
        if (created)
            created(*id);
        if (close)
            close();
    }(this, m_ctx, name);
}

void CreateTeamSheet::paintEvent(QPaintEvent *)
{
    paintCard(this);
}

// ---------------------------------------------------------------- members

TeamMembersSheet::TeamMembersSheet(Team *team, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_team(team)
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new SheetHeader(L("团队成员"), team ? team->name() : QString(), [onClose] {
        if (onClose)
            onClose();
    }, nullptr, this));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(20, 12, 20, 12);
    list->setSpacing(8);
    if (team) {
        // The rows are made once from the members present now; later changes to the team do not
        // alter an open sheet.
        for (TeamMember *m : team->members()) {
            if (!m->isLive())
                continue;
            auto *row = new QHBoxLayout;
            // The display name comes first, then the email, and the general word for a member if
            // there is no email either.
            auto *name = new QLabel(!m->displayName().isEmpty() ? m->displayName() : m->email().value_or(L("成员")), content);
            styleLabel(name, Theme::font(14, QFont::Medium), Palette::ink);
            auto *role = new QLabel(m->teamRole().label(), content);
            styleLabel(role, Theme::font(13), Palette::muted);
            row->addWidget(name);
            row->addStretch();
            row->addWidget(role);
            list->addLayout(row);
            // Counts the rows really added, so members that are not live are left out.
            ++m_rows;
        }
    }
    list->addStretch();
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // the scroll area turns it on
    ui::OverlayScrollers::apply(scroll);
    v->addWidget(scroll, 1);
}

Team *TeamMembersSheet::team() const
{
    return m_team;
}

void TeamMembersSheet::paintEvent(QPaintEvent *)
{
    paintCard(this);
}

// ---------------------------------------------------------------- settings

TeamSettingsSheet::TeamSettingsSheet(Team *team, cloudsync::SyncContext ctx, std::function<void()> onClose,
                                     std::function<void()> onGone, QWidget *parent)
    : QWidget(parent), m_team(team), m_ctx(ctx), m_onClose(std::move(onClose)), m_onGone(std::move(onGone))
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new SheetHeader(L("团队设置"), team ? team->name() : QString(), [this] {
        if (m_onClose)
            m_onClose();
    }, nullptr, this));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 16, 20, 16);
    body->setSpacing(8);
    // The role is read here for the wording and again in leaveOrDissolve() for the action.
    const bool owner = team && team->myRole() == TeamRole::owner;
    auto *role = new QLabel(team ? Lf("你在团队中的身份：%@", team->myRole().label()) : QString(), this);
    styleLabel(role, Theme::font(13), Palette::secondary);
    body->addWidget(role);
    m_error = errorLabel(this);
    body->addWidget(m_error);
    body->addStretch();
    v->addLayout(body, 1);
    auto *footer = new SheetFooter(this);
    auto *action = new DialogPrimaryButton(owner ? L("解散团队") : L("退出团队"), footer);
    action->setObjectName(QStringLiteral("leaveTeam"));
    action->setDestructive(true);
    connect(action, &QAbstractButton::clicked, this, &TeamSettingsSheet::leaveOrDissolve);
    footer->addWidget(action);
    v->addWidget(footer);
}

Team *TeamSettingsSheet::team() const
{
    return m_team;
}

void TeamSettingsSheet::leaveOrDissolve()
{
    // The coroutine runs at once up to its first wait, so this test also covers its first reads of
    // the team.
    if (!m_team)
        return;
    [](QPointer<TeamSettingsSheet> self, QPointer<Team> team, cloudsync::SyncContext ctx) -> QCoro::Task<> {
        // The id and role are read before the first wait, because the team object may be gone when
        // the request returns.
        const QUuid id = team->remoteId();
        const bool owner = team->myRole() == TeamRole::owner;
        QString failure;
        try {
            if (owner)
                co_await cloudsync::TeamSync::deleteTeam(ctx, id);
            else
                co_await cloudsync::TeamSync::leaveTeam(ctx, id);
        } catch (...) {
            failure = cloudsync::localizedDescription(std::current_exception());
        }
        if (!self)
            co_return;
        // An empty failure text stands for success here. After an error the local team is kept and
        // the sheet stays open with the message.
        if (!failure.isEmpty()) {
            self->m_error->setText(failure);
            self->m_error->show();
            co_return;
        }
        // The team may have been deleted or taken out of the store during the wait, so it is
        // removed just if it still exists and is live.
        if (team && team->isLive() && ctx.store) {
            ctx.store->remove(team);
            (void)ctx.store->save();
        }
        // This comes last because the callback may destroy the sheet; nothing touches `self`
        // afterwards.
        if (self->m_onGone)
            self->m_onGone();
    }(this, m_team, m_ctx);
}

void TeamSettingsSheet::paintEvent(QPaintEvent *)
{
    paintCard(this);
}

} // namespace teams
