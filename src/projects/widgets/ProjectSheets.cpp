/*
 * Builds the sheets that create or edit a project, move one to a team and join by invite link,
 * plus a small card with a project's facts. The constructors lay out the fields and wire the
 * buttons; the work then happens in save(), transferTo() and join(). save() writes to the local
 * store first and hands the change to the sync classes afterwards. The other two wait on the sync
 * classes in a coroutine, with m_busy blocking a second start, and touch the sheet again only if
 * it still exists. Results leave through the callbacks given at construction, while error texts
 * are shown inside the sheet.
 */
#include "projects/widgets/ProjectSheets.h"

#include "cloudsync/InviteSync.h"
#include "cloudsync/ProjectSync.h"
#include "cloudsync/ShotSync.h"
#include "cloudsync/SyncErrors.h"
#include "cloudsync/TeamSync.h"
#include "export/StoryboardTableImport.h"
#include "export/widgets/ImportSheet.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "members/widgets/MembersView.h"
#include "model/Project.h"
#include "model/Team.h"
#include "projects/JoinLink.h"
#include "projects/ProjectEditing.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using namespace ui;
using namespace model;
using foundation::L;
using foundation::Lf;

namespace projects {

namespace {

// The label starts hidden so that an empty message takes no room in the layout. Whoever sets a
// text must also call show(), and the errorText() and messageText() getters depend on that
// visibility.
QLabel *messageLabel(QWidget *parent, const ColorPair &color)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QStringLiteral("sheetMessage"));
    l->setWordWrap(true);
    styleLabel(l, Theme::font(12), color);
    l->hide();
    return l;
}

// Call this only from the widget's own paintEvent(), because Qt lets a QPainter draw on a widget
// only while that widget is being painted.
void paintCard(QWidget *w)
{
    QPainter p(w);
    p.fillRect(w->rect(), Theme::card());
}

} // namespace

// ---------------------------------------------------------------- new / edit project

