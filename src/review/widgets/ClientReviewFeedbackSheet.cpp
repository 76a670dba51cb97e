/*
 * Keeps a column of feedback rows in step with a controller that holds the state. The constructor
 * builds the fixed frame once and ends in retranslate(), which sets the fixed texts and calls
 * refresh(); later the controller's changed signal runs refresh() again. refresh() matches rows to
 * items by id, has makeRow() build the ones that lack a row, then lets refreshRow() write the
 * current values into them. Input goes the other way: the reply field and the buttons call the
 * controller and do not touch the labels themselves.
 */
#include "review/widgets/ClientReviewFeedbackSheet.h"
#include "review/widgets/SheetBody.h"
#include "review/widgets/WrappedText.h"

#include "foundation/Localization.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextEditor.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;

namespace review {

namespace {

using Feedback = ClientReviewSync::Feedback;

// The bordered box of a reply field (radius 7, 1-pt border inside its edge).
class ReplyBox : public QWidget
{
public:
    explicit ReplyBox(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on its path, half of it on each side. The inset of 0.5 keeps the
        // whole line inside the widget: at a width of 100 the path runs from 0.5 to 99.5, and the
        // line covers 0 to 1 and 99 to 100.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Theme::border(), 1));
        p.setBrush(Theme::card());
        p.drawPath(Paint::roundedRect(r, 7));
    }
};

class Divider : public QWidget
{
public:
    // The height is fixed, so a layout can stretch the line in width but not in height.
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::divider()); }
};

// The name is how refreshRow() finds the label again, so a name changed in one place must change
// in the other.
QLabel *textLabel(const QString &text, const QFont &font, const ColorPair &color, QWidget *parent, const char *name)
{
    QLabel *label = plainTextLabel(text, font, color, parent);
    label->setWordWrap(true);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

// The controller takes over the three arguments and becomes a child of the sheet, which deletes
// it. The callbacks below hold it in a QPointer, because a coroutine or a binding may still run
// when it is gone.
ClientReviewFeedbackSheet::ClientReviewFeedbackSheet(ClientReviewSync::Detail detail,
                                                     std::shared_ptr<ClientReviewSync> reviews,
                                                     std::function<QDateTime()> clock, QWidget *parent)
    : QWidget(parent),
      m_controller(new ClientReviewFeedbackController(std::move(detail), std::move(reviews), std::move(clock), this))
{
    setObjectName(QStringLiteral("clientReviewFeedbackSheet"));
    setFixedSize(sheetWidth, sheetHeight);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title bar: "完成" leading, the title, "刷新" trailing.
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(14, 10, 14, 10);
    auto *done = new GhostButton(this);
    // The label is missing until retranslate() sets it at the end of the constructor.
    done->setObjectName(QStringLiteral("feedbackDone"));
    done->setPadding(QMargins(10, 5, 10, 5));
    connect(done, &QAbstractButton::clicked, this, [this] { SheetPresenter::dismissSheetOf(this); });
    m_done = done;
    bar->addWidget(done);
    bar->addStretch();
    m_title = plainTextLabel(QString(), Theme::font(15, QFont::DemiBold, -0.3), Palette::ink, this);
    m_title->setObjectName(QStringLiteral("feedbackTitle"));
    bar->addWidget(m_title);
    bar->addStretch();
    auto *refreshButton = new GhostButton(this);
    refreshButton->setObjectName(QStringLiteral("feedbackRefresh"));
    refreshButton->setPadding(QMargins(10, 5, 10, 5));
    QPointer<ClientReviewFeedbackController> c(m_controller);
    // The inner lambda captures nothing and gets the pointer as an argument. A coroutine copies
    // its parameters into its frame, while captures stay in the lambda object, here a temporary
    // that is gone once the first co_await suspends.
    connect(refreshButton, &QAbstractButton::clicked, this, [c] {
        [](QPointer<ClientReviewFeedbackController> c) -> QCoro::Task<> {
            if (c)
                co_await c->reload();
        }(c);
    });
    m_refresh = refreshButton;
    bar->addWidget(refreshButton);
    outer->addLayout(bar);
    outer->addWidget(new Divider(this));

    const SheetBody sheetBody = makeSheetBody(this);
    QScrollArea *scroll = sheetBody.scroll;
    QWidget *body = sheetBody.body;
    QVBoxLayout *column = sheetBody.column;
    m_error = textLabel(QString(), Theme::font(13), Palette::danger, body, "feedbackSheetError");
    column->addWidget(m_error);
    m_empty = textLabel(QString(), Theme::font(13), Palette::secondary, body,
                        "feedbackEmpty");
    column->addWidget(m_empty);
    m_listBox = new QWidget(body);
    m_list = new QVBoxLayout(m_listBox);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(20);
    column->addWidget(m_listBox);
    column->addStretch();
    outer->addWidget(scroll, 1);

    // refresh() and retranslate() use the labels, the list and its box without null checks, so
    // both lines must stay below the code that creates them.
    connect(m_controller, &ClientReviewFeedbackController::changed, this, &ClientReviewFeedbackSheet::refresh);
    retranslate();
}

// The fixed texts in the interface language; then everything computed.
void ClientReviewFeedbackSheet::retranslate()
{
    const QFont buttonFont = Theme::font(13.5, QFont::Medium);
    // The member is a plain QAbstractButton, which has no setLabel(), hence the cast.
    if (auto *done = qobject_cast<GhostButton *>(m_done))
        done->setLabel(L("完成"), buttonFont, Palette::ink);
    if (auto *refreshButton = qobject_cast<GhostButton *>(m_refresh))
        refreshButton->setLabel(L("刷新"), buttonFont, Palette::ink);
    m_empty->setText(L("还没有反馈，客户提交后点击刷新查看。 "));
    // Rows outlive a language change and makeRow() sets the placeholder just once, so it is
    // renewed here. Rows of approvals have no reply field and are passed over. During construction
    // m_rows is still empty.
    for (const QPointer<QWidget> &row : std::as_const(m_rows))
        if (row)
            if (auto *editor = row->findChild<ScrollingTextEditor *>(QStringLiteral("feedbackReply")))
                editor->editor()->setPlaceholder(L("处理说明（客户可见）"));
    refresh();
}

void ClientReviewFeedbackSheet::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange)
        retranslate();
}

