// The project sheet: a new project (with the sample and the storyboard
// import), the edit form with its tabs, or the permission form.

#include "projects/widgets/ProjectSheets.h"

#include "foundation/Localization.h"
#include "members/widgets/AddMemberSheet.h"
#include "members/widgets/MembersView.h"
#include "model/Project.h"
#include "model/TextLimits.h"
#include "projects/widgets/ProjectSheetKit.h"
#include "projects/widgets/RatioPicker.h"
#include "ui/controls/DateField.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using model::Project;
using model::ProjectOrientation;
using model::ProjectType;

namespace projects {

namespace {

constexpr int kSheetWidth = 520;
// Shared by header, tab row, forms and footer so that their edges line up; it leaves 520 - 2 × 24
// = 472 points for the content.
constexpr int kFormInset = 24;
constexpr int kPermissionMaxHeight = 470;

// One slot for the whole process, empty until setStoryboardImportSheet() fills it; an empty one
// means that no import is offered.
NewProjectSheet::StoryboardImportSheetFactory &importFactory()
{
    static NewProjectSheet::StoryboardImportSheetFactory factory;
    return factory;
}

// A line of 1 pt in the divider colour, full width.
class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::divider());
    }
};

// A group's label, in the language in use (also one picked while the sheet
// shows).
FieldLabel *groupLabel(const char *key, QWidget *parent)
{
    auto *label = new FieldLabel(QString(), parent);
    // The lambda keeps the bare key pointer and translates it again on each language change, so
    // the key must outlive the label. The callers pass string literals, which do.
    followLanguage(label, [label, key] { label->setText(L(key)); });
    return label;
}

// A group of the info form: its label above the control.
QWidget *group(QLabel *label, QWidget *control, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(7);
    // Label and control move under the new container, which then owns them and shows or hides with
    // them. Callers may therefore create a control without a parent.
    label->setParent(w);
    v->addWidget(label);
    control->setParent(w);
    v->addWidget(control);
    return w;
}

// The project sheet's own field: a text field in the shared field style
// whose border follows the keyboard focus.
FieldStyle *styledField(TextField *field)
{
    field->setFontSpec(FieldStyle::fontSize);
    // The box, not the field, is returned, because the box is what goes into the form; the field
    // stays reachable through the caller's own pointer.
    auto *box = new FieldStyle(field);
    box->setFollowsFocus(true);
    return box;
}

// The permission content reports its height so that its scroll area is
// only as high as it (up to 470).
class HeightReporter : public QWidget
{
public:
    HeightReporter(std::function<void(int)> report, QWidget *parent) : QWidget(parent), m_report(std::move(report)) {}

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        // Called without a check, and an empty std::function would throw here, so the constructor
        // must be given a real one.
        m_report(height());
    }

private:
    std::function<void(int)> m_report;
};

} // namespace

// Must be set before a sheet is built for its import button to show: visibility of the button is
// decided once, in buildInfoForm(). The factory itself is looked up only when the import sheet's
// content is made.
void NewProjectSheet::setStoryboardImportSheet(StoryboardImportSheetFactory factory)
{
    importFactory() = std::move(factory);
}

bool NewProjectSheet::hasStoryboardImportSheet()
{
    return bool(importFactory());
}

