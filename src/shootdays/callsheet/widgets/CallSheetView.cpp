#include "shootdays/callsheet/widgets/CallSheetView.h"

#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/Shot.h"
#include "model/RoleTag.h"
#include "shootdays/ShootDaySync.h"
#include "shootdays/callsheet/CallSheetController.h"
#include "shootdays/callsheet/CallSheetText.h"
#include "shootdays/callsheet/SunTimes.h"
#include "shootdays/callsheet/widgets/CallSheetParts.h"
#include "shootdays/callsheet/widgets/LocationPickerSheet.h"
#include "shootdays/callsheet/widgets/MapLayer.h"
#include "cloudsync/SyncContext.h"
#include "ui/controls/FileDialogFolder.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/DateField.h"
#include "ui/controls/StatusChip.h"
#include "ui/controls/TextEditor.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TimeField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using foundation::L;
using foundation::Lf;
using namespace model;

namespace shootdays::callsheet {

using namespace parts;

struct CallSheetView::Parts
{
    QWidget *page = nullptr;
    QWidget *empty = nullptr;
    QWidget *sheet = nullptr;
    DayStrip *strip = nullptr;
    DayHeader *header = nullptr;
    InfoGrid *info = nullptr;
    LocationSection *location = nullptr;
    ScenesSection *scenes = nullptr;
    CrewCard *crew = nullptr;
    NotesCard *notes = nullptr;
    QList<Shield *> shields;
    ui::MessageAlert *weatherAlert = nullptr;
    ui::MessageAlert *noPermAlert = nullptr;
    ui::MessageAlert *exportAlert = nullptr;
    ui::Sheet *deleteAlert = nullptr;
    ui::Sheet *locationSheet = nullptr;
    std::optional<QUuid> shownDay; // the day the sections show
    bool refreshing = false;
};

CallSheetView::CallSheetView(Project *project, store::Store *store, std::function<std::optional<QString>()> userId,
                             QWidget *parent)
    : CallSheetView(new CallSheetController(project, cloudsync::SyncContext(store),
                                            CallSheetController::Services{std::move(userId), nullptr, {}}),
                    parent)
{
    m_controller->setParent(this);
}

CallSheetView::CallSheetView(CallSheetController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), d(new Parts)
{
    ensureCallSheetSymbols();
    build();
    connect(controller, &CallSheetController::changed, this, &CallSheetView::refresh);
    // What the sections resolved for one appearance (chips, rebuilt scene
    // rows, the open pickers) is made again for the other at once.
    connect(ui::Theme::instance(), &ui::Theme::appearanceChanged, this, [this] {
        refresh();
        update();
    });
    refresh();
}

CallSheetView::~CallSheetView()
{
    if (m_controller && m_controller->isStarted())
        m_controller->stop();
    delete d;
}

void CallSheetView::build()
{
    CallSheetController *c = m_controller;
    setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);
    d->page = new PageBackground(m_scroll);
    d->page->installEventFilter(this);
    m_scroll->setWidget(d->page);
    ui::OverlayScrollers::apply(m_scroll);

    // A centred column at most 840 wide, 36 / 28 / 48 in.
    auto *pageRow = new QHBoxLayout(d->page);
    pageRow->setContentsMargins(kPageInset, 28, kPageInset, 48);
    pageRow->addStretch(0);
    auto *columnHost = new QWidget(d->page);
    columnHost->setMaximumWidth(kColumnMaxWidth);
    columnHost->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    pageRow->addWidget(columnHost, 1);
    pageRow->addStretch(0);
    auto *column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    d->empty = new EmptyState(c, columnHost);
    column->addWidget(d->empty);

