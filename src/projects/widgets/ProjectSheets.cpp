#include "projects/widgets/ProjectSheets.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/widgets/AvatarViews.h"
#include "members/widgets/MembersView.h"
#include "model/Membership.h"
#include "model/Project.h"
#include "model/Team.h"
#include "projects/ProjectLibraryController.h"
#include "projects/widgets/RatioPicker.h"
#include "ui/controls/DateField.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextEditor.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/FloatingMenuHandle.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using foundation::Lf;
using model::PermissionLevel;
using model::Project;
using model::ProjectOrientation;
using model::ProjectType;
using model::ProjectVisibility;
using model::Team;

namespace projects {

namespace {

constexpr int kSheetWidth = 520;
constexpr int kFormInset = 24;
constexpr int kPermissionMaxHeight = 470;

NewProjectSheet::StoryboardImportSheetFactory &importFactory()
{
    static NewProjectSheet::StoryboardImportSheetFactory factory;
    return factory;
}

std::function<std::optional<QString>()> &clipboardReader()
{
    static std::function<std::optional<QString>()> reader;
    return reader;
}

std::optional<QString> readClipboard()
{
    if (clipboardReader())
        return clipboardReader()();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QString t = app->clipboard()->text();
        if (!t.isNull())
            return t;
    }
    return std::nullopt;
}

QLabel *textLabel(const QString &text, const QFont &font, const ColorPair &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    styleLabel(l, font, color);
    return l;
}

// The round mark of a choice: the accent disc with a check when chosen,
// else an empty ring.
void paintChoiceMark(QPainter &p, const QRectF &mark, bool selected, qreal ring)
{
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawEllipse(mark);
        Symbols::paint(&p, mark, QStringLiteral("checkmark"), 11, Theme::onAccent());
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::border(), ring));
        p.drawEllipse(mark.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
    }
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

// A group of the info form: its label above the control.
QWidget *group(QLabel *label, QWidget *control, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(7);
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
        m_report(height());
    }

private:
    std::function<void(int)> m_report;
};

// One member's initial on the specified-members row.
class MemberInitial : public QWidget
{
public:
    MemberInitial(const QString &name, QWidget *parent) : QWidget(parent), m_name(name) { setFixedSize(24, 24); }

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
        pen.setDashPattern({3 / 1.5, 2 / 1.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        Symbols::paint(&p, rect(), QStringLiteral("plus"), 9, Theme::muted());
    }
};

// "指定成员", the first four members, the marker and "添加".
class SpecifiedMembersRow : public QWidget
{
public:
    SpecifiedMembersRow(ProjectSheetController *controller, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("specifiedMembersRow"));
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(16, 11, 16, 11);
        h->setSpacing(10);
        h->addWidget(textLabel(L("指定成员"), Theme::font(12, QFont::Medium), Palette::muted, this));
        auto *stack = new QHBoxLayout;
        stack->setSpacing(-8);
        int shown = 0;
        if (Project *p = controller->editing()) {
            for (const model::Membership *m : p->members()) {
                if (!m->isLive())
                    continue;
                if (shown++ == 4)
                    break;
                stack->addWidget(new MemberInitial(m->displayName(), this));
            }
        }
        stack->addWidget(new AddMarker(this));
        h->addLayout(stack);
        h->addStretch(1);
        h->addSpacing(8);
        auto *add = new GhostButton(this);
        add->setObjectName(QStringLiteral("addSpecifiedMember"));
        add->setCapsule(true);
        add->setLabel(L("添加"), Theme::font(13, QFont::Medium), Palette::secondary);
        add->setPadding(QMargins(13, 5, 13, 5));
        add->setToolTip(L("添加可见此私密项目的指定成员"));
        connect(add, &QAbstractButton::clicked, controller, [controller] { controller->setShowAddSpecified(true); });
        // The add-member sheet it opens comes with the members screens.
        add->hide();
        h->addWidget(add);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::surface());
        p.fillRect(QRectF(0, 0, width(), 1), Theme::border());
    }
};

} // namespace