// Builds the sheet from top to bottom around one controller, then attaches the alert and the two
// further sheets. The widgets hold no state of their own that matters: they write to the
// controller, and refresh() copies its state back into them.
NewProjectSheet::NewProjectSheet(ProjectSheetController::Services services, Project *editing, bool startOnPermission,
                                 std::function<void(Project *)> onCreated, QWidget *parent)
    : QWidget(parent), m_ctx(services.ctx)
{
    setObjectName(QStringLiteral("newProjectSheet"));
    setFixedWidth(kSheetWidth);
    // services is moved away here. m_ctx was initialised from it before the body ran and serves
    // the members panel and the add-member sheet later.
    m_controller = new ProjectSheetController(std::move(services), editing, startOnPermission, std::move(onCreated),
                                              this);
    ProjectSheetController *c = m_controller;
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(kFormInset, 12, kFormInset, 12);
    m_title = textLabel(c->title(), Theme::font(15, QFont::DemiBold, -0.5), Palette::ink, this);
    header->addWidget(m_title);
    header->addStretch(1);
    auto *close = new GhostButton(this);
    close->setObjectName(QStringLiteral("closeSheet"));
    close->setSymbol(QStringLiteral("xmark"), 12, Palette::muted);
    close->setFixedSize(28, 28);
    connect(close, &QAbstractButton::clicked, c, &ProjectSheetController::close);
    header->addWidget(close);
    v->addLayout(header);
    v->addWidget(new Divider(this));

    // Tab bar (edit form).
    if (c->showsTabBar()) {
        m_tabs = new SegmentedPicker([] { return QStringList{L("项目信息"), L("权限")}; }, this);
        m_tabs->setObjectName(QStringLiteral("projectSheetTabs"));
        // Index 0 is the info tab and anything else the permission tab; refresh() maps the tab
        // back to the same two indexes.
        connect(m_tabs, &SegmentedPicker::picked, c, [c](int i) {
            c->setTab(i == 0 ? ProjectSheetController::EditTab::Info : ProjectSheetController::EditTab::Visibility);
        });
        auto *row = new QHBoxLayout;
        row->setContentsMargins(kFormInset, 14, kFormInset, 2);
        row->addWidget(m_tabs);
        v->addLayout(row);
    }

    // Content.
    if (c->form() != ProjectSheetController::Form::Permission) {
        // Left out when the sheet is the permission form alone, in which case m_info and the field
        // pointers stay null and refresh() skips them.
        m_info = buildInfoForm();
        v->addWidget(m_info);
    }
    // The permission content needs an existing project, so a new one gets none. When both contents
    // are built, refresh() shows one at a time.
    if (c->editing()) {
        // The cast holds because buildPermissionContent() creates a QScrollArea and returns it as
        // a plain QWidget. It has to change along with that function.
        m_permission = static_cast<QScrollArea *>(buildPermissionContent());
        v->addWidget(m_permission);
    }
    v->addWidget(new Divider(this));

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(kFormInset, 12, kFormInset, 12);
    footer->setSpacing(8);
    footer->addStretch(1);
    m_cancel = new DialogSecondaryButton(L("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancelSheet"));
    connect(m_cancel, &QAbstractButton::clicked, c, &ProjectSheetController::close);
    footer->addWidget(m_cancel);
    auto *save = new DialogPrimaryButton(c->primaryLabel(), this);
    save->setObjectName(QStringLiteral("saveProject"));
    m_save = save;
    connect(m_save, &QAbstractButton::clicked, c, &ProjectSheetController::save);
    footer->addWidget(m_save);
    v->addLayout(footer);

    // Attached sheets and the alert.
    m_alert = showMessageAlert(this, [] { return L("无法保存"); }, [] { return L("知道了"); });
    // Dismissing the alert empties its message. The controller's error has to go as well, or the
    // next refresh() would find it still set and raise the alert again.
    connect(m_alert, &MessageAlert::messageChanged, c, [this, c] {
        if (!m_alert->message())
            c->clearSaveError();
    });
    // The content comes from the installed factory; without one there is nothing to present.
    m_importSheet = new Sheet(this, [c]() -> QWidget * {
        if (!importFactory())
            return nullptr;
        // The callback is handed to a sheet made elsewhere, so it holds the controller weakly and
        // drops the rows if the controller has gone by then.
        QPointer<ProjectSheetController> guard(c);
        return importFactory()([guard](const QList<Row> &rows, const QString &fileName) {
            if (guard)
                guard->importRows(rows, fileName);
        });
    });
    // Reports a dismissal back to the controller. With the flag left on, the next refresh() would
    // see a difference and present the sheet again.
    connect(m_importSheet, &Sheet::presentedChanged, c, [c](bool on) {
        if (!on)
            c->setShowStoryboardImport(false);
    });
    // "添加" of the private project's specified members: the add-member
    // sheet for the edited project, with the levels this user may give. It
    // adds at once; the new member shows in the chooser and the members
    // panel through the store.
    m_addSpecifiedSheet = new Sheet(this, [this, c]() -> QWidget * {
        // A new project has nothing yet that a member could be added to.
        if (!c->editing())
            return nullptr;
        return new members::AddMemberSheet(m_ctx, c->editing(), c->assignablePermissions());
    });
    // Clears the flag for the same reason as with the import sheet above.
    connect(m_addSpecifiedSheet, &Sheet::presentedChanged, c, [c](bool on) {
        if (!on)
            c->setShowAddSpecified(false);
    });

    // Connected only now because refresh() uses the save button, the alert and both attached
    // sheets without null checks. The direct call below sets the first state.
    connect(c, &ProjectSheetController::changed, this, &NewProjectSheet::refresh);
    connect(c, &ProjectSheetController::closeRequested, this, [this] { SheetPresenter::dismissSheetOf(this); });
    refresh();
    // Typing goes into the name field shortly after the sheet shows.
    if (m_name)
        QTimer::singleShot(50, m_name, [name = m_name] { name->setFocus(Qt::OtherFocusReason); });
}

