// Who sees a team project: "团队可见" or "私密" and, while private, the
// specified members.

#include "projects/widgets/ProjectSheets.h"

#include "foundation/Localization.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "projects/ProjectLibraryController.h"
#include "projects/widgets/ProjectSheetKit.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "store/Store.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace ui;
using foundation::L;
using foundation::Lf;
using model::Project;
using model::ProjectVisibility;

namespace projects {

namespace {

// One member's initial on the specified-members row.
class MemberInitial : public QWidget
{
public:
    MemberInitial(const QString &name, QWidget *parent) : QWidget(parent), m_name(name)
    {
        setObjectName(QStringLiteral("specifiedMember"));
        setFixedSize(24, 24);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::monogramBackground());
        p.drawEllipse(QRectF(rect()));
        p.setFont(Theme::font(11, QFont::DemiBold));
        p.setPen(Theme::monogramInk());
        p.drawText(rect(), Qt::AlignCenter, ProjectLibraryController::monogramLetter(m_name));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::surface(), 2));
        // Drawn last, in the colour the row paints behind it. The 2 px pen on a path 1 px inside
        // covers the outer edge, so the coloured disc looks 20 px wide in a 24 px widget.
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }

private:
    QString m_name;
};

// The dashed "+" circle after the specified members (drawn only).
class AddMarker : public QWidget
{
public:
    explicit AddMarker(QWidget *parent) : QWidget(parent) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::card());
        p.drawEllipse(QRectF(rect()));
        QPen pen(Theme::border(), 1.5);
        // Dash lengths count in pen widths: 3 / 1.5 and 2 / 1.5 give dashes of 3 px and gaps of 2
        // px.
        pen.setDashPattern({3 / 1.5, 2 / 1.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        Symbols::paint(&p, rect(), QStringLiteral("plus"), 9, Theme::muted());
    }
};

// "指定成员", the first four members, the marker and "添加". The members
// follow the project's: one added or removed while the sheet is open (in
// its members panel, or by someone else) shows here at once.
class SpecifiedMembersRow : public QWidget
{
public:
    // The project may be null, in which case the row shows no initials and makes no connections to
    // a project or store.
    SpecifiedMembersRow(ProjectSheetController *controller, QWidget *parent)
        : QWidget(parent), m_project(controller->editing())
    {
        setObjectName(QStringLiteral("specifiedMembersRow"));
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(16, 11, 16, 11);
        h->setSpacing(10);
        QLabel *title = textLabel(QString(), Theme::font(12, QFont::Medium), Palette::muted, this);
        followLanguage(title, [title] { title->setText(L("指定成员")); });
        h->addWidget(title);
        m_stack = new QHBoxLayout;
        m_stack->setSpacing(-8);
        m_stack->addWidget(new AddMarker(this));
        h->addLayout(m_stack);
        // Runs after the marker is in the stack, since the initials are inserted in front of it.
        reload();
        if (m_project) {
            connect(m_project, &Project::membersChanged, this, [this] { reload(); });
            if (store::Store *store = m_project->store()) {
                // The filter looks at the entity and not at the project, so memberships of other
                // projects lead here too. reload() ends early when the names shown stay the same.
                const auto rows = [this](const store::StoreEntity *entity, const QList<store::PersistentModel *> &) {
                    if (entity == &model::Membership::staticEntity())
                        reload();
                };
                connect(store, &store::Store::rowsInserted, this, rows);
                connect(store, &store::Store::rowsRemoved, this, rows);
                // This signal carries the changed object, so the entity is asked from it. It
                // covers edits to an existing membership, which neither insert nor remove a row.
                connect(store, &store::Store::rowChanged, this, [this](store::PersistentModel *o, int) {
                    if (&o->entity() == &model::Membership::staticEntity())
                        reload();
                });
            }
        }
        h->addStretch(1);
        h->addSpacing(8);
        auto *add = new GhostButton(this);
        add->setObjectName(QStringLiteral("addSpecifiedMember"));
        add->setCapsule(true);
        followLanguage(add, [add] {
            add->setLabel(L("添加"), Theme::font(13, QFont::Medium), Palette::secondary);
            add->setToolTip(L("添加可见此私密项目的指定成员"));
        });
        add->setPadding(QMargins(13, 5, 13, 5));
        connect(add, &QAbstractButton::clicked, controller, [controller] { controller->setShowAddSpecified(true); });
        h->addWidget(add);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::surface());
        // A line along the top edge parts this row from the private one above, which is created
        // without a divider.
        p.fillRect(QRectF(0, 0, width(), 1), Theme::border());
    }

