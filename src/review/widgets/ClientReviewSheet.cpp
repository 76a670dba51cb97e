/*
 * Lets a project's managers publish review versions, share or switch off their links, read the
 * feedback and delete versions. The constructor builds the fixed parts, connects the controller's
 * changed signal to refresh() and starts the first load. refresh() then copies the controller's
 * state into the fixed parts and calls rebuildCards(), which replaces the cards when a signature
 * of their contents differs. Button handlers carry their own copy of the version, since a card may
 * be gone before its operation ends. Without the permission build() stops after a notice and most
 * members are not created.
 */
#include "review/widgets/ClientReviewSheet.h"

#include "foundation/Localization.h"
#include "review/widgets/ClientReviewFeedbackSheet.h"
#include "review/widgets/SheetBody.h"
#include "review/widgets/WrappedText.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/LinkOpening.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/Spinner.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/ContextMenu.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Paint.h"
#include "ui/theme/PlainButton.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"
#include "ui/theme/FloatingMenuHandle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using foundation::Lf;

namespace review {

namespace {

using Version = ClientReviewSync::Version;

// Text sizes of the sheet.
constexpr qreal calloutSize = 12.5;
constexpr qreal captionSize = 11.5;
constexpr qreal headlineSize = 13.5;

QLabel *wrappingLabel(const QString &text, qreal size, const ColorPair &color, QWidget *parent,
                      QFont::Weight weight = QFont::Normal)
{
    QLabel *label = plainTextLabel(text, Theme::font(size, weight), color, parent);
    label->setWordWrap(true);
    return label;
}

// A card of one version: a rounded surface (radius 20) in the neutral fill.
class VersionCard : public QWidget
{
public:
    explicit VersionCard(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("reviewVersionCard")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // No pen is used, so the path can follow the full rectangle; an outline would need half
        // its width as inset.
        p.fillPath(Paint::roundedRect(QRectF(rect()), 20), Palette::fill.color(0.55));
    }
};

} // namespace

// Members are initialised in the order the class declares them, so m_controller has to stand
// before m_options there: it reads options.services, which the move into m_options may leave
// empty.
ClientReviewSheet::ClientReviewSheet(model::Project *project, Options options, QWidget *parent)
    : QWidget(parent), m_controller(new ClientReviewSheetController(project, options.services, this)),
      m_options(std::move(options))
{
    setObjectName(QStringLiteral("clientReviewSheet"));
    setFixedSize(sheetWidth, sheetHeight);
    build();
    connect(m_controller, &ClientReviewSheetController::changed, this, &ClientReviewSheet::refresh);
    // Puts the fixed parts into their starting state, such as the hidden error label. The signal
    // is connected and this call made before load() starts, so changes during loading already
    // reach a sheet that is set up.
    refresh();
    if (mayManage()) {
        [](QPointer<ClientReviewSheetController> c) -> QCoro::Task<> {
            if (c)
                co_await c->load();
        }(m_controller);
    }
}

ClientReviewSheet::~ClientReviewSheet() = default;

bool ClientReviewSheet::mayManage() const
{
    // Depends on the order of the enum: projectAdmin and the levels above it pass.
    return m_options.permission >= model::PermissionLevel::projectAdmin;
}

void ClientReviewSheet::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Every fixed text below follows the interface language while shown.
    auto *done = new GhostButton(this);
    done->setObjectName(QStringLiteral("reviewDone"));
    followLanguage(done, [done] { done->setLabel(L("完成"), Theme::font(13.5, QFont::Medium), Palette::ink); });
    done->setPadding(QMargins(10, 5, 10, 5));
    connect(done, &QAbstractButton::clicked, this, &ClientReviewSheet::close);
    m_done = done;
    auto *header = new SheetHeader(L("客户审阅"), QString(), [this] { close(); }, done, this);
    // This leaves the done button in the header, which refresh() disables while an operation runs.
    header->closeButton()->hide();
    followLanguage(header->titleLabel(), [title = header->titleLabel()] { title->setText(L("客户审阅")); });
    outer->addWidget(header);