NewProjectSheet::NewProjectSheet(cloudsync::SyncContext ctx, std::optional<QString> ownerId,
                                 std::function<void(Project *)> onCreated, Project *editing, bool startOnPermission,
                                 QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_ownerId(std::move(ownerId)), m_onCreated(std::move(onCreated)),
      m_editing(editing)
{
    // The order of the constructor matters: both pages and the orientation buttons must exist
    // before the setOrientation() and showPage() calls at its end, which set the first visible
    // state. `editing` decides between the two forms: null gives the creation form with the import
    // row, a project gives the prefilled form with the permission tab.
    setObjectName(QStringLiteral("newProjectSheet"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new SheetHeader(editing ? L("编辑项目") : L("新建项目"), editing ? editing->name() : QString(),
                                 [this] { close(); }, nullptr, this));

    auto *tabs = new QHBoxLayout;
    tabs->setContentsMargins(16, 10, 16, 0);
    m_basicTab = new GhostButton(this);
    m_basicTab->setLabel(L("基本信息"), Theme::font(13, QFont::Medium), Palette::ink);
    m_basicTab->setPadding(QMargins(10, 4, 10, 4));
    connect(m_basicTab, &QAbstractButton::clicked, this, [this] { showPage(false); });
    tabs->addWidget(m_basicTab);
    // The members page works on an existing project, so a project that is still to be created gets
    // no permission tab. m_permissionTab and m_permissionPage are therefore tested before use
    // elsewhere.
    if (editing) {
        m_permissionTab = new GhostButton(this);
        m_permissionTab->setObjectName(QStringLiteral("permissionTab"));
        m_permissionTab->setLabel(L("权限与成员"), Theme::font(13, QFont::Medium), Palette::ink);
        m_permissionTab->setPadding(QMargins(10, 4, 10, 4));
        connect(m_permissionTab, &QAbstractButton::clicked, this, [this] { showPage(true); });
        tabs->addWidget(m_permissionTab);
    }
    tabs->addStretch();
    v->addLayout(tabs);

    m_basicPage = new QWidget(this);
    auto *body = new QVBoxLayout(m_basicPage);
    body->setContentsMargins(20, 12, 20, 8);
    body->setSpacing(6);
    body->addWidget(new FieldLabel(L("项目名称"), m_basicPage));
    m_name = new TextField(m_basicPage);
    m_name->setObjectName(QStringLiteral("projectNameField"));
    m_name->setPlaceholder(L("例如：秋季新品广告"));
    m_name->setFontSpec(14);
    body->addWidget(new FieldStyle(m_name, m_basicPage));
    body->addSpacing(4);
    body->addWidget(new FieldLabel(L("客户"), m_basicPage));
    m_client = new TextField(m_basicPage);
    m_client->setObjectName(QStringLiteral("projectClientField"));
    m_client->setPlaceholder(L("可不填"));
    m_client->setFontSpec(14);
    body->addWidget(new FieldStyle(m_client, m_basicPage));
    body->addSpacing(4);
    body->addWidget(new FieldLabel(L("画幅"), m_basicPage));
    auto *frames = new QHBoxLayout;
    frames->setSpacing(4);
    for (ProjectOrientation o : ProjectOrientation::allCases()) {
        auto *b = new GhostButton(m_basicPage);
        b->setLabel(o.ratioLabel(), Theme::font(12, QFont::Medium), Palette::secondary);
        b->setPadding(QMargins(7, 4, 7, 4));
        const QString raw = o.rawValue();
        // The raw value is stored on the button so that setOrientation() can find the one to
        // highlight by comparing it with the chosen value, without a separate table of buttons and
        // cases.
        b->setProperty("orientation", raw);
        connect(b, &QAbstractButton::clicked, this, [this, raw] { setOrientation(raw); });
        frames->addWidget(b);
        m_orientationButtons.append(b);
    }
    frames->addStretch();
    body->addLayout(frames);
    if (!editing) {
        // A storyboard table brought in with the new project.
        body->addSpacing(4);
        auto *importRow = new QHBoxLayout;
        importRow->setSpacing(8);
        m_importButton = new GhostButton(m_basicPage);
        m_importButton->setObjectName(QStringLiteral("importStoryboard"));
        m_importButton->setLabel(L("导入分镜表"), Theme::font(12, QFont::Medium), Palette::secondary);
        m_importButton->setPadding(QMargins(8, 4, 8, 4));
        importRow->addWidget(m_importButton);
        m_importCount = messageLabel(m_basicPage, Palette::muted);
        m_importCount->hide();
        importRow->addWidget(m_importCount);
        importRow->addStretch(1);
        body->addLayout(importRow);
        // The rows confirmed in the import sheet are converted to shot inputs and only kept in
        // m_imported. Nothing reaches the store until save() has created the project they belong
        // to, so cancelling this sheet drops them.
        m_importSheet = new Sheet(this, [this]() -> QWidget * {
            return new exporting::ImportSheet([this](const QList<exporting::StoryboardTableImport::Row> &rows) {
                QList<model::ShotInput> shots;
                for (const auto &row : rows)
                    shots << exporting::StoryboardTableImport::shotInput(row);
                setImportedShots(shots);
            });
        });
        connect(m_importButton, &QAbstractButton::clicked, this, [this] { m_importSheet->setPresented(true); });
    }
    m_error = messageLabel(m_basicPage, Palette::danger);
    body->addWidget(m_error);
    body->addStretch();
    v->addWidget(m_basicPage, 1);

    if (editing) {
        m_permissionPage = new QWidget(this);
        auto *pv = new QVBoxLayout(m_permissionPage);
        pv->setContentsMargins(20, 12, 20, 8);
        pv->addWidget(new members::MembersView(editing, m_permissionPage));
        v->addWidget(m_permissionPage, 1);
        // The stored values are filled in before textChanged is connected below, so this setText()
        // does not update the save button. The direct updateEnabled() call covers it.
        m_name->setText(editing->name());
        m_client->setText(editing->client());
        m_orientation = editing->orientation().rawValue();
    }

    auto *footer = new SheetFooter(this);
    auto *cancel = new DialogSecondaryButton(L("取消"), footer);
    connect(cancel, &QAbstractButton::clicked, this, [this] { close(); });
    footer->addWidget(cancel);
    m_save = new DialogPrimaryButton(editing ? L("保存") : L("创建"), footer);
    m_save->setObjectName(QStringLiteral("saveProject"));
    // A name of nothing but white space counts as blank and keeps the button disabled. save() does
    // not test the name again, so each way to start it has to respect this state.
    auto updateEnabled = [this] { m_save->setEnabled(!foundation::text::isBlank(m_name->text())); };
    connect(m_name, &QLineEdit::textChanged, this, updateEnabled);
    updateEnabled();
    connect(m_save, &QAbstractButton::clicked, this, &NewProjectSheet::save);
    // Return in the name field bypasses the button, so the enabled state is checked here to hold
    // the same rule as a click.
    m_name->setOnReturn([this] {
        if (m_save->isEnabled())
            save();
    });
    footer->addWidget(m_save);
    v->addWidget(footer);
    // In the edit form m_orientation has just been taken from the project, so this marks the
    // project's own ratio as active.
    setOrientation(m_orientation);
    showPage(editing && startOnPermission);
}

Project *NewProjectSheet::editing() const
{
    return m_editing;
}

// isVisible() is true only when the parents are visible too. The result is therefore empty not
// just without an error, but also while the permission page covers the basic page or the sheet
// itself is not shown.
QString NewProjectSheet::errorText() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

// The choice is held as a raw string and turned back into an orientation in save(). Each button is
// updated, so at most the buttons with this raw value stay active; an unknown value leaves none
// active.
void NewProjectSheet::setOrientation(const QString &raw)
{
    m_orientation = raw;
    for (GhostButton *b : std::as_const(m_orientationButtons))
        b->setActive(b->property("orientation").toString() == raw);
}

void NewProjectSheet::showPage(bool permission)
{
    // A request for the permission page falls back to the basic page when that page was not built,
    // so the creation form cannot end up with both pages hidden.
    m_onPermission = permission && m_permissionPage;
    m_basicPage->setVisible(!m_onPermission);
    if (m_permissionPage)
        m_permissionPage->setVisible(m_onPermission);
    m_basicTab->setActive(!m_onPermission);
    if (m_permissionTab)
        m_permissionTab->setActive(m_onPermission);
}

// The new list replaces the earlier one instead of adding to it: importing 8 shots and then 5
// leaves 5 to be created. An empty list clears the import and hides the count.
void NewProjectSheet::setImportedShots(const QList<model::ShotInput> &shots)
{
    m_imported = shots;
    // The count label is built only with the import row of the creation form.
    if (m_importCount) {
        m_importCount->setText(shots.isEmpty() ? QString() : Lf("将导入 %lld 个镜头", qint64(shots.size())));
        m_importCount->setVisible(!shots.isEmpty());
    }
}

// Hides QWidget::close() inside this class, so the header, the cancel button and save() dismiss
// the presented sheet rather than just closing the widget.
void NewProjectSheet::close()
{
    SheetPresenter::dismissSheetOf(this);
}

// Runs in a fixed order: store the project, add the imported shots, start the sync, close, report.
// A local error returns before the sync and leaves the sheet open with its message.
void NewProjectSheet::save()
{
    ProjectFields fields;
    fields.name = m_name->text();
    fields.client = m_client->text();
    // A raw value that matches no orientation is saved as landscape.
    fields.orientation = ProjectOrientation::fromRawValue(m_orientation).value_or(ProjectOrientation::landscape);
    // This form has no control for the type, so an edit carries over the project's present one;
    // otherwise the default of ProjectFields would be passed to editProject().
    if (m_editing)
        fields.type = m_editing->type();
    const SaveOutcome outcome = m_editing ? editProject(m_ctx.store, m_editing, fields)
                                          : createProject(m_ctx.store, fields, m_ownerId);
    if (!outcome.project)
        return;
    if (outcome.error) {
        // The project is kept in memory; the user learns that it is not saved.
        m_error->setText(Lf("未能保存本机更改，请重试：%@", *outcome.error));
        m_error->show();
        return;
    }
    // Shots need a project to belong to, so they are added only after createProject() has returned
    // one.
    if (!m_editing && !m_imported.isEmpty()) {
        if (const auto err = addImportedShots(m_ctx.store, outcome.project, m_imported)) {
            m_error->setText(Lf("未能保存本机更改，请重试：%@", *err));
            m_error->show();
            return;
        }
        // The list is emptied once the shots are added, so that they cannot be added a second
        // time.
        m_imported.clear();
    }
    // The sync starts only after the project and its shots have been written locally without an
    // error. The shots have a push of their own, which is skipped for a project that has none.
    cloudsync::ProjectSync::markChangedAndPush(m_ctx, outcome.project);
    if (!outcome.project->orderedShots().isEmpty())
        cloudsync::ShotSync::instance().pushPending(m_ctx.store, outcome.project);
    // The callback and the project are copied to locals first, because close() may end the life of
    // this sheet. After it, no member may be read.
    const auto created = m_onCreated;
    Project *project = outcome.project;
    close();
    if (created)
        created(project);
}

void NewProjectSheet::paintEvent(QPaintEvent *)
{
    paintCard(this);
}

// ---------------------------------------------------------------- team transfer

ProjectTeamTransferSheet::ProjectTeamTransferSheet(cloudsync::SyncContext ctx, Project *project, QList<Team *> teams,
                                                   std::function<void()> onClose,
                                                   std::function<void(Team *)> onTransferred,
                                                   std::function<void()> onCreateTeam, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_project(project), m_onClose(std::move(onClose)),
      m_onTransferred(std::move(onTransferred))
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new SheetHeader(L("移到团队"), project ? project->name() : QString(), [this] {
        if (m_onClose)
            m_onClose();
    }, nullptr, this));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 14, 20, 10);
    body->setSpacing(6);
    // Without teams the loop below adds no buttons and this line takes their place. The button for
    // creating a team is in the footer in either case.
    if (teams.isEmpty()) {
        auto *none = new QLabel(L("你还没有团队。"), this);
        styleLabel(none, Theme::font(13), Palette::muted);
        body->addWidget(none);
    }
    for (Team *t : teams) {
        auto *b = new GhostButton(this);
        b->setLabel(t->name(), Theme::font(14, QFont::Medium), Palette::ink);
        b->setPadding(QMargins(12, 8, 12, 8));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The sheet does not own the teams. The QPointer becomes null if a team is deleted while
        // the sheet is open, and a click on its button then does nothing.
        QPointer<Team> team(t);
        connect(b, &QAbstractButton::clicked, this, [this, team] {
            if (team)
                transferTo(team);
        });
        body->addWidget(b);
        m_teamButtons.append(b);
    }
    m_error = messageLabel(this, Palette::danger);
    body->addWidget(m_error);
    body->addStretch();
    v->addLayout(body, 1);
    auto *footer = new SheetFooter(this);
    auto *create = new DialogSecondaryButton(L("先创建团队"), footer);
    create->setObjectName(QStringLiteral("transferCreateTeam"));
    // The callback is captured by value, since the constructor's parameter is gone by the time the
    // button is clicked.
    connect(create, &QAbstractButton::clicked, this, [onCreateTeam] {
        if (onCreateTeam)
            onCreateTeam();
    });
    footer->addWidget(create);
    v->addWidget(footer);
}