// ---------------------------------------------------------------- segmented picker

SegmentedPicker::SegmentedPicker(std::function<QStringList()> labels, QWidget *parent)
    : QWidget(parent), m_labels(std::move(labels))
{
    setFixedHeight(26 + 4);
    setCursor(Qt::PointingHandCursor);
}

void SegmentedPicker::setSelected(int index)
{
    if (m_selected == index)
        return;
    m_selected = index;
    update();
}

QRectF SegmentedPicker::segmentRect(int index) const
{
    const int n = qMax<qsizetype>(1, m_labels().size());
    const qreal w = (width() - 4 - 2 * (n - 1)) / qreal(n);
    return QRectF(2 + index * (w + 2), 2, w, 26);
}

void SegmentedPicker::click(int index)
{
    if (index < 0 || index >= m_labels().size())
        return;
    setSelected(index);
    Q_EMIT picked(index);
}

QSize SegmentedPicker::sizeHint() const
{
    const QFontMetricsF fm(Theme::font(13, QFont::Medium));
    qreal widest = 0;
    const QStringList labels = m_labels();
    for (const QString &l : labels)
        widest = qMax(widest, fm.horizontalAdvance(l));
    return QSize(int(labels.size() * (widest + 24) + 4), 30);
}

void SegmentedPicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::surface());
    p.drawPath(Paint::roundedRect(QRectF(rect()), 8));
    const QStringList labels = m_labels();
    p.setFont(Theme::font(13, QFont::Medium));
    for (int i = 0; i < labels.size(); ++i) {
        const QRectF r = segmentRect(i);
        if (i == m_selected) {
            Paint::softShadow(&p, r, 6, QColor(0, 0, 0, int(255 * 0.06)), 1, QPointF(0, 0.5));
            Paint::card(&p, r, 6, Theme::card(), Theme::border(), 1);
        }
        p.setPen(i == m_selected ? Theme::ink() : Theme::secondary());
        p.drawText(r, Qt::AlignCenter, labels.at(i));
    }
}

void SegmentedPicker::mouseReleaseEvent(QMouseEvent *e)
{
    const QStringList labels = m_labels();
    for (int i = 0; i < labels.size(); ++i)
        if (segmentRect(i).contains(e->position()))
            click(i);
}

// ---------------------------------------------------------------- visibility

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
    return m_hover && !m_selected ? Theme::fill() : QColor(Qt::transparent);
}

int VisibilityRow::heightForWidth(int width) const
{
    const qreal textW = width - 16 - 16 - 13 - 20;
    const QFontMetricsF tm(Theme::font(14, QFont::Medium));
    const QFontMetricsF sm(Theme::font(12));
    const QRectF sub = sm.boundingRect(QRectF(0, 0, textW, 1000), Qt::TextWordWrap, m_sub());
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
    m_specified = new SpecifiedMembersRow(controller, m_box);
    box->addWidget(m_specified);
    v->addWidget(m_box);
    connect(controller, &ProjectSheetController::changed, this, &VisibilityChooser::refresh);
    refresh();
}

void VisibilityChooser::refresh()
{
    const std::optional<QString> team = m_controller->teamName();
    m_heading->setText(team ? Lf("此项目属于团队「%@」，选择谁能看到它。", *team) : L("选择谁能看到此项目。"));
    const bool restricted = m_controller->visibility() == ProjectVisibility::restricted;
    m_team->setSelected(!restricted);
    m_private->setSelected(restricted);
    m_specified->setVisible(restricted);
}

void VisibilityChooser::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(m_box->geometry());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::card());
    p.drawPath(Paint::roundedRect(box, 10));
    // The rows draw inside; the outline goes over their corners.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::divider(), 1));
    p.drawPath(Paint::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 9.5));
}

// ---------------------------------------------------------------- project sheet