private:
    // The initials of the first four live members, before the marker.
    void reload()
    {
        QStringList names;
        if (m_project) {
            for (const model::Membership *m : m_project->members()) {
                // Skipped before the count is checked, so a membership that is not live does not
                // use up a place: with A, B, C, D, E and B not live, the row shows A, C, D, E.
                if (!m->isLive())
                    continue;
                if (names.size() == 4)
                    break;
                names << m->displayName();
            }
        }
        // Avoids rebuilding the widgets on signals that change nothing here. With no members on
        // the first call both lists are empty and there is nothing to build.
        if (names == m_names)
            return;
        m_names = names;
        // Deleted at once, which also takes them out of the layout. With deleteLater() the old
        // initials would still be there when the new ones are inserted.
        for (QWidget *w : std::as_const(m_initials))
            delete w;
        m_initials.clear();
        for (int i = 0; i < names.size(); ++i) {
            auto *initial = new MemberInitial(names.at(i), this);
            // Only the marker is left in the stack at this point, so index i keeps the names in
            // order and pushes the marker to the end.
            m_stack->insertWidget(i, initial);
            m_initials << initial;
        }
    }

    // Becomes null if the project is destroyed; reload() then collects no names.
    QPointer<Project> m_project;
    QHBoxLayout *m_stack = nullptr;
    // The names now on show, which reload() compares with the new ones to see whether a rebuild is
    // needed.
    QStringList m_names;
    QList<QWidget *> m_initials;
};

} // namespace

// The texts are passed as functions and called on each measuring and painting. A change of
// language therefore needs no new strings here, just a new layout and a repaint.
VisibilityRow::VisibilityRow(std::function<QString()> title, std::function<QString()> sub, bool showDivider,
                             QWidget *parent)
    : QAbstractButton(parent), m_title(std::move(title)), m_sub(std::move(sub)), m_showDivider(showDivider)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void VisibilityRow::setSelected(bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    update();
}

QColor VisibilityRow::backgroundColor() const
{
    // A selected row shows no hover fill; its mark tells its state.
    return m_hover && !m_selected ? Theme::fill() : QColor(Qt::transparent);
}

int VisibilityRow::heightForWidth(int width) const
{
    // Takes off the left margin 16, the right margin 16, the gap 13 and the mark 20, so a width of
    // 440 leaves 375. paintEvent() must use the same width, or the text would wrap differently
    // from what was measured.
    const qreal textW = width - 16 - 16 - 13 - 20;
    const QFontMetricsF tm(Theme::font(14, QFont::Medium));
    const QFontMetricsF sm(Theme::font(12));
    // The height of 1000 is just room to wrap in; the result is the height the text really takes.
    const QRectF sub = sm.boundingRect(QRectF(0, 0, textW, 1000), Qt::TextWordWrap, m_sub());
    // Padding 13, title, gap 2, wrapped text, padding 13. With a title of 17 and one line of 15
    // this is 60; a second line makes it 75.
    return int(std::ceil(13 + tm.height() + 2 + sub.height() + 13));
}

QSize VisibilityRow::sizeHint() const
{
    return QSize(440, heightForWidth(440));
}

void VisibilityRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), backgroundColor());
    const qreal textW = width() - 16 - 16 - 13 - 20;
    const QFont tf = Theme::font(14, QFont::Medium);
    const QFontMetricsF tm(tf);
    p.setFont(tf);
    p.setPen(Theme::ink());
    p.drawText(QRectF(16, 13, textW, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, m_title());
    p.setFont(Theme::font(12));
    p.setPen(Theme::muted());
    // Starts where heightForWidth() assumes it, below the title and the 2 px gap. The rectangle
    // reaches past the bottom, which does not matter to text aligned to the top.
    p.drawText(QRectF(16, 13 + tm.height() + 2, textW, height()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
               m_sub());
    paintChoiceMark(p, QRectF(width() - 16 - 20, (height() - 20) / 2.0, 20, 20), m_selected, 1.5);
    if (m_showDivider)
        p.fillRect(QRectF(0, height() - 1, width(), 1), Theme::border());
}

void VisibilityRow::enterEvent(QEnterEvent *)
{
    m_hover = true;
    update();
}

void VisibilityRow::leaveEvent(QEvent *)
{
    m_hover = false;
    update();
}

// Clicks go to the controller and do not touch the rows. The rows change when the controller's
// changed signal leads to refresh(), so what is shown follows the controller's value.
VisibilityChooser::VisibilityChooser(ProjectSheetController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("visibilityChooser"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    m_heading = textLabel(QString(), Theme::font(13), Palette::muted, this);
    m_heading->setWordWrap(true);
    v->addWidget(m_heading);
    m_box = new QWidget(this);
    auto *box = new QVBoxLayout(m_box);
    // Keeps 1 px free around the rows for the outline that paintEvent() draws. Children are
    // painted over their parent, so rows reaching the edge would cover it.
    box->setContentsMargins(1, 1, 1, 1);
    box->setSpacing(0);
    m_team = new VisibilityRow([] { return L("团队可见"); }, [] { return L("全体团队成员按默认权限自动可进。"); },
                               true, m_box);
    m_team->setObjectName(QStringLiteral("visibilityTeam"));
    m_private = new VisibilityRow([] { return L("私密"); }, [] { return L("仅你单独添加的成员可见。"); }, false,
                                  m_box);
    m_private->setObjectName(QStringLiteral("visibilityPrivate"));
    connect(m_team, &QAbstractButton::clicked, controller,
            [controller] { controller->setVisibility(ProjectVisibility::team); });
    connect(m_private, &QAbstractButton::clicked, controller,
            [controller] { controller->setVisibility(ProjectVisibility::restricted); });
    box->addWidget(m_team);
    box->addWidget(m_private);
    // Exists for both choices and is merely hidden for the team one, so it goes on following the
    // members and is up to date when it appears.
    m_specified = new SpecifiedMembersRow(controller, m_box);
    box->addWidget(m_specified);
    v->addWidget(m_box);
    connect(controller, &ProjectSheetController::changed, this, &VisibilityChooser::refresh);
    // The heading and the rows' texts follow the language.
    followLanguage(this, [this] {
        // refresh() sets the heading again, but the rows fetch their texts themselves. Their
        // explanations may take another number of lines in the new language, so the layout has to
        // be told.
        refresh();
        m_team->updateGeometry();
        m_private->updateGeometry();
    });
}

void VisibilityChooser::refresh()
{
    const std::optional<QString> team = m_controller->teamName();
    // Without a team name the heading falls back to a sentence that names no team.
    m_heading->setText(team ? Lf("此项目属于团队「%@」，选择谁能看到它。", *team) : L("选择谁能看到此项目。"));
    // One flag drives both rows and the member list, so exactly one row is selected. A value other
    // than restricted counts as visible to the team.
    const bool restricted = m_controller->visibility() == ProjectVisibility::restricted;
    m_team->setSelected(!restricted);
    m_private->setSelected(restricted);
    m_specified->setVisible(restricted);
}

void VisibilityChooser::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // m_box is a direct child, so its geometry is already in this widget's coordinates.
    const QRectF box = QRectF(m_box->geometry());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::card());
    p.drawPath(Paint::roundedRect(box, 10));
    // The rows draw inside; the outline goes over their corners.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::divider(), 1));
    // Half a pixel inside the box, so the 1 px line is not split across its edge; the radius goes
    // from 10 to 9.5 to match.
    p.drawPath(Paint::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 9.5));
}

} // namespace projects