    const SheetBody sheetBody = makeSheetBody(this);
    QScrollArea *scroll = sheetBody.scroll;
    QWidget *body = sheetBody.body;
    QVBoxLayout *column = sheetBody.column;
    outer->addWidget(scroll, 1);

    // A label whose text is looked up again when the language changes.
    auto fixedLabel = [](const char *key, qreal size, const ColorPair &color, QWidget *parent) {
        QLabel *label = wrappingLabel(QString(), size, color, parent);
        followLanguage(label, [label, key] { label->setText(L(key)); });
        return label;
    };

    // After this return the title field, the buttons, the cards and the alerts do not exist. Code
    // that uses them has to check mayManage() or the pointer first, as refresh() and cards() do.
    if (!mayManage()) {
        column->addWidget(fixedLabel("只有项目所有者和管理员可以发布审阅版本、查看客户反馈。", calloutSize,
                                     Palette::secondary, body));
        column->addStretch();
        return;
    }

    column->addWidget(fixedLabel("独立版本链接，有效期 30 天，可随时关闭。拿到链接的人可查看与反馈，但不能编辑项目。",
                                 calloutSize, Palette::secondary, body));

    m_titleField = new TextField(body);
    m_titleField->setObjectName(QStringLiteral("reviewTitle"));
    followLanguage(m_titleField, [f = m_titleField] { f->setPlaceholder(L("版本说明（选填，例如：调整开场）")); });
    m_titleField->setFontSpec(13);
    QPointer<ClientReviewSheetController> c(m_controller);
    // The typed title is stored in the controller, which publish() is called on; the field reads
    // it back through the same binding. When the controller is gone, reading gives an empty text.
    m_titleField->setTextBinding(Binding<QString>{[c] { return c ? c->title() : QString(); },
                                                  [c](const QString &t) {
                                                      if (c)
                                                          c->setTitle(t);
                                                  }});
    auto *titleBox = new FieldStyle(m_titleField, body);
    titleBox->setFollowsFocus(true);
    column->addWidget(titleBox);

    auto *publishRow = new QHBoxLayout;
    // A click merely opens the question; publishing starts from the alert's own button.
    // m_confirmPublish is created further down by makeConfirmations(), which works because the
    // handler reads the member at the time of the click.
    m_publish = new SettingsButton(m_controller->publishLabel(), QStringLiteral("paperplane"),
                                   [this] { m_confirmPublish->setPresented(true); }, body);
    m_publish->setObjectName(QStringLiteral("reviewPublish"));
    m_publish->setProminent(true);
    publishRow->addWidget(m_publish);
    publishRow->addStretch();
    column->addLayout(publishRow);

