// The sheet that moves a personal project into one of the user's teams.

#include "projects/widgets/ProjectSheets.h"

#include "foundation/Localization.h"
#include "media/widgets/AvatarViews.h"
#include "model/Project.h"
#include "model/Team.h"
#include "projects/widgets/ProjectSheetKit.h"
#include "store/Store.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using model::Project;
using model::Team;

namespace projects {

namespace {

// One team of the move: picture, name, members and default permission, mark.
class TeamRow : public QAbstractButton
{
public:
    // The row keeps no selection or hover of its own. It asks the controller for both when it
    // paints, so the sheet only has to call refresh() after a change.
    TeamRow(Team *team, TeamTransferController *controller, QWidget *parent)
        : QAbstractButton(parent), m_team(team), m_controller(controller)
    {
        setObjectName(QStringLiteral("transferTeamRow"));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // The 32 px picture with 10 px above and below makes 52. The picture's y of 10 and the 32
        // in paintEvent()'s text position rest on the same numbers, so change them together.
        setFixedHeight(32 + 20);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *mono = new media::TeamMonogram(team->name(), 32, team->avatarPath(), this);
        // The picture is a child widget lying over the button. Without this it would be the target
        // of the mouse, and a press on it would not go to the row first.
        mono->setAttribute(Qt::WA_TransparentForMouseEvents);
        mono->setGeometry(12, 10, 32, 32);
        // The controller is the context object, so the connection ends with it. The team is
        // checked because the row can still exist after its team is gone.
        connect(this, &QAbstractButton::clicked, controller, [this] {
            if (m_team)
                m_controller->select(m_team);
        });
    }
    Team *team() const { return m_team; }
    // Called from the sheet's refresh() for the rows it holds. The spoken description has to be
    // set here because painting does not carry it; the visible part needs just a repaint.
    void refresh()
    {
        setAccessibleDescription(m_controller->isSelected(m_team) ? L("已选择") : L("未选择"));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_team)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool selected = m_controller->isSelected(m_team);
        // Compared by remote id, as the controller gives out the hovered team's id and not a
        // pointer.
        const bool hovered = m_controller->hoveredTeamId() == m_team->remoteId();
        // Selection wins over hover: a selected row under the mouse keeps the surface fill.
        QColor fill = Theme::card();
        if (selected)
            fill = Theme::surface();
        else if (hovered)
            fill = Palette::fill.color(0.6);
        const QRectF r = QRectF(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(Paint::roundedRect(r, 10));
        const qreal stroke = selected ? 1.5 : 1;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(selected ? Palette::ink.color(0.7) : Theme::border(), stroke));
        // A pen draws half its width on either side of the path, so the outline is pulled in by
        // half a stroke to stay inside the widget. For a selected row the stroke is 1.5, which
        // gives an inset of 0.75 and a radius of 9.25, concentric with the fill's 10.
        p.drawPath(Paint::roundedRect(r.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 10 - stroke / 2));
        // Text starts after margin, picture and gap (56) and ends 38 before the right edge: margin
        // 12, mark 18, gap 8. A row 440 wide leaves 440 - 56 - 38 = 346 for the text, and longer
        // names are elided to that width.
        const qreal textLeft = 12 + 32 + 12;
        const qreal textRight = width() - 12 - 18 - 8;
        const QFont nf = Theme::font(14, QFont::Medium), df = Theme::font(12);
        const QFontMetricsF nm(nf), dm(df);
        // Centres the two lines as one block with 2 px between them. With line heights of 17 and
        // 15 the block is 34, so it starts at (52 - 34) / 2 = 9.
        const qreal top = (height() - (nm.height() + 2 + dm.height())) / 2;
        p.setFont(nf);
        p.setPen(Theme::ink());
        p.drawText(QRectF(textLeft, top, textRight - textLeft, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nm.elidedText(m_team->name(), Qt::ElideRight, textRight - textLeft));
        p.setFont(df);
        p.setPen(Theme::muted());
        p.drawText(QRectF(textLeft, top + nm.height() + 2, textRight - textLeft, dm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   dm.elidedText(TeamTransferController::teamDetail(m_team), Qt::ElideRight, textRight - textLeft));
        paintChoiceMark(p, QRectF(width() - 12 - 18, (height() - 18) / 2.0, 18, 18), selected, 1);
    }
    // Hover lives in the controller, so it names one team at a time. leaveEvent() clears it only
    // while it still names this row's team, which keeps the hover of another row that was entered
    // first.
    void enterEvent(QEnterEvent *) override { m_controller->setHovered(m_team); }
    void leaveEvent(QEvent *) override
    {
        if (m_controller->hoveredTeamId() == m_team->remoteId())
            m_controller->setHovered(nullptr);
    }

private:
    // Turns null when the team object is destroyed. syncTeams() keeps the rows of teams that are
    // gone, so a row can outlive its team.
    QPointer<Team> m_team;
    TeamTransferController *m_controller;
};

// The explanation box of the move.
class NoteBox : public QLabel
{
public:
    NoteBox(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setWordWrap(true);
        setMargin(12);
        styleLabel(this, Theme::font(13), Palette::secondary);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Paint::card(&p, QRectF(rect()), 8, Palette::surface.color(0.6), Theme::divider(), 1);
        // QLabel::paintEvent() opens its own painter on this widget, and two painters may not be
        // active on one widget. The card is finished first, then the text goes over it.
        p.end();
        QLabel::paintEvent(e);
    }
};

} // namespace

// Builds the fixed parts first, then fills the team rows with syncTeams(), and connects the
// signals last. From then on changes arrive through refresh().
ProjectTeamTransferSheet::ProjectTeamTransferSheet(cloudsync::SyncContext ctx, Project *project, QList<Team *> teams,
                                                   TeamTransferController::Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("teamTransferSheet"));
    setFixedWidth(480);
    // Taken before the next line moves ctx into the controller; after that ctx may no longer hold
    // it.
    store::Store *store = ctx.store;
    m_controller = new TeamTransferController(std::move(ctx), project, std::move(teams), std::move(callbacks), this);
    TeamTransferController *c = m_controller;
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_header = new SheetHeader(L("转为团队项目"), QString(), [c] { c->close(); }, nullptr, this);
    // The cast is valid because m_header was created as a SheetHeader just above.
    followLanguage(m_header, [h = static_cast<SheetHeader *>(m_header)] { h->titleLabel()->setText(L("转为团队项目")); });
    v->addWidget(m_header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves the viewport unfilled so that the card colour from the sheet's own paintEvent() shows
    // through.
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(scroll);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(20);
    auto *projectBlock = new QVBoxLayout;
    projectBlock->setSpacing(5);
    // A null project is accepted here and gives an empty name.
    auto *name = textLabel(project ? project->name() : QString(), Theme::font(15, QFont::DemiBold, -0.2),
                           Palette::ink, body);
    name->setWordWrap(true);
    // Limits a wrapped name to two lines. The extra 1 makes up for int() cutting the fraction: a
    // line spacing of 18.4 gives 37.8 and so 37, where 36.8 would become 36 and clip the second
    // line.
    name->setMaximumHeight(int(QFontMetricsF(name->font()).lineSpacing() * 2 + 1));
    projectBlock->addWidget(name);
    QLabel *prompt = textLabel(QString(), Theme::font(13), Palette::muted, body);
    followLanguage(prompt, [prompt] { prompt->setText(L("选择这个项目要归入的团队。")); });
    projectBlock->addWidget(prompt);
    col->addLayout(projectBlock);
    auto *note = new NoteBox(QString(), body);
    followLanguage(note, [note] { note->setText(L("项目内容和创建者不会改变。转换后，团队成员将按团队默认权限访问。")); });
    col->addWidget(note);
    // The empty state and the team list: which one shows follows the teams
    // (a team joined or pulled while the sheet is open is listed).
    m_emptyBlock = new QWidget(body);
    auto *empty = new QVBoxLayout(m_emptyBlock);
    empty->setSpacing(9);
    empty->setContentsMargins(0, 34, 0, 34);
    auto *icon = new QLabel(m_emptyBlock);
    icon->setPixmap(symbolPixmap(QStringLiteral("person.3"), 25, Theme::secondary(), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    empty->addWidget(icon);
    auto *title = textLabel(QString(), Theme::font(15, QFont::DemiBold), Palette::ink, m_emptyBlock);
    followLanguage(title, [title] { title->setText(L("你还没有加入任何团队")); });
    title->setAlignment(Qt::AlignCenter);
    empty->addWidget(title);
    auto *hint = textLabel(QString(), Theme::font(13), Palette::muted, m_emptyBlock);
    followLanguage(hint, [hint] { hint->setText(L("先创建团队，之后就能把这个项目转进去。")); });
    hint->setAlignment(Qt::AlignCenter);
    empty->addWidget(hint);
    empty->addSpacing(5);
    auto *create = new DialogPrimaryButton(L("创建团队"), m_emptyBlock);
    followLanguage(create, [create] {
        create->setText(L("创建团队"));
        // The button's width depends on its text, so the layout has to ask for its size again
        // after a change of language.
        create->updateGeometry();
    });
    create->setObjectName(QStringLiteral("transferCreateTeam"));
    connect(create, &QAbstractButton::clicked, c, &TeamTransferController::createTeam);
    m_create = create;
    empty->addWidget(create, 0, Qt::AlignHCenter);
    col->addWidget(m_emptyBlock);

    m_listBlock = new QWidget(body);
    auto *list = new QVBoxLayout(m_listBlock);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(9);
    auto *pick = new FieldLabel(QString(), m_listBlock);
    followLanguage(pick, [pick] { pick->setText(L("选择团队")); });
    list->addWidget(pick);
    // Holds the rows alone, apart from the label above them, so that an index in this layout is
    // the row's place in the order syncTeams() works out.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(8);
    list->addLayout(m_rowsLayout);
    col->addWidget(m_listBlock);
    m_error = textLabel(QString(), Theme::font(13), Palette::danger, body);
    m_error->setObjectName(QStringLiteral("transferError"));
    m_error->setWordWrap(true);
    col->addWidget(m_error);
    col->addStretch(1);
    scroll->setWidget(body);
    // Has to come after setWidget(), which turns the background filling of the widget on.
    body->setAutoFillBackground(false);
    v->addWidget(scroll, 1);

    auto *footer = new SheetFooter(this);
    auto *cancel = new DialogSecondaryButton(L("取消"), footer);
    followLanguage(cancel, [cancel] { cancel->setLabel(L("取消"), Theme::font(14), Palette::secondary); });
    connect(cancel, &QAbstractButton::clicked, c, &TeamTransferController::close);
    m_cancel = cancel;
    footer->addWidget(cancel);
    m_confirm = new DialogPrimaryButton(L("确认转换"), footer);
    m_confirm->setObjectName(QStringLiteral("confirmTransfer"));
    connect(m_confirm, &QAbstractButton::clicked, c, &TeamTransferController::confirm);
    footer->addWidget(m_confirm);
    v->addWidget(footer);
    // Needs both blocks, the rows layout and the confirm button to exist, since it adds rows and
    // sets the visibility of the others.
    syncTeams();
    connect(c, &TeamTransferController::changed, this, &ProjectTeamTransferSheet::refresh);
    // A team dissolved or left meanwhile goes from the list (and from the
    // choice: the move can no longer be confirmed for it).
    if (store)
        connect(store, &store::Store::rowsRemoved, this,
                [this](const store::StoreEntity *entity, const QList<store::PersistentModel *> &) {
                    // The signal reports removed rows of whatever entity, so other entities are
                    // filtered out by comparing the address of the static descriptor.
                    if (entity == &Team::staticEntity())
                        refresh();
                });
    // The texts drawn from the state (the confirm button, the rows) follow
    // the language too.
    followLanguage(this, [this] { refresh(); });
}

// Brings the widgets in line with the controller. It is safe to call repeatedly, as it derives its
// values from the controller afresh. During a move the header, the cancel button and the rows are
// disabled.
void ProjectTeamTransferSheet::refresh()
{
    TeamTransferController *c = m_controller;
    m_header->setEnabled(!c->isMoving());
    m_cancel->setEnabled(!c->isMoving());
    // Runs before the loop so that rows created for new teams get their enabled state and
    // description in the same pass.
    syncTeams();
    for (QAbstractButton *r : std::as_const(m_rows)) {
        // m_rows is filled in syncTeams() alone, and with TeamRow objects, which is what makes
        // this cast valid.
        auto *row = static_cast<TeamRow *>(r);
        r->setEnabled(!c->isMoving());
        row->refresh();
    }
    m_confirm->setText(c->isMoving() ? L("转换中…") : L("确认转换"));
    m_confirm->setBusy(c->isMoving());
    m_confirm->setEnabled(c->canConfirm());
    // Without an error the text is emptied and the label hidden, so an earlier message does not
    // stay on screen or take up space.
    m_error->setText(c->errorMessage().value_or(QString()));
    m_error->setVisible(c->errorMessage().has_value());
}

// Matches the rows to the controller's teams, reusing existing rows. With rows A, B, C and teams
// C, A the order becomes C, A, B, and B is hidden. If B's team object comes back into the list,
// its row is shown again.
void ProjectTeamTransferSheet::syncTeams()
{
    const QList<Team *> teams = m_controller->teams();
    // A row for every team, in the teams' order; the row of a team gone
    // meanwhile stays hidden after them.
    QList<QAbstractButton *> ordered;
    for (Team *t : teams) {
        QAbstractButton *found = nullptr;
        // Rows are matched by object pointer. A row whose team was destroyed holds null, so it
        // matches no listed team.
        for (QAbstractButton *r : std::as_const(m_rows))
            if (static_cast<TeamRow *>(r)->team() == t)
                found = r;
        if (!found) {
            found = new TeamRow(t, m_controller, m_listBlock);
            m_rows << found;
        }
        ordered << found;
    }
    // Rows without a listed team keep their relative order at the end, where they cannot shift the
    // index of a visible row.
    for (QAbstractButton *r : std::as_const(m_rows))
        if (!ordered.contains(r))
            ordered << r;
    for (int i = 0; i < ordered.size(); ++i) {
        QAbstractButton *r = ordered.at(i);
        // Works from the front: once step i is done, places 0 to i are settled and later inserts
        // do not move them. A new row is not in the layout yet, so indexOf() gives -1 and it is
        // inserted here as well.
        if (m_rowsLayout->indexOf(r) != i) {
            m_rowsLayout->removeWidget(r);
            m_rowsLayout->insertWidget(i, r);
        }
        r->setVisible(teams.contains(static_cast<TeamRow *>(r)->team()));
    }
    // The empty state and the list exclude each other, and the confirm button goes with the list.
    m_emptyBlock->setVisible(teams.isEmpty());
    m_listBlock->setVisible(!teams.isEmpty());
    m_confirm->setVisible(!teams.isEmpty());
}

QAbstractButton *ProjectTeamTransferSheet::confirmButton() const
{
    // isHidden() tells whether the block itself was hidden, while isVisible() would also be false
    // as long as the sheet is not on screen. The answer is therefore right before the sheet is
    // shown.
    return m_listBlock->isHidden() ? nullptr : m_confirm;
}

QAbstractButton *ProjectTeamTransferSheet::createTeamButton() const
{
    // Null while there are teams, the reverse of confirmButton().
    return m_emptyBlock->isHidden() ? nullptr : m_create;
}

QSize ProjectTeamTransferSheet::sizeHint() const
{
    const int h = layout()->sizeHint().height();
    // A layout height of 390 gives 430 and one of 700 gives 620; what does not fit is reached
    // through the scroll area. The width repeats the fixed 480 of the constructor.
    return QSize(480, qBound(430, h, 620));
}

void ProjectTeamTransferSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // This is the background seen behind the scrolled content, whose own filling is switched off
    // in the constructor.
    p.fillRect(rect(), Theme::card());
}

void ProjectTeamTransferSheet::keyPressEvent(QKeyEvent *e)
{
    // Key_Enter is the one on the keypad. Both go straight to the controller and not through the
    // button; accepting the event keeps it from travelling on to the parent.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        m_controller->confirm();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        m_controller->close();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace projects