Project *ProjectTeamTransferSheet::project() const
{
    return m_project;
}

QString ProjectTeamTransferSheet::errorText() const
{
    return m_error->isVisible() ? m_error->text() : QString();
}

// Starts the move and returns at the first wait; the outcome arrives later in the coroutine. A
// call is ignored while a move is running or when the project or the team is null.
void ProjectTeamTransferSheet::transferTo(Team *teamArg)
{
    if (m_busy || !m_project || !teamArg)
        return;
    m_busy = true;
    m_error->hide();
    // The lambda captures nothing and gets what it needs as parameters, which are copied into the
    // coroutine's frame. Captures would live in the temporary lambda object, which is destroyed at
    // the end of this statement while the coroutine may still be waiting.
    [](QPointer<ProjectTeamTransferSheet> self, cloudsync::SyncContext ctx, QPointer<Project> project,
       QPointer<Team> team) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            co_await cloudsync::TeamSync::moveProjectToTeam(ctx, project, team);
        } catch (const cloudsync::SyncError &e) {
            // The failure is carried out of the handlers in an optional, so that success and both
            // kinds of exception share the check of `self` and the reset of m_busy below.
            failure = e.errorDescription();
        } catch (...) {
            failure = cloudsync::localizedDescription(std::current_exception());
        }
        // The sheet may have been closed and deleted during the wait. The move itself is not
        // affected by that, but there is nothing left to update.
        if (!self)
            co_return;
        // Released before the outcome is looked at, so that after a failure the user can pick a
        // team again.
        self->m_busy = false;
        if (failure) {
            self->m_error->setText(*failure);
            self->m_error->show();
            co_return;
        }
        // The team is checked again because it too may have been deleted during the wait;
        // onTransferred is then not called.
        if (self->m_onTransferred && team)
            self->m_onTransferred(team);
    }(this, m_ctx, m_project, teamArg);
}