    m_error = wrappingLabel(QString(), calloutSize, Palette::danger, body);
    m_error->setObjectName(QStringLiteral("reviewError"));
    // Lets the user select the error text with the mouse to copy it.
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_error);
    m_message = wrappingLabel(QString(), calloutSize, Palette::secondary, body);
    m_message->setObjectName(QStringLiteral("reviewMessage"));
    column->addWidget(m_message);

    auto *listHeader = new QHBoxLayout;
    QLabel *listTitle = plainTextLabel(QString(), Theme::font(headlineSize, QFont::DemiBold), Palette::ink, body);
    followLanguage(listTitle, [listTitle] { listTitle->setText(L("审阅版本")); });
    listHeader->addWidget(listTitle);
    listHeader->addStretch();
    // The pointer is passed to the inner coroutine as a parameter, which is copied into the
    // coroutine's frame. A capture would be lost with the temporary lambda at the first
    // suspension. The same pattern is used for the other operations of this sheet.
    m_refresh = new SettingsButton(L("刷新"), QStringLiteral("arrow.clockwise"), [c] {
        [](QPointer<ClientReviewSheetController> c) -> QCoro::Task<> {
            if (c)
                co_await c->load();
        }(c);
    }, body);
    m_refresh->setObjectName(QStringLiteral("reviewRefresh"));
    followLanguage(m_refresh, [b = m_refresh] {
        b->setText(L("刷新"));
        // The new word may have another width, so the layout is told to ask for the size again.
        b->updateGeometry();
    });
    listHeader->addWidget(m_refresh);
    column->addLayout(listHeader);

    auto *spinnerRow = new QHBoxLayout;
    auto *spinner = new Spinner(18, body);
    spinner->setColor(Theme::muted());
    m_spinner = spinner;
    spinnerRow->addStretch();
    spinnerRow->addWidget(spinner);
    spinnerRow->addStretch();
    column->addLayout(spinnerRow);
    m_empty = fixedLabel("还没有审阅版本。发布后在这里查看客户反馈。", 13, Palette::secondary, body);
    m_empty->setObjectName(QStringLiteral("reviewEmpty"));
    column->addWidget(m_empty);

    m_cardsBox = new QWidget(body);
    m_cards = new QVBoxLayout(m_cardsBox);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(20);
    column->addWidget(m_cardsBox);

    column->addWidget(fixedLabel("客户姓名由对方自行填写，不代表实名认证或电子签名。", captionSize,
                                 Palette::secondary, body));
    column->addStretch();

    makeConfirmations();
    m_links = new ui::LinkOpener(this);

    // The item's value is ignored: it says that a sheet is wanted, and the content comes from the
    // controller's detail. The feedback sheet takes the detail by value and so works on its own
    // copy. With no controller or no detail there is nothing to show, and the result is null.
    m_feedback = new SheetItem(this, [c](const QVariant &) -> QWidget * {
        if (!c || !c->detail())
            return nullptr;
        return new ClientReviewFeedbackSheet(*c->detail(), c->reviews(), c->services().clock);
    });
    // An empty item means that the feedback sheet was dismissed, and the controller is told so. If
    // its detail stayed set, the next refresh() would find a detail without an item and open the
    // sheet again.
    connect(m_feedback, &SheetItem::itemChanged, this, [this] {
        if (!m_feedback->item() && m_controller->detail())
            m_controller->closeFeedback();
    });
    m_shareMenu = new ContextMenuController(this);
}

void ClientReviewSheet::makeConfirmations()
{
    if (!mayManage())
        return;
    // Both are worded each time they are read: a language chosen while one
    // shows rewords it (title, message and buttons).
    m_confirmPublish = showAlert(
        this, [] { return L("发布此版本？"); }, []() -> std::optional<QVariant> { return QVariant(true); },
        [](const QVariant &) -> std::optional<QString> {
            return L("将公开当前已同步的画面内容、台词、备注与全部参考图快照。不包含实拍记录。后续修改项目不会改变此版本。");
        },
        [this](const QVariant &) -> QList<AlertAction> {
            return {{L("取消"), AlertAction::Role::cancel, {}},
                    {L("发布"), AlertAction::Role::normal, [this] { confirmPublish(); }}};
        });
    m_confirmDelete = showAlert(
        this, [] { return L("删除审阅版本？"); },
        [this]() -> std::optional<QVariant> {
            // The callbacks of this alert read m_deleting each time they run, and each handles the
            // case that it has been reset meanwhile.
            if (!m_deleting)
                return std::nullopt;
            return QVariant(m_deleting->id);
        },
        [this](const QVariant &) -> std::optional<QString> {
            return m_deleting ? std::optional<QString>(ClientReviewSheetController::deleteMessage(*m_deleting))
                              : std::nullopt;
        },
        [this](const QVariant &) {
            QList<AlertAction> actions{{L("取消"), AlertAction::Role::cancel, {}}};
            if (m_deleting) {
                // The action needs its own copy, because m_deleting is reset before the coroutine
                // starts and again when the alert closes.
                const Version version = *m_deleting;
                actions.append({ClientReviewSheetController::deleteAction(version), AlertAction::Role::destructive,
                                [this, version] {
                                    m_deleting.reset();
                                    [](QPointer<ClientReviewSheetController> c, Version v) -> QCoro::Task<> {
                                        if (c)
                                            co_await c->deleteVersion(v);
                                    }(m_controller, version);
                                }});
            }
            return actions;
        });
    // Also covers cancelling: whichever way the alert closes, the chosen version is forgotten and
    // cannot carry over to a later question.
    connect(m_confirmDelete, &Sheet::presentedChanged, this, [this](bool presented) {
        if (!presented)
            m_deleting.reset();
    });
}

