/*
 * Builds the members panel once and from then on refreshes it from MembersController, which holds
 * the state. A change of rights refreshes everything, a change of members the rows and the issued
 * links, a change of invite state only the invite part. Clicks and picker choices go the other
 * way, as calls into the controller. Member rows are kept by member id across refreshes, while the
 * rows of issued links are thrown away and made anew each time. build() has to run before the
 * first refresh, because the refresh methods use the widgets without null checks. Loading follows
 * visibility: showing the panel starts it, hiding it cancels.
 */
#include "members/widgets/MembersView.h"

#include "foundation/Async.h"
#include "foundation/Localization.h"
#include "members/MembersController.h"
#include "members/widgets/AddMemberSheet.h"
#include "members/widgets/MemberRow.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "ui/controls/SettingsControls.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Alert.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/PlainButton.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

using cloudsync::InviteSync;
using foundation::CancellationToken;
using foundation::L;
using foundation::Lf;
using model::PermissionLevel;
namespace Palette = ui::Palette;
using ui::Theme;

namespace members {

namespace {

// The system orange and red of the warning line and the revoke button.
constexpr ui::ColorPair kOrange{0xFF9F0A, 0xFF9500};
constexpr ui::ColorPair kRed{0xFF453A, 0xFF3B30};

QLabel *label(const QString &text, qreal size, QFont::Weight weight, const ui::ColorPair &color, QWidget *parent)
{
    // Plain text is forced because QLabel otherwise guesses the format: a text that holds
    // something like "<b>" would be drawn as markup instead of as written.
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    ui::styleLabel(l, Theme::font(size, weight), color);
    return l;
}

// The warning under the pickers while "可编辑" is chosen.
class InviteWarning : public QWidget
{
public:
    explicit InviteWarning(QWidget *parent) : QWidget(parent)
    {
        auto *h = new QHBoxLayout(this);
        // The 10 above the warning lies inside the widget, so the gap disappears together with the
        // warning when it is hidden.
        h->setContentsMargins(0, 10, 0, 0);
        h->setSpacing(6);
        m_icon = new QLabel(this);
        m_icon->setAlignment(Qt::AlignTop);
        h->addWidget(m_icon, 0, Qt::AlignTop);
        m_text = label(QString(), 13, QFont::Normal, kOrange, this);
        m_text->setWordWrap(true);
        // The label starts empty; its text comes from this callback alone, which looks the words
        // up again for the current language.
        ui::followLanguage(m_text, [t = m_text] {
            t->setText(L("可修改和删除项目内容，但不能管理成员、公开链接或删除整个项目。"));
        });
        h->addWidget(m_text, 1);
        applyIcon();
        // The icon is a pixmap with its colour already drawn in, so a plain repaint would keep the
        // old colour; it has to be rendered again.
        connect(Theme::instance(), &Theme::appearanceChanged, this, [this] { applyIcon(); });
    }

private:
    void applyIcon()
    {
        m_icon->setPixmap(ui::symbolPixmap(QStringLiteral("exclamationmark.triangle"), 13, kOrange.color(),
                                           devicePixelRatioF()));
    }
    QLabel *m_icon;
    QLabel *m_text;
};

// A 1-pt divider along the top edge of a block.
class TopRuled : public QWidget
{
public:
    explicit TopRuled(QWidget *parent) : QWidget(parent)
    {
        // A repaint is enough here, since paintEvent() asks the theme for the divider colour each
        // time.
        connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, width(), 1), Theme::divider());
    }
};

} // namespace

// ---------------------------------------------------------------- link field

InviteLinkField::InviteLinkField(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("inviteLinkField"));
    setMinimumHeight(34);
    // With a fixed vertical policy the height comes from sizeHint(), so the field stays 34 high
    // while its width follows the panel.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void InviteLinkField::setLink(const std::optional<QString> &link)
{
    // No link brings back the hint, and with it the theme font, because both are chosen at paint
    // time from m_link.
    m_link = link;
    update();
}