void ProjectTeamTransferSheet::paintEvent(QPaintEvent *)
{
    paintCard(this);
}

// ---------------------------------------------------------------- join

JoinProjectSheet::JoinProjectSheet(cloudsync::SyncContext ctx, const QString &initialLink,
                                   std::function<void()> onClose, std::function<void()> onJoined,
                                   std::function<void(const QString &)> onJoinedTeam, QWidget *parent)
    : QWidget(parent), m_ctx(ctx), m_onClose(std::move(onClose)), m_onJoined(std::move(onJoined)),
      m_onJoinedTeam(std::move(onJoinedTeam))
{
    setObjectName(QStringLiteral("joinProjectSheet"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new SheetHeader(L("通过链接加入"), QString(), [this] {
        if (m_onClose)
            m_onClose();
    }, nullptr, this));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 14, 20, 10);
    body->setSpacing(6);
    body->addWidget(new FieldLabel(L("邀请链接"), this));
    m_link = new TextField(this);
    m_link->setObjectName(QStringLiteral("joinLink"));
    m_link->setPlaceholder(L("粘贴项目或团队的邀请链接"));
    m_link->setFontSpec(13);
    // The link given by the caller is set before textChanged is connected, so the updateEnabled()
    // call below is what enables the button for a prefilled link.
    m_link->setText(initialLink);
    body->addWidget(new FieldStyle(m_link, this));
    m_message = messageLabel(this, Palette::secondary);
    body->addWidget(m_message);
    body->addStretch();
    v->addLayout(body, 1);
    auto *footer = new SheetFooter(this);
    auto *cancel = new DialogSecondaryButton(L("取消"), footer);
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    footer->addWidget(cancel);
    m_join = new DialogPrimaryButton(L("加入"), footer);
    m_join->setObjectName(QStringLiteral("joinButton"));
    // m_busy is part of the condition so that editing the link during a running join does not
    // enable the button again.
    auto updateEnabled = [this] { m_join->setEnabled(!m_busy && !foundation::text::isBlank(m_link->text())); };
    connect(m_link, &QLineEdit::textChanged, this, updateEnabled);
    updateEnabled();
    connect(m_join, &QAbstractButton::clicked, this, &JoinProjectSheet::join);
    footer->addWidget(m_join);
    v->addWidget(footer);
}