void NewProjectSheet::setStoryboardImportSheet(StoryboardImportSheetFactory factory)
{
    importFactory() = std::move(factory);
}

bool NewProjectSheet::hasStoryboardImportSheet()
{
    return bool(importFactory());
}

NewProjectSheet::NewProjectSheet(ProjectSheetController::Services services, Project *editing, bool startOnPermission,
                                 std::function<void(Project *)> onCreated, QWidget *parent)
    : QWidget(parent), m_ctx(services.ctx)
{
    setObjectName(QStringLiteral("newProjectSheet"));
    setFixedWidth(kSheetWidth);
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
        m_info = buildInfoForm();
        v->addWidget(m_info);
    }
    if (c->editing()) {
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
    m_alert = new MessageAlert(this, L("无法保存"), L("知道了"));
    connect(m_alert, &MessageAlert::messageChanged, c, [this, c] {
        if (!m_alert->message())
            c->clearSaveError();
    });
    m_importSheet = new Sheet(this, [c]() -> QWidget * {
        if (!importFactory())
            return nullptr;
        QPointer<ProjectSheetController> guard(c);
        return importFactory()([guard](const QList<Row> &rows) {
            if (guard)
                guard->importRows(rows);
        });
    });
    connect(m_importSheet, &Sheet::presentedChanged, c, [c](bool on) {
        if (!on)
            c->setShowStoryboardImport(false);
    });

    connect(c, &ProjectSheetController::changed, this, &NewProjectSheet::refresh);
    connect(c, &ProjectSheetController::closeRequested, this, [this] { SheetPresenter::dismissSheetOf(this); });
    refresh();
    // Typing goes into the name field shortly after the sheet shows.
    if (m_name)
        QTimer::singleShot(50, m_name, [name = m_name] { name->setFocus(Qt::OtherFocusReason); });
}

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
        auto *sample = new SettingsButton(L("试用示例"), QStringLiteral("play.rectangle"), [c] { c->fillSample(); }, form);
        sample->setObjectName(QStringLiteral("trySample"));
        m_sample = sample;
        row->addWidget(sample);
        auto *import = new SettingsButton(L("导入分镜表"), QStringLiteral("tablecells"),
                                          [c] { c->setShowStoryboardImport(true); }, form);
        import->setObjectName(QStringLiteral("importStoryboard"));
        import->setVisible(hasStoryboardImportSheet());
        m_import = import;
        row->addWidget(import);
        row->addStretch(1);
        v->addLayout(row);
        m_summary = textLabel(QString(), Theme::font(13), Palette::muted, form);
        m_summary->setObjectName(QStringLiteral("importSummary"));
        v->addWidget(m_summary);
    }

    auto *nameLabel = new FieldLabel(L("项目名称"), form);
    m_name = new TextField;
    m_name->setObjectName(QStringLiteral("projectNameField"));
    m_name->setPlaceholder(L("例：品牌 TVC · Quenlo咖啡"));
    m_name->setTextBinding(Binding<QString>{[c] { return c->name(); }, [c](const QString &s) { c->setName(s); }});
    m_name->setOnCancel([c] { c->close(); });
    m_name->setOnReturn([c] { c->save(); });
    m_groupLabels << nameLabel;
    v->addWidget(group(nameLabel, styledField(m_name), form));

    auto *clientLabel = new FieldLabel(L("客户"), form);
    m_client = new TextField;
    m_client->setObjectName(QStringLiteral("projectClientField"));
    m_client->setPlaceholder(L("客户 / 品牌（选填）"));
    m_client->setTextBinding(
        Binding<QString>{[c] { return c->client(); }, [c](const QString &s) { c->setClient(s); }});
    m_client->setOnCancel([c] { c->close(); });
    m_client->setOnReturn([c] { c->save(); });
    m_groupLabels << clientLabel;
    v->addWidget(group(clientLabel, styledField(m_client), form));

    auto *typeLabel = new FieldLabel(L("类型"), form);
    m_typePicker = new SegmentedPicker([] {
        QStringList out;
        for (ProjectType t : ProjectType::allCases())
            out << t.label();
        return out;
    });
    m_typePicker->setObjectName(QStringLiteral("projectTypePicker"));
    connect(m_typePicker, &SegmentedPicker::picked, c,
            [c](int i) { c->setType(ProjectType::allCases().value(i, ProjectType::ad)); });
    m_groupLabels << typeLabel;
    v->addWidget(group(typeLabel, m_typePicker, form));

    auto *ratioLabel = new FieldLabel(L("画幅"), form);
    m_ratio = new RatioPicker(Binding<ProjectOrientation>{[c] { return c->orientation(); },
                                                          [c](const ProjectOrientation &o) { c->setOrientation(o); }});
    m_groupLabels << ratioLabel;
    v->addWidget(group(ratioLabel, m_ratio, form));

    auto *dateLabel = new FieldLabel(L("拍摄日期"), form);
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