    d->sheet = new QWidget(columnHost);
    auto *sheet = new QVBoxLayout(d->sheet);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);
    d->strip = new DayStrip(c, d->sheet);
    connect(d->strip, &DayStrip::exportRequested, this, [this] { exportActiveDay(); });
    sheet->addWidget(d->strip);
    sheet->addSpacing(24);
    d->header = new DayHeader(c, d->sheet);
    sheet->addWidget(d->header);
    sheet->addSpacing(18);
    d->info = new InfoGrid(c, d->sheet);
    sheet->addWidget(d->info);
    sheet->addSpacing(14);
    d->location = new LocationSection(c, d->sheet);
    sheet->addWidget(d->location);
    sheet->addSpacing(14);
    d->scenes = new ScenesSection(c, d->sheet);
    sheet->addWidget(d->scenes);
    sheet->addSpacing(14);
    auto *row = new QWidget(d->sheet);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(14);
    d->crew = new CrewCard(c, row);
    d->notes = new NotesCard(c, row);
    rowLayout->addWidget(d->crew, 1, Qt::AlignTop);
    rowLayout->addWidget(d->notes, 1, Qt::AlignTop);
    sheet->addWidget(row);
    sheet->addStretch(1);
    column->addWidget(d->sheet);
    column->addStretch(1);

    for (QWidget *section : {static_cast<QWidget *>(d->info), static_cast<QWidget *>(d->location),
                             static_cast<QWidget *>(d->scenes), row}) {
        // Sections keep the height their content needs; the page scrolls.
        section->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        d->shields.append(new Shield(section, [c] { c->denyEdit(); }));
    }
    d->strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    d->header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    d->weatherAlert = ui::showMessageAlert(this, [] { return L("天气获取失败"); }, [] { return L("好"); });
    connect(d->weatherAlert, &ui::MessageAlert::messageChanged, this, [this] {
        if (!d->weatherAlert->message() && m_controller)
            m_controller->clearWeatherError();
    });
    d->noPermAlert = ui::showMessageAlert(this, [] { return L("没有编辑权限"); }, [] { return L("知道了"); });
    connect(d->noPermAlert, &ui::MessageAlert::messageChanged, this, [this] {
        if (!d->noPermAlert->message() && m_controller)
            m_controller->setNoPermissionShown(false);
    });
    d->exportAlert = ui::showMessageAlert(this, [] { return L("导出失败"); }, [] { return L("好"); });
    connect(d->exportAlert, &ui::MessageAlert::messageChanged, this, [this] {
        if (!d->exportAlert->message() && m_controller)
            m_controller->clearExportError();
    });
    // Worded each time it is read: a language chosen while it shows
    // rewords it.
    d->deleteAlert = ui::showAlert(
        this, [] { return L("删除这个拍摄日？"); }, []() -> std::optional<QVariant> { return QVariant(true); },
        [](const QVariant &) -> std::optional<QString> {
            return L("当天的场次、人员到场和备注会一起删除，镜头本身不受影响。");
        },
        [c](const QVariant &) -> QList<ui::AlertAction> {
            return {{L("取消"), ui::AlertAction::Role::cancel, {}},
                    {L("删除"), ui::AlertAction::Role::destructive, [c] {
                         if (c)
                             c->confirmPendingDelete();
                     }}};
        });
    connect(d->deleteAlert, &ui::Sheet::presentedChanged, this, [this](bool on) {
        // The alert closes before its button's action runs: "删除" must still
        // find the day it confirms, so the close forgets it only afterwards.
        if (!on)
            QTimer::singleShot(0, this, [this] {
                if (m_controller && !d->deleteAlert->isPresented())
                    m_controller->cancelPendingDelete();
            });
    });
    d->locationSheet = new ui::Sheet(
        this,
        [this]() -> QWidget * {
            CallSheetController *ctl = m_controller;
            ShootDay *day = ctl ? ctl->activeDay() : nullptr;
            if (!day)
                return nullptr;
            QPointer<ShootDay> target(day);
            QPointer<CallSheetController> owner(ctl);
            QPointer<ShootDaySync> service(&ctl->sync());
            const cloudsync::SyncContext context = ctl->context();
            return new LocationPickerSheet(
                day,
                [owner, target, service, context] {
                    if (owner && target)
                        owner->locationPicked(target);
                    else if (service && target)
                        // The address looked up for the picked place came
                        // after the call sheet was left: it is an edit of
                        // the day all the same, pushed as any other.
                        service->markEdited(context, target);
                },
                [owner] {
                    if (owner)
                        owner->setLocationPickerShown(false);
                });
        },
        false);
    connect(d->locationSheet, &ui::Sheet::presentedChanged, this, [this](bool on) {
        if (!on && m_controller)
            m_controller->setLocationPickerShown(false);
    });
}