QString InviteLinkField::shownText() const
{
    // The hint is looked up on each call and not stored, so the repaint that setLink() asks for
    // during a language change already shows the new words.
    return m_link ? *m_link : L("点击「复制链接」生成项目邀请链接");
}

QSize InviteLinkField::sizeHint() const
{
    return {300, 34};
}

void InviteLinkField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::Paint::card(&p, QRectF(rect()), 8, Palette::surface.color(0.6), Theme::divider(), 1);
    QFont f = Theme::font(12);
    // A link is set in the system's fixed-width font and the hint in the theme font. The system
    // font comes with its own size, so 12 pixels are set explicitly.
    if (m_link) {
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(12);
    }
    p.setFont(f);
    p.setPen(Theme::muted());
    const QRectF r = QRectF(rect()).adjusted(11, 0, -11, 0);
    // Cutting in the middle keeps both the start and the end of a long link visible. The text is
    // measured with the same font it is drawn with, inside 11 of padding on each side: a field 300
    // wide leaves 278 for it.
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(f).elidedText(shownText(), Qt::ElideMiddle, r.width()));
}

// ---------------------------------------------------------------- issued row

IssuedInviteRow::IssuedInviteRow(const QString &firstLine, const QString &secondLine, bool active, bool revoking,
                                 bool separator, std::function<void()> onRevoke, QWidget *parent)
    : QWidget(parent), m_separator(separator)
{
    setObjectName(QStringLiteral("issuedInviteRow"));
    auto *h = new QHBoxLayout(this);
    // A row with a separator gets 11 on top instead of 10. The extra 1 is the strip paintEvent()
    // draws the line in, so the texts keep the same distance in both kinds of row.
    h->setContentsMargins(0, 10 + (separator ? 1 : 0), 0, 10);
    h->setSpacing(12);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    m_first = label(firstLine, 13, QFont::Medium, Palette::ink, this);
    m_second = label(secondLine, 11, QFont::Normal, Palette::muted, this);
    col->addWidget(m_first);
    col->addWidget(m_second);
    h->addLayout(col, 1);
    h->addSpacing(8);
    // An inactive link gets no button at all, so revokeButton() returns null for it and callers
    // have to check.
    if (active) {
        auto *revoke = new ui::PlainButton([] { return L("撤销"); }, Theme::font(12, QFont::Medium), kRed, this);
        revoke->setObjectName(QStringLiteral("revokeInvite"));
        // While this link is being revoked the button stays in place but is disabled, so a second
        // click cannot send the request again.
        revoke->setEnabled(!revoking);
        connect(revoke, &QAbstractButton::clicked, this, [onRevoke] {
            if (onRevoke)
                onRevoke();
        });
        m_revoke = revoke;
        h->addWidget(revoke, 0, Qt::AlignVCenter);
    }
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QString IssuedInviteRow::firstLine() const
{
    return m_first->text();
}

QString IssuedInviteRow::secondLine() const
{
    return m_second->text();
}

void IssuedInviteRow::paintEvent(QPaintEvent *)
{
    // The line lies in the extra top margin the constructor adds under the same flag; the two have
    // to change together.
    if (!m_separator)
        return;
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width(), 1), Theme::divider());
}

// ---------------------------------------------------------------- panel