QWidget *NewProjectSheet::buildPermissionContent()
{
    ProjectSheetController *c = m_controller;
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("permissionContent"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setFixedHeight(400); // until the content has measured itself
    QPointer<QScrollArea> guard(scroll);
    auto *content = new HeightReporter([guard](int h) {
        if (guard)
            guard->setFixedHeight(qMin(h, kPermissionMaxHeight));
    }, scroll);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(kFormInset, 22, kFormInset, 22);
    v->setSpacing(20);
    Project *p = c->editing();
    if (p->isTeamProject() && c->canChangeVisibility()) {
        m_chooser = new VisibilityChooser(c, content);
        v->addWidget(m_chooser);
    }
    v->addWidget(new members::MembersView(m_ctx, p, content));
    v->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    return scroll;
}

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
    for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        w->setEnabled(idle);
    m_save->setEnabled(idle && (c->canSave() || c->form() == ProjectSheetController::Form::Permission));
    if (c->saveError() != m_alert->message())
        m_alert->setMessage(c->saveError());
    if (m_importSheet->isPresented() != c->showStoryboardImport())
        m_importSheet->setPresented(c->showStoryboardImport());
    adjustSize();
}

void NewProjectSheet::retranslate()
{
    m_title->setText(m_controller->title());
    m_save->setText(m_controller->primaryLabel());
    m_cancel->setText(L("取消"));
    refresh();
}

QWidget *NewProjectSheet::permissionContent() const
{
    return m_permission;
}

QSize NewProjectSheet::sizeHint() const
{
    return QSize(kSheetWidth, layout()->sizeHint().height());
}

void NewProjectSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

void NewProjectSheet::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        m_controller->close();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        m_controller->save();
        return;
    }
    QWidget::keyPressEvent(e);
}

void NewProjectSheet::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        retranslate();
}

// ---------------------------------------------------------------- team transfer

namespace {

// One team of the move: picture, name, members and default permission, mark.
class TeamRow : public QAbstractButton
{
public:
    TeamRow(Team *team, TeamTransferController *controller, QWidget *parent)
        : QAbstractButton(parent), m_team(team), m_controller(controller)
    {
        setObjectName(QStringLiteral("transferTeamRow"));
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(32 + 20);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto *mono = new media::TeamMonogram(team->name(), 32, team->avatarPath(), this);
        mono->setAttribute(Qt::WA_TransparentForMouseEvents);
        mono->setGeometry(12, 10, 32, 32);
        connect(this, &QAbstractButton::clicked, controller, [this] {
            if (m_team)
                m_controller->select(m_team);
        });
    }
    Team *team() const { return m_team; }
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
        const bool hovered = m_controller->hoveredTeamId() == m_team->remoteId();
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
        p.drawPath(Paint::roundedRect(r.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), 10 - stroke / 2));
        const qreal textLeft = 12 + 32 + 12;
        const qreal textRight = width() - 12 - 18 - 8;
        const QFont nf = Theme::font(14, QFont::Medium), df = Theme::font(12);
        const QFontMetricsF nm(nf), dm(df);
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
    void enterEvent(QEnterEvent *) override { m_controller->setHovered(m_team); }
    void leaveEvent(QEvent *) override
    {
        if (m_controller->hoveredTeamId() == m_team->remoteId())
            m_controller->setHovered(nullptr);
    }

private:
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
        p.end();
        QLabel::paintEvent(e);
    }
};

} // namespace