// Creates the controls once and binds each to the controller. The create row's members are set
// only for a sheet that shows that row, so code elsewhere must test m_summary and its neighbours
// for null.
QWidget *NewProjectSheet::buildInfoForm()
{
    ProjectSheetController *c = m_controller;
    auto *form = new QWidget(this);
    form->setObjectName(QStringLiteral("projectInfoForm"));
    auto *v = new QVBoxLayout(form);
    v->setContentsMargins(kFormInset, 20, kFormInset, 20);
    v->setSpacing(18);

    if (c->showsCreateRow()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // Fills the controller, not the fields; the sample's values reach them through refresh().
        auto *sample = new SettingsButton(QString(), QStringLiteral("play.rectangle"), [c] { c->fillSample(); }, form);
        followLanguage(sample, [sample] { sample->setText(L("试用示例")); });
        sample->setObjectName(QStringLiteral("trySample"));
        m_sample = sample;
        row->addWidget(sample);
        // The click only sets a flag, and refresh() presents the sheet when it finds the flag on.
        // Without a factory the button is still made but hidden, so m_import is set whenever the
        // row is.
        auto *import = new SettingsButton(QString(), QStringLiteral("tablecells"),
                                          [c] { c->setShowStoryboardImport(true); }, form);
        followLanguage(import, [import] { import->setText(L("导入分镜表")); });
        import->setObjectName(QStringLiteral("importStoryboard"));
        import->setVisible(hasStoryboardImportSheet());
        m_import = import;
        row->addWidget(import);
        row->addStretch(1);
        v->addLayout(row);
        // Starts without text; refresh() fills it and keeps it hidden while the summary is empty,
        // so it takes no room in the form.
        m_summary = textLabel(QString(), Theme::font(13), Palette::muted, form);
        m_summary->setObjectName(QStringLiteral("importSummary"));
        v->addWidget(m_summary);
    }

    auto *nameLabel = groupLabel("项目名称", form);
    m_name = new TextField;
    m_name->setObjectName(QStringLiteral("projectNameField"));
    followLanguage(m_name, [f = m_name] { f->setPlaceholder(L("例：品牌 TVC · Quenlo咖啡")); });
    m_name->setTextBinding(Binding<QString>{[c] { return c->name(); }, [c](const QString &s) { c->setName(s); }});
    m_name->setLengthLimit(model::textlimits::name);
    // The focused field gets key presses before the sheet does, so Escape and Return are wired
    // here as well as in keyPressEvent().
    m_name->setOnCancel([c] { c->close(); });
    m_name->setOnReturn([c] { c->save(); });
    m_groupLabels << nameLabel;
    v->addWidget(group(nameLabel, styledField(m_name), form));

    auto *clientLabel = groupLabel("客户", form);
    m_client = new TextField;
    m_client->setObjectName(QStringLiteral("projectClientField"));
    followLanguage(m_client, [f = m_client] { f->setPlaceholder(L("客户 / 品牌（选填）")); });
    m_client->setTextBinding(
        Binding<QString>{[c] { return c->client(); }, [c](const QString &s) { c->setClient(s); }});
    // The client shares the limit of the project name; there is no separate one.
    m_client->setLengthLimit(model::textlimits::name);
    m_client->setOnCancel([c] { c->close(); });
    m_client->setOnReturn([c] { c->save(); });
    m_groupLabels << clientLabel;
    v->addWidget(group(clientLabel, styledField(m_client), form));

    auto *typeLabel = groupLabel("类型", form);
    m_typePicker = new SegmentedPicker([] {
        QStringList out;
        for (ProjectType t : ProjectType::allCases())
            out << t.label();
        return out;
    });
    m_typePicker->setObjectName(QStringLiteral("projectTypePicker"));
    // The index counts in allCases(), the list the labels were made from, so both must keep one
    // order. value() falls back to ad for an index outside the list, such as -1, where plain
    // indexing would read out of bounds.
    connect(m_typePicker, &SegmentedPicker::picked, c,
            [c](int i) { c->setType(ProjectType::allCases().value(i, ProjectType::ad)); });
    m_groupLabels << typeLabel;
    v->addWidget(group(typeLabel, m_typePicker, form));

    auto *ratioLabel = groupLabel("画幅", form);
    // A click on a format writes straight to the controller. Changes from elsewhere show once
    // refresh() calls the picker's own refresh().
    m_ratio = new RatioPicker(Binding<ProjectOrientation>{[c] { return c->orientation(); },
                                                          [c](const ProjectOrientation &o) { c->setOrientation(o); }});
    m_groupLabels << ratioLabel;
    v->addWidget(group(ratioLabel, m_ratio, form));

    auto *dateLabel = groupLabel("拍摄日期", form);
    m_dateField = new DateField(Binding<QDateTime>{[c] { return c->date(); }, [c](const QDateTime &d) { c->setDate(d); }});
    m_dateField->setObjectName(QStringLiteral("shootingDateField"));
    m_dateField->setShowIcon(true);
    m_dateField->setValueFont(Theme::font(14, QFont::Medium));
    m_dateField->setDense(false);
    m_dateField->setPlain(false);
    m_groupLabels << dateLabel;
    v->addWidget(group(dateLabel, m_dateField, form));
    return form;
}