QString JoinProjectSheet::messageText() const
{
    return m_message->isVisible() ? m_message->text() : QString();
}

void JoinProjectSheet::join()
{
    if (m_busy)
        return;
    // One field takes both kinds of link; the parsed kind decides which invite is accepted below.
    // Text that cannot be parsed is answered here, before the busy state is set and without any
    // request.
    const auto link = parseJoinLink(m_link->text(), cloudsync::webAppAddress());
    if (!link) {
        m_message->setText(L("这不是有效的邀请链接"));
        m_message->show();
        return;
    }
    m_busy = true;
    m_join->setBusy(true);
    m_message->hide();
    // As in transferTo(), state is passed as parameters rather than captured, and `self` must be
    // tested after the waits before any member is used.
    [](QPointer<JoinProjectSheet> self, cloudsync::SyncContext ctx, JoinLink link) -> QCoro::Task<> {
        std::optional<QString> failure;
        QUuid joined;
        try {
            if (link.kind == JoinLink::Kind::Project) {
                // The order matters: the invite is accepted first, so that the pull that follows
                // already runs with the new membership and can bring in what was joined. The team
                // branch does the same with pullTeams().
                joined = co_await cloudsync::InviteSync::acceptInvite(ctx, link.token);
                co_await cloudsync::ProjectSync::pull(ctx, false, false);
            } else {
                joined = co_await cloudsync::TeamSync::acceptInvite(ctx, link.token);
                co_await cloudsync::TeamSync::pullTeams(ctx, false);
            }
        } catch (const cloudsync::SyncError &e) {
            failure = e.errorDescription();
        } catch (...) {
            failure = cloudsync::localizedDescription(std::current_exception());
        }
        if (!self)
            co_return;
        self->m_busy = false;
        self->m_join->setBusy(false);
        if (failure) {
            self->m_message->setText(*failure);
            self->m_message->show();
            co_return;
        }
        if (link.kind == JoinLink::Kind::Project) {
            if (self->m_onJoined)
                self->m_onJoined();
            self->m_message->setText(L("已加入项目"));
        } else {
            // The team id is passed on as upper-case text without braces: {0a1b2c3d-...} becomes
            // 0A1B2C3D-... Code that compares it with other ids has to use the same form.
            if (self->m_onJoinedTeam)
                self->m_onJoinedTeam(joined.toString(QUuid::WithoutBraces).toUpper());
            self->m_message->setText(L("已加入团队"));
        }
        self->m_message->show();
        // The success message stays readable for closeDelayMs before the sheet closes. With `self`
        // as the context object, Qt drops the timer if the sheet is destroyed earlier.
        QTimer::singleShot(closeDelayMs, self, [self] {
            if (self && self->m_onClose)
                self->m_onClose();
        });
    }(this, m_ctx, *link);
}

