/*
 * Builds the dialog that adds a member by account, with an optional role and a permission level.
 * AddMemberController holds the input, the busy state and the error: the two text fields reach it
 * through get/set bindings, and the segments through their picked signal. Its changed signal runs
 * refresh(), which copies the permission, busy, enabled and error state back into the widgets. The
 * cancel button, the header and the controller's own callback all end in close(), which prefers
 * the caller's handler to the sheet presenter.
 */
#include "members/widgets/AddMemberSheet.h"

#include "foundation/Localization.h"
#include "members/AddMemberController.h"
#include "members/MemberRules.h"
#include "model/RoleTag.h"
#include "model/TextLimits.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

using foundation::L;
using model::PermissionLevel;
namespace Palette = ui::Palette;
using ui::Theme;

namespace members {

namespace {

// The crew-role combo field in the field look.
class RoleFieldBox : public QWidget
{
public:
    // The combo arrives without a parent; from here on the box owns it and deletes it with itself.
    RoleFieldBox(ui::ComboField *combo, QWidget *parent) : QWidget(parent)
    {
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(ui::FieldStyle::padding);
        combo->setParent(this);
        h->addWidget(combo);
        connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        ui::FieldStyle::paint(p, QRectF(rect()), false);
    }
};

// A field's group under its label (`label` the text's key).
QVBoxLayout *fieldGroup(const char *label, QWidget *parent)
{
    // The layout is returned without a parent, so the caller has to add it to another one. `label`
    // is kept as a bare pointer for later language changes, so it must outlive the title; the
    // callers pass string literals.
    auto *g = new QVBoxLayout;
    g->setSpacing(6);
    g->setContentsMargins(0, 0, 0, 0);
    auto *title = new ui::FieldLabel(QString(), parent);
    ui::followLanguage(title, [title, label] { title->setText(L(label)); });
    g->addWidget(title);
    return g;
}

} // namespace

// ---------------------------------------------------------------- segments

PermissionSegments::PermissionSegments(const QList<PermissionLevel> &levels, QWidget *parent)
    : ui::SegmentedBar(2, 0, parent)
{
    // The levels are stored back to front: {a, b, c} becomes c, b, a, so segment 0 stands for the
    // last level passed in. Labels and clicks both index m_levels, which keeps them in step.
    for (auto it = levels.crbegin(); it != levels.crend(); ++it)
        m_levels.append(*it);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(26 + 4);
    setCursor(Qt::PointingHandCursor);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// Does not emit picked, so refresh() can call it in answer to a controller change without sending
// the choice back.
void PermissionSegments::setSelected(PermissionLevel level)
{
    m_selected = level;
    update();
}

QStringList PermissionSegments::segmentLabels() const
{
    QStringList labels;
    for (PermissionLevel level : m_levels)
        labels << level.label();
    return labels;
}

void PermissionSegments::segmentClicked(int index)
{
    // The index must lie within m_levels, as at() does no fallback. The selection is stored before
    // the signal, so a listener that comes back through setSelected() finds the new level in
    // place.
    m_selected = m_levels.at(index);
    update();
    emit picked(m_selected);
}

QSize PermissionSegments::sizeHint() const
{
    // 380 is the sheet's width of 420 less the form's margins of 20 on each side; 30 matches the
    // fixed height of 26 + 4.
    return {380, 30};
}


// ---------------------------------------------------------------- sheet

AddMemberSheet::AddMemberSheet(cloudsync::SyncContext ctx, model::Project *project,
                               QList<PermissionLevel> allowedPermissions, std::function<void()> onClose,
                               QWidget *parent)
    : QWidget(parent), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("addMemberSheet"));
    setFixedWidth(420);
    // Made before the widgets because the bindings and the first selection below read from it.
    // `allowedPermissions` is passed without a move, as the segments need it again.
    m_controller = new AddMemberController(std::move(ctx), project, allowedPermissions, [this] { close(); }, this);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *header = new ui::SheetHeader(L("添加协作者"), QString(), [this] { close(); }, nullptr, this);
    ui::followLanguage(header, [header] { header->titleLabel()->setText(L("添加协作者")); });
    v->addWidget(header);

    auto *form = new QVBoxLayout;
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(16);

    auto *accountGroup = fieldGroup("邮箱或昵称", this);
    m_account = new ui::TextField;
    m_account->setObjectName(QStringLiteral("addMemberAccount"));
    ui::followLanguage(m_account, [f = m_account] { f->setPlaceholder(L("对方的注册邮箱或昵称")); });
    m_account->setTextBinding({[this] { return m_controller->account(); },
                               [this](const QString &t) { m_controller->setAccount(t); }});
    m_account->setOnReturn([this] { m_controller->add(); });
    accountGroup->addWidget(new ui::FieldStyle(m_account, this));
    form->addLayout(accountGroup);