void ClientReviewSheet::close()
{
    // Refuses to close during an operation, whoever calls it. Otherwise a given onClose takes the
    // place of the usual dismissal; the two do not both run.
    if (m_controller->isBusy())
        return;
    if (m_options.onClose)
        m_options.onClose();
    else
        SheetPresenter::dismissSheetOf(this);
}

void ClientReviewSheet::confirmPublish()
{
    [](QPointer<ClientReviewSheetController> c) -> QCoro::Task<> {
        // No id asks for a new version. The continue button on an unfinished card passes that
        // version's id instead.
        if (c)
            co_await c->publish(std::nullopt);
    }(m_controller);
}

void ClientReviewSheet::requestDelete(const Version &version)
{
    // Must come before the alert is presented, since the alert takes its subject, message and
    // delete button from m_deleting.
    m_deleting = version;
    m_confirmDelete->setPresented(true);
}

void ClientReviewSheet::openShareMenu(const Version &version, QWidget *anchor)
{
    // Link and address are taken as copies now, so the menu's actions do not depend on the card,
    // which may be rebuilt while the menu is open.
    const QString link = version.reviewLink();
    const QUrl url = version.reviewURL();
    // A copyLink function given in the options replaces the system clipboard. Without one, the
    // clipboard is used if the application has one.
    auto copy = [copy = m_options.copyLink, link] {
        if (copy)
            copy(link);
        else if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(link);
    };
    // The copy is checked against the backend: the card showed the link as
    // the list last read it.
    auto copyAndCheck = [copy, c = QPointer<ClientReviewSheetController>(m_controller), version] {
        // Copying comes first, so the user does not wait for the backend. The check then runs with
        // its own copy of the version, as the menu action may be gone when it resumes.
        copy();
        [](QPointer<ClientReviewSheetController> c, Version v) -> QCoro::Task<> {
            if (c)
                co_await c->checkCopiedLink(v);
        }(c, version);
    };
    QPointer<ui::LinkOpener> links(m_links);
    const QList<MenuEntry> entries{
        MenuEntry::makeAction(L("复制链接"), copyAndCheck),
        MenuEntry::makeAction(L("在浏览器中打开"), [links, url, copy = m_options.copyLink] {
            // The opener is a child of the sheet, hence the guarded pointer: the action does
            // nothing once the sheet is destroyed.
            if (links)
                links->open(url, copy);
        })};
    const QRectF frame = ui::globalFrame(anchor);
    m_shareMenu->show(entries, frame, false);
}

ui::MessageAlert *ClientReviewSheet::linkNotOpenedAlert() const
{
    return m_links->alert();
}

QString ClientReviewSheet::errorText() const
{
    // m_error is null when the sheet was built without the permission. isHidden() is used rather
    // than isVisible() so that the answer does not depend on the sheet being on screen.
    return m_error && !m_error->isHidden() ? m_error->text() : QString();
}

QString ClientReviewSheet::messageText() const
{
    return m_message && !m_message->isHidden() ? m_message->text() : QString();
}

QList<QWidget *> ClientReviewSheet::cards() const
{
    QList<QWidget *> out;
    if (!m_cards)
        return out;
    // The layout holds the cards in the order of the controller's versions, so index 0 is the
    // first version.
    for (int i = 0; i < m_cards->count(); ++i)
        if (QWidget *w = m_cards->itemAt(i)->widget())
            out.append(w);
    return out;
}

QAbstractButton *ClientReviewSheet::cardButton(QWidget *card, const QString &name)
{
    // Takes the object names set in makeCard(). The result is null for a null card and for a
    // button the card does not have, such as "shareLink" on an unfinished version.
    return card ? card->findChild<QAbstractButton *>(name) : nullptr;
}