QString ClientReviewFeedbackSheet::titleText() const
{
    return m_title->text();
}

QString ClientReviewFeedbackSheet::errorText() const
{
    // isHidden() reads the label's own flag, which refresh() sets through setVisible().
    // isVisible() would also be false while the sheet itself is not on screen, and an error would
    // then read as empty.
    return m_error->isHidden() ? QString() : m_error->text();
}

QString ClientReviewFeedbackSheet::emptyText() const
{
    return m_empty->isHidden() ? QString() : m_empty->text();
}

QList<QWidget *> ClientReviewFeedbackSheet::rows() const
{
    // Follows m_order because the hash has no order of its own. A row whose widget is gone reads
    // as null and is left out.
    QList<QWidget *> out;
    for (const QUuid &id : m_order)
        if (QWidget *w = m_rows.value(id))
            out.append(w);
    return out;
}

void ClientReviewFeedbackSheet::refresh()
{
    m_title->setText(m_controller->title());
    const auto &error = m_controller->error();
    m_error->setText(error.value_or(QString()));
    // Presence decides, not length: a missing error hides the label.
    m_error->setVisible(error.has_value());
    m_empty->setVisible(m_controller->isEmpty());

    // Rows by item id, in the backend's order; each followed by a divider.
    QList<QUuid> order;
    for (const Feedback &f : m_controller->detail().feedback)
        order.append(f.id);
    // The layout is taken apart only when the ids or their order changed. A reload that brings the
    // same ids leaves the rows where they are and goes straight to the update at the end.
    if (order != m_order) {
        // Rows are kept for their items; the dividers go.
        while (QLayoutItem *item = m_list->takeAt(0)) {
            // takeAt() gives up the layout item but not the widget, which stays a child of
            // m_listBox. Without the test on the name the rows would be deleted here before they
            // could be placed again.
            if (QWidget *w = item->widget(); w && w->objectName() != QLatin1String("feedbackRow"))
                w->deleteLater();
            delete item;
        }
        QHash<QUuid, QPointer<QWidget>> kept;
        for (const Feedback &f : m_controller->detail().feedback) {
            // Null for a new id and also for a row that was destroyed, so both cases get a fresh
            // row. Going from items A, B to A, C, row A moves over with its reply field, C is
            // built, and B is removed below.
            QWidget *row = m_rows.value(f.id);
            if (!row)
                row = makeRow(f);
            kept.insert(f.id, row);
            m_list->addWidget(row);
            m_list->addWidget(new Divider(m_listBox));
            row->show();
        }
        // Deleted later rather than at once, since the change may have begun in a button of that
        // very row.
        for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
            if (!kept.contains(it.key()) && it.value())
                it.value()->deleteLater();
        m_rows = kept;
        m_order = order;
    }
    // Runs also when the order is unchanged, because texts, errors and the sending state change
    // without it.
    for (const Feedback &f : m_controller->detail().feedback)
        if (QWidget *row = m_rows.value(f.id))
            refreshRow(row, f);
}