    auto *roleGroup = fieldGroup("职位（可选）", this);
    m_role = new ui::ComboField;
    m_role->setObjectName(QStringLiteral("addMemberRole"));
    // The presets are words in the current language like the placeholder, so both are set again
    // when it changes.
    ui::followLanguage(m_role, [f = m_role] {
        f->setPlaceholder(L("如 摄影"));
        f->setPresets(model::RoleTag::presetLabels());
    });
    m_role->setFont(Theme::font(14));
    m_role->setTextBinding({[this] { return m_controller->role(); },
                            [this](const QString &t) { m_controller->setRole(t); }});
    m_role->field()->setLengthLimit(model::textlimits::name);
    roleGroup->addWidget(new RoleFieldBox(m_role, this));
    form->addLayout(roleGroup);

    auto *levelGroup = fieldGroup("权限", this);
    m_segments = new PermissionSegments(allowedPermissions, this);
    // Starts from the controller's level, so the highlighted segment is the one that would be
    // submitted if the user picks nothing.
    m_segments->setSelected(m_controller->permission());
    connect(m_segments, &PermissionSegments::picked, this, [this](PermissionLevel l) { m_controller->setPermission(l); });
    levelGroup->addWidget(m_segments);
    m_description = new QLabel(this);
    m_description->setWordWrap(true);
    m_description->setContentsMargins(0, 4, 0, 0);
    ui::styleLabel(m_description, Theme::font(13), Palette::muted);
    levelGroup->addWidget(m_description);
    form->addLayout(levelGroup);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("addMemberError"));
    m_error->setWordWrap(true);
    ui::styleLabel(m_error, Theme::font(13), Palette::danger);
    m_error->hide();
    form->addWidget(m_error);
    v->addLayout(form);

    auto *footer = new ui::SheetFooter(this);
    auto *cancel = new ui::DialogSecondaryButton(L("取消"), footer);
    ui::followLanguage(cancel, [cancel] { cancel->setLabel(L("取消"), Theme::font(14), Palette::secondary); });
    connect(cancel, &QAbstractButton::clicked, this, [this] { close(); });
    footer->addWidget(cancel);
    m_add = new ui::DialogPrimaryButton(L("添加"), footer);
    m_add->setObjectName(QStringLiteral("addMemberConfirm"));
    connect(m_add, &QAbstractButton::clicked, m_controller, &AddMemberController::add);
    footer->addWidget(m_add);
    v->addWidget(footer);

    // Connected last, since refresh() uses the segments, the description, the error label and the
    // add button without null checks.
    connect(m_controller, &AddMemberController::changed, this, &AddMemberSheet::refresh);
    // The description, the add button and the segments in the new language.
    ui::followLanguage(this, [this] {
        refresh();
        m_segments->update();
    });
}

QSize AddMemberSheet::sizeHint() const
{
    return {420, QWidget::sizeHint().height()};
}

QString AddMemberSheet::errorText() const
{
    // isVisible() also depends on the parents, so this is empty while the sheet itself is not
    // shown, even with an error set.
    return m_error->isVisible() ? m_error->text() : QString();
}

QString AddMemberSheet::descriptionText() const
{
    return m_description->text();
}

// Rereads everything from the controller at each call, so it can run at any time and any number of
// times.
void AddMemberSheet::refresh()
{
    m_segments->setSelected(m_controller->permission());
    m_description->setText(permissionDescription(m_controller->permission()));
    const bool busy = m_controller->isBusy();
    m_add->setText(busy ? L("添加中…") : L("添加"));
    m_add->setBusy(busy);
    m_add->setEnabled(m_controller->canAdd());
    // The busy and idle labels differ in length, so the footer's layout is told to ask for the
    // button's size again.
    m_add->updateGeometry();
    if (const auto error = m_controller->error()) {
        m_error->setText(*error);
        m_error->show();
    } else {
        // The old text stays in the hidden label; errorText() goes by visibility and so does not
        // return it.
        m_error->hide();
    }
}

// Hides QWidget::close(), which is not virtual: a call through a QWidget pointer would bypass the
// handler.
void AddMemberSheet::close()
{
    if (m_onClose) {
        // Calls a copy, because the handler may delete the sheet and m_onClose with it while it is
        // still running. The local name shadows the method, so the next line calls the handler and
        // does not recurse; nothing of the sheet is touched afterwards.
        const auto close = m_onClose;
        close();
        return;
    }
    ui::SheetPresenter::dismissSheetOf(this);
}

void AddMemberSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

void AddMemberSheet::keyPressEvent(QKeyEvent *e)
{
    // "添加" is the default button.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Reached when the focused child leaves the key unhandled; the account field has its own
        // Return handler. Accepting the event keeps it from travelling on to the parent widget.
        m_controller->add();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace members

#include "moc_AddMemberSheet.cpp"