void ClientReviewSheet::refresh()
{
    // Without the permission the widgets below were not created.
    if (!mayManage())
        return;
    const bool busy = m_controller->isBusy();
    m_done->setEnabled(!busy);
    m_titleField->setEnabled(!busy);
    m_titleField->refresh();
    m_publish->setText(m_controller->publishLabel());
    m_publish->setBusy(m_controller->isPublishing());
    // Publishing has its own condition in the controller, while the done button, the title field
    // and the refresh button follow the busy state alone.
    m_publish->setEnabled(m_controller->canPublish());
    m_refresh->setEnabled(!busy);
    const auto &error = m_controller->error();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    const auto &message = m_controller->message();
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
    m_spinner->setVisible(m_controller->isLoading());
    // An empty list counts as empty only when no load is running; until then the spinner stands in
    // its place.
    m_empty->setVisible(!m_controller->isLoading() && m_controller->versions().isEmpty());
    rebuildCards();

    // The feedback sheet follows the controller's detail.
    if (m_controller->detail() && !m_feedback->item())
        m_feedback->setItem(QVariant(m_controller->detail()->id));
}

void ClientReviewSheet::rebuildCards()
{
    // Cards show texts computed now (expiry, dates): a version list that is
    // unchanged but drawn at another busy state is rebuilt as well.
    QString signature = m_controller->isBusy() ? QStringLiteral("busy") : QStringLiteral("idle");
    // Most card texts are looked up once, when the card is made, so another language has to give
    // another signature.
    signature += foundation::localization::resolvedCode();
    // A finished, enabled version 3 with 2 open items and 1 approval adds its id, then 3, the
    // title, 1, 1, the expiry, 2, 1 and 0; once it expires the last 0 becomes 1 and the cards are
    // rebuilt. A new value shown on the cards must be added here, or its change will not appear.
    // All values go into one arg() call, which replaces the markers in a single pass; with chained
    // calls a "%2" typed in a title would be taken for a marker.
    for (const Version &v : m_controller->versions())
        signature += QStringLiteral("|%1/%2/%3/%4/%5/%6/%7/%8/%9")
                         .arg(v.id.toString(), QString::number(v.version), v.title, QString::number(v.ready),
                              QString::number(v.enabled), v.expiresAt, QString::number(v.unresolved),
                              QString::number(v.approvals), QString::number(m_controller->isExpired(v)));
    // Other changes, for example to an error text, end here and leave the cards untouched.
    if (signature == m_cardsSignature)
        return;
    m_cardsSignature = signature;
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        // The change may come from a click on one of these cards, whose handler is still running,
        // so they are deleted when control is back in the event loop.
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    for (const Version &v : m_controller->versions())
        m_cards->addWidget(makeCard(v));
}