MembersView::MembersView(cloudsync::SyncContext ctx, model::Project *project, QWidget *parent)
    : QWidget(parent), m_controller(new MembersController(std::move(ctx), project, this)),
      m_load(new foundation::KeyedTask(this))
{
    setObjectName(QStringLiteral("membersView"));
    m_expiryTimer = new QTimer(this);
    // Fires once per start. refreshInvites() stops it and starts it again for the next expiry, so
    // one timer serves the whole list.
    m_expiryTimer->setSingleShot(true);
    connect(m_expiryTimer, &QTimer::timeout, this, &MembersView::refreshInvites);
    m_controller->setClipboardWriter([](const QString &text) {
        if (QClipboard *c = QGuiApplication::clipboard()) {
            c->clear();
            c->setText(text);
        }
    });
    // Must come before the connections and refreshAll() below: the slots use the labels, buttons
    // and layouts created here.
    build();
    connect(m_controller, &MembersController::membersChanged, this, &MembersView::refreshRows);
    connect(m_controller, &MembersController::rightsChanged, this, &MembersView::refreshAll);
    connect(m_controller, &MembersController::inviteStateChanged, this, &MembersView::refreshInvites);
    connect(m_controller, &MembersController::errorTextChanged, this, &MembersView::showError);
    refreshAll();
}

MembersView::MembersView(model::Project *project, QWidget *parent)
    : MembersView(cloudsync::SyncContext(project ? project->store() : nullptr), project, parent)
{
}

MembersView::~MembersView() = default;

model::Project *MembersView::project() const
{
    return m_controller->project();
}

QList<MemberRow *> MembersView::rows() const
{
    // The hash m_rows has no order, so the display order is kept separately in m_order.
    return m_order;
}