ProjectTeamTransferSheet::ProjectTeamTransferSheet(cloudsync::SyncContext ctx, Project *project, QList<Team *> teams,
                                                   TeamTransferController::Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("teamTransferSheet"));
    setFixedWidth(480);
    m_controller = new TeamTransferController(std::move(ctx), project, std::move(teams), std::move(callbacks), this);
    TeamTransferController *c = m_controller;
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    m_header = new SheetHeader(L("转为团队项目"), QString(), [c] { c->close(); }, nullptr, this);
    v->addWidget(m_header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(scroll);
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(20);
    auto *projectBlock = new QVBoxLayout;
    projectBlock->setSpacing(5);
    auto *name = textLabel(project ? project->name() : QString(), Theme::font(15, QFont::DemiBold, -0.2),
                           Palette::ink, body);
    name->setWordWrap(true);
    name->setMaximumHeight(int(QFontMetricsF(name->font()).lineSpacing() * 2 + 1));
    projectBlock->addWidget(name);
    projectBlock->addWidget(textLabel(L("选择这个项目要归入的团队。"), Theme::font(13), Palette::muted, body));
    col->addLayout(projectBlock);
    col->addWidget(new NoteBox(L("项目内容和创建者不会改变。转换后，团队成员将按团队默认权限访问。"), body));
    if (c->teams().isEmpty()) {
        auto *empty = new QVBoxLayout;
        empty->setSpacing(9);
        empty->setContentsMargins(0, 34, 0, 34);
        auto *icon = new QLabel(body);
        icon->setPixmap(symbolPixmap(QStringLiteral("person.3"), 25, Theme::secondary(), devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        empty->addWidget(icon);
        auto *title = textLabel(L("你还没有加入任何团队"), Theme::font(15, QFont::DemiBold), Palette::ink, body);
        title->setAlignment(Qt::AlignCenter);
        empty->addWidget(title);
        auto *hint = textLabel(L("先创建团队，之后就能把这个项目转进去。"), Theme::font(13), Palette::muted, body);
        hint->setAlignment(Qt::AlignCenter);
        empty->addWidget(hint);
        empty->addSpacing(5);
        auto *create = new DialogPrimaryButton(L("创建团队"), body);
        create->setObjectName(QStringLiteral("transferCreateTeam"));
        connect(create, &QAbstractButton::clicked, c, &TeamTransferController::createTeam);
        m_create = create;
        empty->addWidget(create, 0, Qt::AlignHCenter);
        col->addLayout(empty);
    } else {
        auto *list = new QVBoxLayout;
        list->setSpacing(9);
        list->addWidget(new FieldLabel(L("选择团队"), body));
        auto *rows = new QVBoxLayout;
        rows->setSpacing(8);
        for (Team *t : c->teams()) {
            auto *row = new TeamRow(t, c, body);
            rows->addWidget(row);
            m_rows << row;
        }
        list->addLayout(rows);
        col->addLayout(list);
    }
    m_error = textLabel(QString(), Theme::font(13), Palette::danger, body);
    m_error->setObjectName(QStringLiteral("transferError"));
    m_error->setWordWrap(true);
    col->addWidget(m_error);
    col->addStretch(1);
    scroll->setWidget(body);
    body->setAutoFillBackground(false);
    v->addWidget(scroll, 1);

    auto *footer = new SheetFooter(this);
    auto *cancel = new DialogSecondaryButton(L("取消"), footer);
    connect(cancel, &QAbstractButton::clicked, c, &TeamTransferController::close);
    m_cancel = cancel;
    footer->addWidget(cancel);
    if (!c->teams().isEmpty()) {
        m_confirm = new DialogPrimaryButton(L("确认转换"), footer);
        m_confirm->setObjectName(QStringLiteral("confirmTransfer"));
        connect(m_confirm, &QAbstractButton::clicked, c, &TeamTransferController::confirm);
        footer->addWidget(m_confirm);
    }
    v->addWidget(footer);
    connect(c, &TeamTransferController::changed, this, &ProjectTeamTransferSheet::refresh);
    refresh();
}

void ProjectTeamTransferSheet::refresh()
{
    TeamTransferController *c = m_controller;
    m_header->setEnabled(!c->isMoving());
    m_cancel->setEnabled(!c->isMoving());
    for (QAbstractButton *r : std::as_const(m_rows)) {
        r->setEnabled(!c->isMoving());
        static_cast<TeamRow *>(r)->refresh();
    }
    if (m_confirm) {
        m_confirm->setText(c->isMoving() ? L("转换中…") : L("确认转换"));
        m_confirm->setBusy(c->isMoving());
        m_confirm->setEnabled(c->canConfirm());
    }
    m_error->setText(c->errorMessage().value_or(QString()));
    m_error->setVisible(c->errorMessage().has_value());
}

QAbstractButton *ProjectTeamTransferSheet::confirmButton() const
{
    return m_confirm;
}

QSize ProjectTeamTransferSheet::sizeHint() const
{
    const int h = layout()->sizeHint().height();
    return QSize(480, qBound(430, h, 620));
}

void ProjectTeamTransferSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

void ProjectTeamTransferSheet::keyPressEvent(QKeyEvent *e)
{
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

// ---------------------------------------------------------------- join

// The link field: a plain text that grows from one to six lines; Return joins.
class LinkEditor : public QWidget
{
public:
    LinkEditor(JoinProjectController *controller, QWidget *parent) : QWidget(parent)
    {
        m_editor = new TextEditor(this);
        m_editor->setObjectName(QStringLiteral("joinLink"));
        m_editor->setFontSpec(FieldStyle::fontSize);
        m_editor->setPlaceholder(L("在此粘贴分享链接"));
        m_editor->setTextBinding(Binding<QString>{[controller] { return controller->linkText(); },
                                                  [controller](const QString &s) { controller->setLinkText(s); }});
        m_editor->setOnEnter([controller] { controller->join(); });
        m_editor->setFrameShape(QFrame::NoFrame);
        m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const qreal line = QFontMetricsF(Theme::font(FieldStyle::fontSize)).lineSpacing();
        m_editor->setMinHeight(line + 4);
        m_editor->setOnContentHeight([this, line](qreal h) {
            m_editor->setFixedHeight(int(qMin(h, line * 6 + 4)));
            updateGeometry();
        });
        m_editor->setFixedHeight(int(line + 4));
        m_editor->refresh();
    }
    TextEditor *editor() const { return m_editor; }
    QSize sizeHint() const override
    {
        return QSize(400, m_editor->height() + FieldStyle::padding.top() + FieldStyle::padding.bottom());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        FieldStyle::paint(p, QRectF(rect()), false);
    }
    void resizeEvent(QResizeEvent *) override
    {
        m_editor->setGeometry(FieldStyle::padding.left(), FieldStyle::padding.top(),
                              width() - FieldStyle::padding.left() - FieldStyle::padding.right(), m_editor->height());
    }

private:
    TextEditor *m_editor;
};

namespace {

// The outcome line: a mark and the text, red for a failure, green for a join.
class FeedbackLine : public QWidget
{
public:
    explicit FeedbackLine(JoinProjectController *controller, QWidget *parent) : QWidget(parent), m_controller(controller)
    {
        setObjectName(QStringLiteral("joinFeedback"));
        setFixedHeight(int(QFontMetricsF(Theme::font(13)).height()) + 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &text = m_controller->feedback();
        if (!text)
            return;
        QPainter p(this);
        const bool error = m_controller->feedbackError();
        const QColor color = error ? Theme::danger() : Theme::success();
        Symbols::paint(&p, QRectF(0, 0, 14, height()),
                       error ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill"),
                       13, color);
        p.setFont(Theme::font(13));
        p.setPen(color);
        p.drawText(QRectF(14 + 6, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, *text);
    }

private:
    JoinProjectController *m_controller;
};

} // namespace

void JoinProjectSheet::setClipboardReader(std::function<std::optional<QString>()> reader)
{
    clipboardReader() = std::move(reader);
}

JoinProjectSheet::JoinProjectSheet(cloudsync::SyncContext ctx, const QString &initialLink,
                                   JoinProjectController::Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("joinProjectSheet"));
    setFixedWidth(440);
    m_controller = new JoinProjectController(std::move(ctx), initialLink, std::move(callbacks), this);
    JoinProjectController *c = m_controller;
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new SheetHeader(L("加入项目 / 团队"), QString(), [c] { c->close(); }, nullptr, this));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(10);
    auto *intro = textLabel(L("粘贴他人分享的邀请链接，自动识别并加入对方的项目或团队。"), Theme::font(13), Palette::muted,
                            this);
    intro->setWordWrap(true);
    body->addWidget(intro);
    m_link = new LinkEditor(c, this);
    body->addWidget(m_link);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto *paste = new SettingsButton(L("粘贴"), QStringLiteral("doc.on.clipboard"), [c] { c->paste(readClipboard()); },
                                     this);
    paste->setObjectName(QStringLiteral("pasteLink"));
    m_paste = paste;
    auto *clear = new SettingsButton(L("清空"), QStringLiteral("xmark"), [c] { c->clear(); }, this);
    clear->setObjectName(QStringLiteral("clearLink"));
    m_clear = clear;
    buttons->addWidget(paste);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    body->addLayout(buttons);
    m_feedback = new FeedbackLine(c, this);
    body->addWidget(m_feedback);
    v->addLayout(body);
    auto *footer = new SheetFooter(this);
    auto *cancel = new DialogSecondaryButton(L("取消"), footer);
    connect(cancel, &QAbstractButton::clicked, c, &JoinProjectController::close);
    footer->addWidget(cancel);
    m_join = new DialogPrimaryButton(L("加入"), footer);
    m_join->setObjectName(QStringLiteral("joinButton"));
    connect(m_join, &QAbstractButton::clicked, c, &JoinProjectController::join);
    footer->addWidget(m_join);
    v->addWidget(footer);
    connect(c, &JoinProjectController::changed, this, &JoinProjectSheet::refresh);
    refresh();
}

QWidget *JoinProjectSheet::linkField() const
{
    return m_link->editor();
}

QAbstractButton *JoinProjectSheet::joinButton() const
{
    return m_join;
}

QString JoinProjectSheet::feedbackText() const
{
    return m_controller->feedback().value_or(QString());
}

void JoinProjectSheet::refresh()
{
    JoinProjectController *c = m_controller;
    if (m_link->editor()->toPlainText() != c->linkText())
        m_link->editor()->setPlainText(c->linkText());
    m_clear->setEnabled(c->canClear());
    m_join->setText(c->isWorking() ? L("加入中…") : L("加入"));
    m_join->setBusy(c->isWorking());
    m_join->setEnabled(c->canJoin());
    m_feedback->setVisible(c->feedback().has_value());
    m_feedback->update();
}

QSize JoinProjectSheet::sizeHint() const
{
    return QSize(440, layout()->sizeHint().height());
}

void JoinProjectSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

} // namespace projects