// Builds the parts of a row; refreshRow() fills in the rest. Whether the row has a state, a reply
// field and an action is settled here once, and a row kept for its id keeps that shape.
QWidget *ClientReviewFeedbackSheet::makeRow(const Feedback &item)
{
    auto *row = new QWidget(m_listBox);
    row->setObjectName(QStringLiteral("feedbackRow"));
    auto *v = new QVBoxLayout(row);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    // What people wrote wraps within the row, also inside a long word.
    auto *header = new WrappedText(Theme::font(13.5, QFont::DemiBold), Palette::ink, row);
    header->setObjectName(QStringLiteral("feedbackHeader"));
    v->addWidget(header);
    v->addWidget(textLabel(QString(), Theme::font(11.5), Palette::secondary, row, "feedbackTime"));
    auto *body = new WrappedText(Theme::font(13), Palette::ink, row);
    body->setObjectName(QStringLiteral("feedbackBody"));
    body->setText(item.body);
    body->setVisible(!item.body.isEmpty());
    v->addWidget(body);
    if (!item.isApproval()) {
        v->addWidget(textLabel(QString(), Theme::font(11.5), Palette::secondary, row, "feedbackState"));
        auto *box = new ReplyBox(row);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(8, 5, 8, 5);
        auto *editor = new ScrollingTextEditor(box);
        editor->setObjectName(QStringLiteral("feedbackReply"));
        TextEditor *e = editor->editor();
        e->setPlaceholder(L("处理说明（客户可见）"));
        e->setFontSpec(13);
        // The inner editor is at least 2 * 19 = 38 high and the field around it at most 6 * 19 + 4
        // = 118, so a long reply does not stretch the row without end.
        e->setMinHeight(2 * 19);
        QPointer<ClientReviewFeedbackController> c(m_controller);
        // The callbacks outlive this call, while item refers into the controller's detail, so they
        // keep a copy of the id.
        const QUuid id = item.id;
        // The reply is stored in the controller under the item's id, not in the widget. Once the
        // controller is gone, reading gives an empty text and writing does nothing.
        e->setTextBinding(Binding<QString>{[c, id] { return c ? c->reply(id) : QString(); },
                                           [c, id](const QString &t) {
                                               if (c)
                                                   c->setReply(id, t);
                                           }});
        editor->setMaximumHeight(6 * 19 + 4);
        boxLayout->addWidget(editor);
        v->addWidget(box);
        // The answer another member gave meanwhile, when this user's was refused.
        auto *theirs = new WrappedText(Theme::font(12.5), Palette::secondary, row);
        theirs->setObjectName(QStringLiteral("feedbackTheirReply"));
        theirs->hide();
        v->addWidget(theirs);
        auto *actionRow = new QHBoxLayout;
        auto *action = new SettingsButton(QString(), std::nullopt, [c, id] {
            [](QPointer<ClientReviewFeedbackController> c, QUuid id) -> QCoro::Task<> {
                if (c)
                    co_await c->submit(id);
            }(c, id);
        }, row);
        action->setObjectName(QStringLiteral("feedbackAction"));
        actionRow->addWidget(action);
        actionRow->addStretch();
        v->addLayout(actionRow);
    }
    QLabel *error = textLabel(QString(), Theme::font(12.5), Palette::danger, row, "feedbackError");
    error->hide();
    v->addWidget(error);
    return row;
}

// Looks each part up by type and name and skips the ones not found, so the same code serves an
// approval, which has just header, time, body and error.
void ClientReviewFeedbackSheet::refreshRow(QWidget *row, const Feedback &item)
{
    if (auto *header = row->findChild<WrappedText *>(QStringLiteral("feedbackHeader")))
        header->setText(m_controller->rowHeader(item));
    if (auto *time = row->findChild<QLabel *>(QStringLiteral("feedbackTime")))
        time->setText(m_controller->timeText(item));
    if (auto *body = row->findChild<WrappedText *>(QStringLiteral("feedbackBody"))) {
        body->setText(item.body);
        body->setVisible(!item.body.isEmpty());
    }
    if (auto *state = row->findChild<QLabel *>(QStringLiteral("feedbackState")))
        state->setText(m_controller->stateText(item));
    // No text is passed here: the reply comes through the binding set in makeRow().
    if (auto *editor = row->findChild<ScrollingTextEditor *>(QStringLiteral("feedbackReply")))
        editor->editor()->refresh();
    if (auto *theirs = row->findChild<WrappedText *>(QStringLiteral("feedbackTheirReply"))) {
        const auto text = m_controller->theirReply(item.id);
        theirs->setText(text.value_or(QString()));
        theirs->setVisible(text.has_value());
    }
    if (auto *action = row->findChild<SettingsButton *>(QStringLiteral("feedbackAction"))) {
        action->setText(m_controller->actionTitle(item));
        action->setBusy(m_controller->isSending(item.id));
        action->setEnabled(m_controller->canSubmit(item));
    }
    if (auto *error = row->findChild<QLabel *>(QStringLiteral("feedbackError"))) {
        const auto text = m_controller->rowError(item.id);
        error->setText(text.value_or(QString()));
        error->setVisible(text.has_value());
    }
}

void ClientReviewFeedbackSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

} // namespace review

#include "moc_ClientReviewFeedbackSheet.cpp"