// A card is a snapshot: its texts and enabled states are set here and not updated afterwards. Each
// handler captures version by value, because the parameter refers into the controller's list,
// which may be replaced before a click.
QWidget *ClientReviewSheet::makeCard(const Version &version)
{
    const bool busy = m_controller->isBusy();
    auto *card = new VersionCard(m_cardsBox);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);
    // The title as it was typed wraps within the card, also inside a word
    // longer than the card (a file-like name).
    auto *headline = new WrappedText(Theme::font(headlineSize, QFont::DemiBold), Palette::ink, card);
    headline->setText(m_controller->headline(version));
    headline->setObjectName(QStringLiteral("versionHeadline"));
    v->addWidget(headline);

    QPointer<ClientReviewSheetController> c(m_controller);
    // An unfinished version has no counts, status, sharing, feedback or link switch, just a way to
    // continue it. Deleting is offered in both cases.
    if (version.ready) {
        auto *counts = wrappingLabel(m_controller->countsText(version), calloutSize, Palette::secondary, card);
        counts->setObjectName(QStringLiteral("versionCounts"));
        v->addWidget(counts);
        auto *status = wrappingLabel(m_controller->statusText(version), captionSize, Palette::secondary, card);
        status->setObjectName(QStringLiteral("versionStatus"));
        v->addWidget(status);

        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        auto *share = new SettingsButton(L("分享链接"), QStringLiteral("square.and.arrow.up"), {}, card);
        share->setObjectName(QStringLiteral("shareLink"));
        share->setEnabled(m_controller->canShare(version));
        // Connected separately instead of through the constructor's action, because the menu needs
        // the button itself as its anchor and the button does not exist until it is constructed.
        connect(share, &QAbstractButton::clicked, this, [this, version, share] { openShareMenu(version, share); });
        buttons->addWidget(share);
        // This handler does not open a window. Once the controller has a detail, refresh() sets
        // the item that presents the feedback sheet.
        auto *feedback = new SettingsButton(L("查看反馈"), std::nullopt, [c, version] {
            [](QPointer<ClientReviewSheetController> c, Version v) -> QCoro::Task<> {
                if (c)
                    co_await c->openFeedback(v);
            }(c, version);
        }, card);
        feedback->setObjectName(QStringLiteral("openFeedback"));
        feedback->setEnabled(!busy);
        buttons->addWidget(feedback);
        buttons->addStretch();
        v->addLayout(buttons);

        // A fixed text is enough here: a new language or a switched link changes the signature,
        // and the whole card is made again.
        const QString toggleText = m_controller->toggleLabel(version);
        auto *toggle = new PlainButton([toggleText] { return toggleText; }, Theme::font(calloutSize, QFont::Medium),
                                       ThemeColor(Palette::ink), card);
        toggle->setObjectName(QStringLiteral("toggleLink"));
        toggle->setEnabled(m_controller->canToggle(version));
        connect(toggle, &QAbstractButton::clicked, this, [c, version] {
            [](QPointer<ClientReviewSheetController> c, Version v) -> QCoro::Task<> {
                if (c)
                    co_await c->toggleEnabled(v);
            }(c, version);
        });
        auto *toggleRow = new QHBoxLayout;
        toggleRow->addWidget(toggle);
        toggleRow->addStretch();
        v->addLayout(toggleRow);
    } else {
        v->addWidget(wrappingLabel(L("尚未完成，未公开。重试会继续本版本，不会重复发布。"), calloutSize,
                                   Palette::secondary, card));
        // Passing the id makes publish() continue this version instead of starting a new one.
        auto *resume = new SettingsButton(L("继续发布"), std::nullopt, [c, version] {
            [](QPointer<ClientReviewSheetController> c, QUuid id) -> QCoro::Task<> {
                if (c)
                    co_await c->publish(id);
            }(c, version.id);
        }, card);
        resume->setObjectName(QStringLiteral("continuePublish"));
        resume->setEnabled(!busy);
        auto *resumeRow = new QHBoxLayout;
        resumeRow->addWidget(resume);
        resumeRow->addStretch();
        v->addLayout(resumeRow);
    }

    auto *remove = new PlainButton([] { return L("删除审阅版本"); }, Theme::font(calloutSize, QFont::Medium),
                                   ThemeColor(Palette::danger), card);
    remove->setObjectName(QStringLiteral("deleteVersion"));
    remove->setEnabled(!busy);
    // Opens the question; nothing is deleted until the alert's own button is pressed.
    connect(remove, &QAbstractButton::clicked, this, [this, version] { requestDelete(version); });
    auto *removeRow = new QHBoxLayout;
    removeRow->addWidget(remove);
    removeRow->addStretch();
    v->addLayout(removeRow);
    return card;
}

void ClientReviewSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

void ClientReviewSheet::keyPressEvent(QKeyEvent *e)
{
    // While an operation runs the sheet cannot be dismissed.
    if (e->key() == Qt::Key_Escape && m_controller->isBusy()) {
        // An accepted key event is not passed on to the parent widget, so Escape cannot reach a
        // handler further up. close() makes the same check for the done button.
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ClientReviewSheet::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::LanguageChange) {
        // A signature starts with "busy" or "idle" and so is never empty. Clearing the stored one
        // makes the refresh below rebuild the cards even if nothing else changed.
        m_cardsSignature.clear();
        refresh();
    }
    QWidget::changeEvent(e);
}

QWidget *makeClientReviewSheet(model::Project *project)
{
    // Leaves everything but the project at the constructor's defaults.
    return new ClientReviewSheet(project);
}

} // namespace review

#include "moc_ClientReviewSheet.cpp"