void CallSheetView::refresh()
{
    CallSheetController *c = m_controller;
    if (!c || d->refreshing)
        return;
    d->refreshing = true;
    const bool hasDays = !c->days().isEmpty();
    const ShootDay *active = c->activeDay();
    const std::optional<QUuid> shown = active ? std::optional<QUuid>(active->id()) : std::nullopt;
    if (shown != d->shownDay) {
        d->shownDay = shown;
        // Another day is shown (the one being edited was deleted, here or
        // by a pull): an edit in progress in its sections ends, so the
        // field shows the new day's value instead of the old day's text.
        QWidget *focus = QApplication::focusWidget();
        if (focus && d->sheet->isAncestorOf(focus) && !d->strip->isAncestorOf(focus))
            focus->clearFocus();
        // Likewise the panels and menus that act on the day shown, when the
        // user did not choose the day now shown (the chosen one is gone): a
        // pick in a time panel, a scene ticked, a person picked or "删除当天"
        // would land in a day the user never opened them for.
        if (!shown || c->activeDayId() != shown) {
            d->info->closePanels();
            d->crew->closePanels();
            c->setScenePickerShown(false);
            c->setMemberPickerShown(false);
            c->setDayMenuShown(false);
        }
    }
    d->empty->setVisible(!hasDays);
    d->sheet->setVisible(hasDays);
    if (hasDays) {
        d->strip->refresh();
        d->header->refresh();
        d->info->refresh();
        d->location->refresh();
        d->scenes->refresh();
        d->crew->refresh();
        d->notes->refresh();
    }
    const bool shielded = !c->canEditSheet();
    for (Shield *s : std::as_const(d->shields))
        s->setShielded(shielded);

    if (c->weatherError() != d->weatherAlert->message())
        d->weatherAlert->setMessage(c->weatherError());
    const std::optional<QString> denied = c->isNoPermissionShown()
        ? std::optional<QString>(ui::Theme::permissionDeniedMessage(L("通告单"), c->permissionLevel().rawValue()))
        : std::nullopt;
    if (denied.has_value() != d->noPermAlert->message().has_value())
        d->noPermAlert->setMessage(denied);
    if (c->exportError() != d->exportAlert->message())
        d->exportAlert->setMessage(c->exportError());
    const bool deleting = c->dayPendingDelete() != nullptr;
    if (deleting != d->deleteAlert->isPresented())
        d->deleteAlert->setPresented(deleting);
    if (c->isLocationPickerShown() != d->locationSheet->isPresented())
        d->locationSheet->setPresented(c->isLocationPickerShown());
    d->refreshing = false;
}

void CallSheetView::exportActiveDay(std::function<QString(const QString &)> askPath)
{
    CallSheetController *c = m_controller;
    ShootDay *day = c ? c->activeDay() : nullptr;
    if (!day)
        return;
    const auto pdf = c->exportShootDayPDF(day);
    if (!pdf)
        return;
    const QUuid dayId = day->id();
    if (askPath) {
        const QString path = askPath(pdf->fileName);
        if (!path.isEmpty())
            c->saveDayExport(dayId, *pdf, path);
        return;
    }
    // The panel opens where the user last saved a file and does not block:
    // the page (or its project) can go while it is open, and then the choice
    // writes nothing. The file takes the day as it is when the choice is
    // made (the screen behind the panel follows pulls meanwhile).
    auto *dialog = new QFileDialog(window(), L("导出 PDF"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    ui::openInRememberedFolder(dialog);
    dialog->selectFile(pdf->fileName);
    const QPointer<CallSheetController> controller(c);
    connect(dialog, &QFileDialog::fileSelected, this, [controller, dayId, pdf = *pdf](const QString &path) {
        if (controller && !path.isEmpty())
            controller->saveDayExport(dayId, pdf, path);
    });
    dialog->open();
}

void CallSheetView::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_controller && !m_controller->isStarted())
        m_controller->start();
}

void CallSheetView::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    if (m_controller && m_controller->isStarted() && !isVisible())
        m_controller->stop();
}

void CallSheetView::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        // An alert on screen tells its message in the new words (its title
        // and button follow by themselves).
        if (m_controller) {
            if (const auto text = m_controller->exportError())
                d->exportAlert->rewordMessage(*text);
            if (const auto text = m_controller->weatherError())
                d->weatherAlert->rewordMessage(*text);
            if (m_controller->isNoPermissionShown())
                d->noPermAlert->rewordMessage(
                    ui::Theme::permissionDeniedMessage(L("通告单"), m_controller->permissionLevel().rawValue()));
        }
        refresh();
    }
}

bool CallSheetView::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the page that no control takes ends editing.
    if (watched == d->page && event->type() == QEvent::MouseButtonPress) {
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        if (m_controller)
            m_controller->dismissEditing();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace shootdays::callsheet

#include "moc_CallSheetView.cpp"