void JoinProjectSheet::paintEvent(QPaintEvent *)
{
    paintCard(this);
}

// ---------------------------------------------------------------- info card

ProjectInfoCard::ProjectInfoCard(Project *project, bool canEdit, std::function<void()> onEdit, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("projectInfoCard"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(6);
    // Without a project the card stays an empty widget with only its margins, and no edit button
    // is created.
    if (!project)
        return;
    auto *title = new QLabel(project->name(), this);
    styleLabel(title, Theme::font(15, QFont::DemiBold, -0.3), Palette::ink);
    v->addWidget(title);
    const Project::ShotProgress progress = project->shotProgress();
    // The conversion to local time comes before the date is taken, because the day can differ:
    // 20:00 UTC on 1 May is already 2 May in UTC+8.
    const QString date = project->shootingDate()
        ? QLocale().toString(project->shootingDate()->toLocalTime().date(), QLocale::ShortFormat)
        : L("未定");
    // Cancelled shots count in the number of shots but not in the progress total. With 12 live
    // shots, 2 of them cancelled and 5 shot, the rows read "12" and "5 / 10". The casts match the
    // 64-bit %lld placeholders.
    const QList<QPair<QString, QString>> rows{
        {L("画幅"), project->orientation().ratioLabel()},
        {L("客户"), project->client().isEmpty() ? QStringLiteral("—") : project->client()},
        {L("拍摄日期"), date},
        {L("镜头"), QString::number(progress.live)},
        {L("拍摄进度"), Lf("%lld / %lld", qint64(progress.shot), qint64(progress.live - progress.cancelled))},
    };
    for (const auto &row : rows) {
        auto *h = new QHBoxLayout;
        auto *k = new QLabel(row.first, this);
        styleLabel(k, Theme::font(13), Palette::muted);
        auto *val = new QLabel(row.second, this);
        styleLabel(val, Theme::font(13, QFont::Medium), Palette::ink);
        h->addWidget(k);
        h->addStretch();
        h->addWidget(val);
        v->addLayout(h);
    }
    if (canEdit) {
        m_edit = new GhostButton(this);
        m_edit->setObjectName(QStringLiteral("editProject"));
        m_edit->setLabel(L("编辑项目"), Theme::font(13, QFont::Medium), Palette::ink);
        m_edit->setPadding(QMargins(10, 5, 10, 5));
        m_edit->setCapsule(true);
        connect(m_edit, &QAbstractButton::clicked, this, [onEdit] {
            if (onEdit)
                onEdit();
        });
        v->addSpacing(4);
        v->addWidget(m_edit, 0, Qt::AlignLeft);
    }
}

QSize ProjectInfoCard::sizeHint() const
{
    // The width is fixed at 260 whatever the length of the texts, while the height follows from
    // the layout and so grows with the edit button.
    return QSize(260, QWidget::sizeHint().height());
}

// Unlike the sheets above, the card does not fill its background; its labels and button are child
// widgets that paint themselves.
void ProjectInfoCard::paintEvent(QPaintEvent *)
{
}

} // namespace projects