// May be called only with a project being edited: the project is used below without a null check.
// The constructor tests editing() first.
QWidget *NewProjectSheet::buildPermissionContent()
{
    ProjectSheetController *c = m_controller;
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("permissionContent"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the area size the content to its own width, which is why the horizontal bar can stay
    // off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setFixedHeight(400); // until the content has measured itself
    QPointer<QScrollArea> guard(scroll);
    // Carries the content's height over to the area: 440 makes the area 440 high, while 600 is cut
    // to 470 and the rest scrolls. The pointer is weak in case a report arrives while the area is
    // being taken down.
    auto *content = new HeightReporter([guard](int h) {
        if (guard)
            guard->setFixedHeight(qMin(h, kPermissionMaxHeight));
    }, scroll);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(kFormInset, 22, kFormInset, 22);
    v->setSpacing(20);
    Project *p = c->editing();
    // A personal project gets no chooser; m_chooser then stays null, which refresh() allows for.
    if (p->isTeamProject()) {
        // Shown while the user may change the visibility: decided by the
        // local rule at first, then by the permission the backend reports.
        m_chooser = new VisibilityChooser(c, content);
        m_chooser->setVisible(c->canChangeVisibility());
        v->addWidget(m_chooser);
    }
    v->addWidget(new members::MembersView(m_ctx, p, content));
    // Takes up spare height, so that chooser and members stay at the top when the area is higher
    // than they are.
    v->addStretch(1);
    // Called after the layout is in place, since QScrollArea expects a widget's layout to exist
    // before the widget is handed over.
    scroll->setWidget(content);
    // Has to follow setWidget(), which switches the property on; set earlier it would be undone,
    // and the content would paint its own background over the sheet's card colour.
    content->setAutoFillBackground(false);
    // Thin bars over the content's edge while it scrolls, as in the other
    // sheets, rather than the system's bar with its arrow buttons beside it.
    ui::OverlayScrollers::apply(scroll);
    return scroll;
}

// Copies the controller's state into the widgets, at the end of construction, after each changed()
// and on a language change. Setting a widget can lead back into the controller, so fields, alert
// and attached sheets are touched only where they differ. Widgets of a form that was not built are
// null, hence the checks.
void NewProjectSheet::refresh()
{
    ProjectSheetController *c = m_controller;
    const bool permission = c->showsPermissionContent();
    if (m_info)
        m_info->setVisible(!permission);
    if (m_permission)
        m_permission->setVisible(permission);
    if (m_tabs)
        m_tabs->setSelected(c->tab() == ProjectSheetController::EditTab::Info ? 0 : 1);
    // isVisibleTo() the parent gives the chooser's own setting even while the info tab hides the
    // whole content. isVisible() would then be false whatever the setting, and the comparison
    // would mislead.
    if (m_chooser && m_chooser->isVisibleTo(m_chooser->parentWidget()) != c->canChangeVisibility())
        m_chooser->setVisible(c->canChangeVisibility());
    // Typing writes the controller at once; anything else it holds shows now
    // (the sample's name, an import's default name), also while focused.
    if (m_name && m_name->text() != c->name())
        m_name->setText(c->name());
    if (m_client && m_client->text() != c->client())
        m_client->setText(c->client());
    if (m_typePicker)
        m_typePicker->setSelected(int(ProjectType::allCases().indexOf(c->type())));
    if (m_ratio)
        m_ratio->refresh();
    if (m_dateField)
        m_dateField->update();
    if (m_summary) {
        m_summary->setText(c->importSummary());
        m_summary->setVisible(!c->importSummary().isEmpty());
    }
    // While a save runs nothing of the sheet reacts.
    const bool idle = !c->isSaving();
    // The direct children are enough, because Qt disables everything inside a disabled widget
    // along with it.
    for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        w->setEnabled(idle);
    // Must come after the loop, which has just enabled this button together with the other
    // children. The permission form does not depend on canSave(), so there the button works
    // whenever no save is running.
    m_save->setEnabled(idle && (c->canSave() || c->form() == ProjectSheetController::Form::Permission));
    // A failure on screen is told in the words of the moment (a language
    // chosen while it shows).
    const std::optional<QString> saveError = c->saveError();
    // With an error and a message both present, the shown alert is only reworded. Otherwise at
    // most one of them is set: an error without a message raises the alert, and a message without
    // an error takes it down.
    if (saveError && m_alert->message())
        m_alert->rewordMessage(*saveError);
    else if (saveError != m_alert->message())
        m_alert->setMessage(saveError);
    // Acts only on a difference, because presentedChanged writes the flag back to the controller
    // and an unconditional call could go round in circles.
    if (m_importSheet->isPresented() != c->showStoryboardImport())
        m_importSheet->setPresented(c->showStoryboardImport());
    if (m_addSpecifiedSheet->isPresented() != c->showAddSpecified())
        m_addSpecifiedSheet->setPresented(c->showAddSpecified());
    // The height changes as tabs switch and as the chooser or the import summary come and go; the
    // width is fixed.
    adjustSize();
}

// Sets the three texts that have no language hook of their own, then lets refresh() renew the
// import summary and the wording of an alert on screen.
void NewProjectSheet::retranslate()
{
    m_title->setText(m_controller->title());
    m_save->setText(m_controller->primaryLabel());
    m_cancel->setLabel(L("取消"), Theme::font(14), Palette::secondary);
    refresh();
}

QWidget *NewProjectSheet::permissionContent() const
{
    // Null for a new project, for which no permission content is built.
    return m_permission;
}

QSize NewProjectSheet::sizeHint() const
{
    // Hidden contents do not count in the layout, so the tab on show decides the height.
    return QSize(kSheetWidth, layout()->sizeHint().height());
}

void NewProjectSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

// Gets the keys that no focused child has used up, for instance when the focus is on none of the
// text fields.
void NewProjectSheet::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        // Goes through the controller, as the close and cancel buttons do, so there is one way out
        // of the sheet.
        m_controller->close();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        // Covers Return and the keypad's Enter, which Qt reports as two different keys.
        m_controller->save();
        return;
    }
    QWidget::keyPressEvent(e);
}

void NewProjectSheet::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // Qt sends this event when a translator is installed or removed, so an open sheet changes its
    // language without being built again.
    if (e->type() == QEvent::LanguageChange)
        retranslate();
}

} // namespace projects