void MembersView::build()
{
    // Runs once, from the constructor. Which parts are visible, the count and the detail text are
    // left to the refresh methods.
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(26);

    // Header and list.
    auto *block = new QVBoxLayout;
    block->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    // The title, the team line, the empty text and the add button are translated here and again in
    // changeEvent(). A new text set this way needs a line there as well, unless it uses
    // followLanguage().
    m_title = label(L("成员"), 15, QFont::DemiBold, Palette::ink, this);
    titleLine->addWidget(m_title, 0, Qt::AlignBaseline);
    m_count = label(QString(), 13, QFont::Normal, Palette::muted, this);
    m_count->setObjectName(QStringLiteral("membersCount"));
    titleLine->addWidget(m_count, 0, Qt::AlignBaseline);
    titleLine->addStretch();
    titles->addLayout(titleLine);
    m_teamLine = label(L("包含团队成员与单独邀请成员"), 13, QFont::Normal, Palette::muted, this);
    m_teamLine->setObjectName(QStringLiteral("teamLine"));
    // Wraps beside the add button where the view is narrow (the English line
    // is longer than the project sheet leaves it).
    m_teamLine->setWordWrap(true);
    titles->addWidget(m_teamLine);
    header->addLayout(titles, 1);
    m_addButton = new ui::SettingsButton(L("添加协作者"), QStringLiteral("person.badge.plus"), [this] { openAddSheet(); },
                                         this);
    m_addButton->setObjectName(QStringLiteral("addCollaborator"));
    m_addButton->setProminent(true);
    header->addWidget(m_addButton, 0, Qt::AlignTop);
    block->addLayout(header);
    m_list = new QVBoxLayout;
    m_list->setSpacing(0);
    m_empty = label(L("还没有成员"), 14, QFont::Normal, Palette::muted, this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(0, 36, 0, 36);
    // The empty text stays the first item of the list layout. refreshRows() adds the member rows
    // behind it and only switches its visibility.
    m_list->addWidget(m_empty);
    block->addLayout(m_list);
    v->addLayout(block);

    // Invite links.
    auto *group = new ui::SettingsGroup(L("邀请链接"), this);
    group->setObjectName(QStringLiteral("inviteGroup"));
    ui::followLanguage(group, [group] { group->setTitle(L("邀请链接")); });
    m_inviteGroup = group;
    // Text and icon are just the starting state; refreshInvites() sets both again, depending on
    // whether a link has just been copied.
    m_copyButton = new ui::SettingsButton(L("复制链接"), QStringLiteral("doc.on.doc"),
                                          [this] { m_controller->generateInviteLink(); });
    m_copyButton->setObjectName(QStringLiteral("copyInviteLink"));
    auto *row = new ui::SettingsRow(L("通过链接邀请"), m_copyButton, {}, true, group);
    ui::followLanguage(row, [row] { row->setTitle(L("通过链接邀请")); });
    m_detail = label(QString(), 13, QFont::Normal, Palette::muted, row);
    m_detail->setObjectName(QStringLiteral("inviteDetail"));
    m_detail->setWordWrap(true);
    row->setDetailWidget(m_detail);
    group->addRow(row);
    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(8);
    // The options' texts, in the language of the moment.
    const auto levels = [] {
        // Each option pairs a raw value with a translated label. Only the label depends on the
        // language, so the list can be rebuilt on a language change without touching the choice,
        // which the controller holds.
        QList<ui::SettingsOption> list;
        for (PermissionLevel l : PermissionLevel::memberAssignable())
            list.append({QVariant(l.rawValue()), l.label()});
        return list;
    };
    const auto expiries = [] {
        QList<ui::SettingsOption> list;
        for (ProjectInviteExpiry e : ProjectInviteExpiry::allCases())
            list.append({QVariant(e.rawValue()), e.label()});
        return list;
    };
    // The picker is given a getter and a setter on the controller instead of a value of its own,
    // so the controller remains the one place that knows the level for the next link.
    m_permissionPicker = new ui::SettingsPicker(
        levels(),
        {[this] { return QVariant(m_controller->selectedInvitePermission().rawValue()); },
         [this](const QVariant &v) {
             // A number that matches no level yields nothing, and the controller then keeps the
             // level it has.
             if (const auto l = PermissionLevel::fromRawValue(v.toInt()))
                 m_controller->setSelectedInvitePermission(*l);
         }},
        120, group);
    m_permissionPicker->setObjectName(QStringLiteral("invitePermission"));
    m_expiryPicker = new ui::SettingsPicker(
        expiries(),
        {[this] { return QVariant(m_controller->selectedInviteExpiry().rawValue()); },
         [this](const QVariant &v) {
             // Expiries travel as strings, unlike the levels, which travel as integers. An unknown
             // string leaves the selection unchanged.
             if (const auto e = ProjectInviteExpiry::fromRawValue(v.toString()))
                 m_controller->setSelectedInviteExpiry(*e);
         }},
        96, group);
    m_expiryPicker->setObjectName(QStringLiteral("inviteExpiry"));
    ui::followLanguage(m_permissionPicker, [p = m_permissionPicker, levels] { p->setOptions(levels()); });
    ui::followLanguage(m_expiryPicker, [p = m_expiryPicker, expiries] { p->setOptions(expiries()); });
    pickers->addWidget(m_permissionPicker);
    pickers->addWidget(m_expiryPicker);
    pickers->addStretch();
    group->contentLayout()->addLayout(pickers);
    m_warning = new InviteWarning(group);
    m_warning->setObjectName(QStringLiteral("inviteWarning"));
    group->addRow(m_warning);
    // This gap belongs to the layout and stays while the warning is hidden, so the link field
    // never touches the pickers.
    group->contentLayout()->addSpacing(10);
    m_linkField = new InviteLinkField(group);
    group->addRow(m_linkField);
    v->addWidget(group);

    // Issued links.
    m_issued = new TopRuled(this);
    m_issued->setObjectName(QStringLiteral("issuedInvites"));
    auto *iv = new QVBoxLayout(m_issued);
    // The top margin of 1 leaves room for the divider TopRuled paints along the upper edge.
    iv->setContentsMargins(0, 1, 0, 0);
    iv->setSpacing(0);
    auto *head = new QVBoxLayout;
    head->setContentsMargins(0, 12, 0, 12);
    head->setSpacing(2);
    auto *issuedTitle = label(QString(), 14, QFont::Medium, Palette::ink, m_issued);
    ui::followLanguage(issuedTitle, [issuedTitle] { issuedTitle->setText(L("已生成的邀请链接")); });
    head->addWidget(issuedTitle);
    auto *sub = label(QString(), 12, QFont::Normal, Palette::muted, m_issued);
    ui::followLanguage(sub, [sub] { sub->setText(L("可查看创建者并随时撤销，最多显示最近 20 条。")); });
    sub->setWordWrap(true);
    head->addWidget(sub);
    iv->addLayout(head);
    m_issuedLayout = new QVBoxLayout;
    m_issuedLayout->setSpacing(0);
    iv->addLayout(m_issuedLayout);
    v->addWidget(m_issued);
    v->addStretch();

    m_alert = ui::showMessageAlert(this, [] { return L("操作失败"); }, [] { return L("好"); });
    connect(m_alert, &ui::MessageAlert::messageChanged, this, [this] {
        // Dismissing the card has to clear the controller's error too, or the next showError(),
        // for example on a language change, would bring the card back. The check keeps a message
        // that has just been set from wiping its own error.
        if (!m_alert->message())
            m_controller->setErrorText(std::nullopt);
    });
    QPointer<MembersController> c(m_controller);
    m_addSheet = new ui::Sheet(
        this,
        [c]() -> QWidget * {
            // The project is looked up when the sheet asks for its content, not when the panel is
            // built, so it can be gone by then; no content is made in that case. The assignable
            // levels are also those of that moment.
            if (!c || !c->project())
                return nullptr;
            return new AddMemberSheet(c->context(), c->project(), c->assignablePermissions());
        },
        false);
}

void MembersView::openAddSheet()
{
    // The right is checked here as well as through the button's visibility, because this method is
    // public and can be called without the button.
    if (m_controller->canManageMembers())
        m_addSheet->setPresented(true);
}

bool MembersView::isAddSheetShown() const
{
    return m_addSheet->isPresented();
}

void MembersView::refreshAll()
{
    // The issued links are not inside the invite group, so hiding the group does not cover them;
    // refreshInvites() hides them by the same right.
    const bool manage = m_controller->canManageMembers();
    m_addButton->setVisible(manage);
    m_inviteGroup->setVisible(manage);
    refreshRows();
    refreshInvites();
}

void MembersView::refreshRows()
{
    const QList<EffectiveProjectMember> members = m_controller->sortedMembers();
    // The cast gives the argument the type that %lld expects.
    m_count->setText(Lf("%lld", qlonglong(members.size())));
    m_teamLine->setVisible(m_controller->projectTeam() != nullptr);
    m_empty->setVisible(members.isEmpty());
    const QList<PermissionLevel> assignable = m_controller->assignablePermissions();
    // Matches the new list against the existing rows by member id. With rows A, B, C and a new
    // list C, A, D, the rows C and A are taken out of m_rows and updated, D is created, and B is
    // left over in m_rows and removed below.
    QHash<QString, MemberRow *> kept;
    QList<MemberRow *> order;
    for (int i = 0; i < members.size(); ++i) {
        const EffectiveProjectMember &m = members.at(i);
        const bool creator = m_controller->isProjectOwner(m.userID);
        // A member without a membership of their own is never manageable here, since the role and
        // permission changes act on that membership.
        const bool manage = m.membership && m_controller->canManageMember(m.membership);
        const bool last = i == members.size() - 1;
        // take() also removes the entry, which is what makes the remainder of m_rows the list of
        // rows to delete. For an unknown id it returns null.
        MemberRow *row = m_rows.take(m.id);
        if (row) {
            row->setMember(m, i, creator, manage, assignable, last);
        } else {
            QPointer<MembersController> c(m_controller);
            MemberRow::Callbacks cb;
            // The row starts with empty callbacks because they need a pointer to the row itself;
            // they are set once it exists.
            row = new MemberRow(m, i, creator, manage, assignable, last, m_nameColumnWidth, {}, this);
            QPointer<MemberRow> r(row);
            // The callbacks read member() when they run instead of capturing the member, so they
            // stay right after setMember() and a reused row needs no new ones. The guarded
            // pointers cover a row or controller that is gone by the time the menu has closed, and
            // the membership is checked again because it may have been dropped meanwhile.
            cb.onPermission = [c, r](PermissionLevel level) {
                if (c && r && r->member().membership)
                    c->changePermission(r->member().membership, level);
            };
            cb.onRole = [c, r](const QString &text) {
                if (c && r && r->member().membership)
                    c->changeRole(r->member().membership, text);
            };
            // Removal passes on the whole member, not the membership, and leaves it to the
            // controller what removing means for this one.
            cb.onRemove = [c, r] {
                if (c && r)
                    c->removeMember(r->member());
            };
            row->setCallbacks(cb);
            // Connected only when a row is created. Doing it for reused rows too would add another
            // connection with each refresh.
            connect(row, &MemberRow::nameWidthChanged, this, &MembersView::updateNameColumn);
        }
        kept.insert(m.id, row);
        order.append(row);
    }
    for (MemberRow *gone : std::as_const(m_rows)) {
        // Taken out of the layout and hidden at once, deleted later: the refresh may have been set
        // off from inside one of these rows, which must survive until its handler returns.
        m_list->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // A box layout shows its items in the order they were added, so all rows are taken out and
    // added again in the new order. removeWidget() neither deletes nor hides them.
    for (MemberRow *row : std::as_const(order))
        m_list->removeWidget(row);
    for (MemberRow *row : std::as_const(order)) {
        m_list->addWidget(row);
        row->show();
    }
    // Both have to be replaced before updateNameColumn(), which walks m_order; the old lists still
    // name the rows just marked for deletion.
    m_rows = kept;
    m_order = order;
    updateNameColumn();
    // The creator texts of the issued links follow the member list.
    refreshInvites();
}

void MembersView::updateNameColumn()
{
    // The widest name decides the column: widths of 80, 120 and 95 give 120 for every row. It also
    // shrinks again when the widest name leaves, and is 0 without rows.
    qreal w = 0;
    for (MemberRow *row : std::as_const(m_order))
        w = qMax(w, row->nameWidth());
    // Stored as well as handed out, because refreshRows() gives it to new rows as their starting
    // width.
    m_nameColumnWidth = w;
    for (MemberRow *row : std::as_const(m_order)) {
        if (row->nameColumnWidth() != w)
            row->setNameColumnWidth(w);
    }
}

void MembersView::refreshInvites()
{
    const bool manage = m_controller->canManageMembers();
    const bool copied = m_controller->isCopied();
    m_copyButton->setText(copied ? L("已复制") : L("复制链接"));
    m_copyButton->setIconName(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    // While it reads "已复制" nothing runs: disabled, but no spinner.
    m_copyButton->setBusy(m_controller->isBusyInvite() && !copied);
    // Set after the busy state and by its own rule: the button is off without the right to manage
    // and also while the controller is busy, even when no spinner shows.
    m_copyButton->setEnabled(manage && !m_controller->isBusyInvite());
    // "已复制" and "复制链接" can differ in width, so the layout is told to ask for the size again.
    m_copyButton->updateGeometry();
    m_detail->setText(m_controller->inviteDetailText());
    m_warning->setVisible(m_controller->selectedInvitePermission() == PermissionLevel::canEdit);
    m_linkField->setLink(m_controller->inviteURL());
    // The pickers read their value through the getters from build(), so a repaint is all they need
    // to show a changed selection.
    m_permissionPicker->update();
    m_expiryPicker->update();

    for (IssuedInviteRow *r : std::as_const(m_issuedRows)) {
        m_issuedLayout->removeWidget(r);
        r->hide();
        // Deleted later, not at once, so a refresh that starts inside a row's own revoke click
        // does not destroy the button while it is still handling the click.
        r->deleteLater();
    }
    m_issuedRows.clear();
    // Stopped before the early return below, so no old expiry keeps the timer running once the
    // user may no longer manage the links.
    m_expiryTimer->stop();
    const QList<InviteSync::ManagedInvite> &invites = m_controller->managedInvites();
    m_issued->setVisible(manage && !invites.isEmpty());
    if (!manage)
        return;
    // One point in time serves the whole pass, so a link cannot count as active for the timer and
    // as expired for its row.
    const QDateTime now = m_controller->context().now();
    // A link that runs out while the list is on screen reads "已过期" then,
    // without its "撤销" (which could no longer do anything).
    qint64 nextExpiry = -1;
    for (const InviteSync::ManagedInvite &inv : invites) {
        // Links that are no longer active or have no end never change by time alone, so they do
        // not set the timer.
        if (!inv.isActive(now) || !inv.expiresAt)
            continue;
        const qint64 ms = now.msecsTo(*inv.expiresAt);
        if (nextExpiry < 0 || ms < nextExpiry)
            nextExpiry = ms;
    }
    // The extra millisecond makes the timer fire just after the expiry, and the minimum of 100
    // prevents a rapid series of refreshes: 5000 ms gives 5001, 30 ms gives 100. The timer's
    // interval is an int, about 24.8 days at most; for a link with 30 days left it fires early,
    // and that refresh starts it again for the rest.
    if (nextExpiry >= 0)
        m_expiryTimer->start(int(std::clamp<qint64>(nextExpiry + 1, 100, std::numeric_limits<int>::max())));
    const QList<EffectiveProjectMember> members = m_controller->effectiveMembers();
    const auto me = m_controller->currentUserId();
    const auto revoking = m_controller->revokingInviteId();
    for (int i = 0; i < invites.size(); ++i) {
        const InviteSync::ManagedInvite &inv = invites.at(i);
        const QString first = inv.permission.label() + QStringLiteral(" · ") + inviteStatusText(inv, now);
        const QString second = inviteCreatorText(inv, me, members) + L(" 创建 · ") + inviteValidityText(inv);
        QPointer<MembersController> c(m_controller);
        // Only the row whose id is being revoked has its button disabled. The first row gets no
        // separator, hence i > 0.
        auto *row = new IssuedInviteRow(first, second, inv.isActive(now), revoking == inv.id, i > 0,
                                        [c, inv] {
                                            if (c)
                                                c->revokeInvite(inv);
                                        },
                                        m_issued);
        m_issuedLayout->addWidget(row);
        m_issuedRows.append(row);
    }
}

void MembersView::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    QPointer<MembersController> c(m_controller);
    // Each show starts the load afresh, including the one Qt sends when a minimized window is
    // restored. The controller is checked first because the task may start after it is gone.
    m_load->restart([c](CancellationToken token) -> QCoro::Task<> {
        if (c)
            co_await c->load(token);
    });
}

void MembersView::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    // Nobody sees the result of a load while the panel is hidden, and the next show starts a new
    // one.
    m_load->cancel();
}

void MembersView::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        m_title->setText(L("成员"));
        m_teamLine->setText(L("包含团队成员与单独邀请成员"));
        m_empty->setText(L("还没有成员"));
        m_addButton->setText(L("添加协作者"));
        // Renews the texts that are put together from state, such as the copy button, the detail
        // line and the issued links.
        refreshAll();
        // A failure on screen is told again in the new words.
        showError();
    }
}

void MembersView::showError()
{
    const std::optional<QString> text = m_controller->errorText();
    // With a card already up, a new text only replaces its words. Otherwise a text opens the card,
    // and no text closes it or leaves it closed.
    if (m_alert->message() && text)
        m_alert->rewordMessage(*text);
    else
        m_alert->setMessage(text);
}

} // namespace members

#include "moc_MembersView.cpp"
