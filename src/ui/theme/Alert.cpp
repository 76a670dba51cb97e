/*
 * Builds alerts: a card with a title, an optional message and buttons, shown in a Sheet over a
 * view. alertSheet() ties the parts together: when the sheet comes up it asks a content function
 * for words and actions and makes an AlertCard from them, and when the language changes it asks
 * again and rewords that card in place. The showAlert() overloads and MessageAlert differ in where
 * the content comes from. While visible, the card filters the application's key presses, so that
 * Return and Escape end in run() as a click does.
 */
#include "ui/theme/Alert.h"

#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QtMath>

#include <memory>

namespace ui {

namespace {
constexpr int kCardWidth = 400;

// One alert button: 32 high, at least 72 wide, 16 pt around the title.
class AlertButton : public QAbstractButton
{
public:
    AlertButton(const AlertAction &action, bool isDefault, QWidget *parent)
        : QAbstractButton(parent), m_role(action.role), m_default(isDefault)
    {
        setText(action.title);
        // Buttons stay out of the focus chain because AlertCard::eventFilter() handles Return and
        // Escape for the whole window.
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(32);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(Theme::font(14, QFont::Medium));
        // A title 30 wide gives 62 and is raised to 72; one 50 wide gives 82.
        return QSize(std::max(72, qCeil(fm.horizontalAdvance(text()) + 32)), 32);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QColor fill = Theme::card(), ink = Theme::ink(), stroke = Theme::border();
        qreal strokeWidth = 1;
        // The default button is filled and has no border, in the danger colour if it is
        // destructive. A destructive button that is not the default shows that colour in its text
        // alone.
        if (m_default && m_role == AlertAction::Role::destructive) {
            fill = Theme::danger();
            ink = Qt::white;
            strokeWidth = 0;
        } else if (m_default) {
            fill = Theme::accent();
            ink = Theme::onAccent();
            strokeWidth = 0;
        } else if (m_role == AlertAction::Role::destructive) {
            ink = Theme::danger();
        }
        Paint::card(&p, QRectF(rect()), 8, fill, stroke, strokeWidth);
        p.setFont(Theme::font(14, QFont::Medium));
        p.setPen(ink);
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    AlertAction::Role m_role;
    bool m_default;
};

// Message text with 3 pt of extra line spacing, wrapped to the width.
class MessageText : public QWidget
{
public:
    MessageText(const QString &text, QWidget *parent) : QWidget(parent)
    {
        m_doc.setDocumentMargin(0);
        m_doc.setDefaultFont(Theme::font(14));
        setText(text);
        QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
        sp.setHeightForWidth(true);
        setSizePolicy(sp);
    }
    QString text() const { return m_doc.toPlainText(); }
    void setText(const QString &text)
    {
        m_doc.setPlainText(text);
        // New text starts without the line spacing, so it is merged in again after each change.
        QTextCursor c(&m_doc);
        c.select(QTextCursor::Document);
        QTextBlockFormat f;
        f.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
        c.mergeBlockFormat(f);
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Measures in a copy, so that a layout asking about some width does not disturb the
        // document being painted. The copy is made through HTML because plain text would lose the
        // line spacing.
        QTextDocument d;
        d.setDocumentMargin(0);
        d.setDefaultFont(m_doc.defaultFont());
        d.setHtml(m_doc.toHtml());
        d.setTextWidth(w);
        // The extra spacing after the last line is not part of the text.
        return qCeil(d.size().height() - 3);
    }
    // The 48 is the card's left and right margin of 24 each, set in AlertCard's constructor, which
    // leaves 352 for the text.
    QSize sizeHint() const override { return QSize(kCardWidth - 48, heightForWidth(kCardWidth - 48)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Width and colour are applied at each paint, so the text follows a resize and a change of
        // the theme's colours.
        m_doc.setTextWidth(width());
        QTextCursor c(&m_doc);
        c.select(QTextCursor::Document);
        QTextCharFormat cf;
        cf.setForeground(Theme::secondary());
        c.mergeCharFormat(cf);
        m_doc.drawContents(&p);
    }

private:
    mutable QTextDocument m_doc;
};
} // namespace

AlertCard::AlertCard(const QString &title, const std::optional<QString> &message,
                           const QList<AlertAction> &actions, std::function<void()> dismiss,
                           QWidget *parent)
    : QWidget(parent), m_actions(actions), m_dismiss(std::move(dismiss))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(0);

    m_title = new QLabel(title, this);
    m_title->setWordWrap(true);
    styleLabel(m_title, Theme::font(15, QFont::DemiBold, -0.2), Palette::ink);
    column->addWidget(m_title);

    // An empty message counts as none: no text widget is made, and setMessage() has no effect on
    // such a card.
    m_hasMessage = message && !message->isEmpty();
    if (m_hasMessage) {
        column->addSpacing(8);
        m_messageText = new MessageText(*message, this);
        column->addWidget(m_messageText);
    }
    column->addSpacing(20);

    // These hold positions in `actions`, because the buttons are laid out in another order. For
    // delete followed by cancel, the row shows cancel first and m_buttonActions becomes 1, 0.
    QList<int> cancels, others;
    for (int i = 0; i < actions.size(); ++i)
        (actions[i].role == AlertAction::Role::cancel ? cancels : others) << i;

    auto addButton = [this](int index, bool isDefault) {
        auto *b = new AlertButton(m_actions[index], isDefault, this);
        connect(b, &QAbstractButton::clicked, this, [this, index] { run(index); });
        m_buttons << b;
        m_buttonActions << index;
        if (isDefault)
            m_default = b;
        return b;
    };

    // Two or more actions besides cancel are stacked with cancel last and no default, in line with
    // eventFilter(), which runs nothing on Return in that case. Otherwise the buttons form a row
    // pushed to the right, and the one other action comes last as the default.
    if (others.size() >= 2) {
        m_column = true;
        auto *buttons = new QVBoxLayout;
        buttons->setSpacing(8);
        for (int i : others + cancels)
            buttons->addWidget(addButton(i, false));
        column->addLayout(buttons);
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        for (int i : cancels)
            row->addWidget(addButton(i, false));
        for (int i : others)
            row->addWidget(addButton(i, true));
        if (m_buttons.isEmpty())
            row->addSpacing(0);
        column->addLayout(row);
    }
    setFixedWidth(kCardWidth);
}

AlertCard::~AlertCard()
{
    removeMonitor();
}

QString AlertCard::title() const
{
    return m_title->text();
}

void AlertCard::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString AlertCard::message() const
{
    // The cast holds because the constructor stores nothing but a MessageText here.
    return m_messageText ? static_cast<const MessageText *>(m_messageText)->text() : QString();
}

void AlertCard::setMessage(const QString &message)
{
    if (m_messageText)
        static_cast<MessageText *>(m_messageText)->setText(message);
}

// Layout and default button were chosen from the number and roles of the actions, so a list that
// differs in either is refused before anything changes. The buttons find their new titles through
// m_buttonActions; since m_actions is replaced whole, later clicks also run the new actions.
bool AlertCard::rewordActions(const QList<AlertAction> &actions)
{
    if (actions.size() != m_actions.size())
        return false;
    for (qsizetype i = 0; i < actions.size(); ++i)
        if (actions.at(i).role != m_actions.at(i).role)
            return false;
    m_actions = actions;
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        m_buttons.at(i)->setText(m_actions.at(m_buttonActions.at(i)).title);
        m_buttons.at(i)->updateGeometry();
    }
    return true;
}

// Title and message wrap, so the height has to be worked out for the card's fixed width.
QSize AlertCard::sizeHint() const
{
    return QSize(kCardWidth, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kCardWidth)
                                                          : layout()->sizeHint().height());
}

void AlertCard::run(int actionIndex)
{
    // Dismiss first (this card goes away), then the action.
    const std::function<void()> dismiss = m_dismiss;
    // Both functions are copied into locals because dismissing may delete the card; after
    // dismiss() no member may be used. A negative index means dismissing without an action.
    const std::function<void()> action =
        actionIndex >= 0 ? m_actions[actionIndex].action : std::function<void()>();
    // Removed before dismissing, so that a key pressed while the card goes away cannot run an
    // action a second time.
    removeMonitor();
    if (dismiss)
        dismiss();
    if (action)
        action();
}

// The key filter is tied to visibility: a hidden card leaves the keys alone, and a card shown
// again after run() gets its filter back.
void AlertCard::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    installMonitor();
}

void AlertCard::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    removeMonitor();
}

// The flag keeps installing and removing paired, since run(), hiding and the destructor may each
// ask for the removal.
void AlertCard::installMonitor()
{
    if (m_monitor)
        return;
    qApp->installEventFilter(this);
    m_monitor = true;
}

void AlertCard::removeMonitor()
{
    if (!m_monitor)
        return;
    qApp->removeEventFilter(this);
    m_monitor = false;
}

bool AlertCard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    // Only keys that reach a widget of this card's own window; keys of another
    // window (a floating panel that has the focus, say) pass. A key delivered
    // here is this window's key, whether or not the application has caught up
    // with the window being active: the window system can hand the focus to a
    // window (on mapping it, or when a panel closes) before or without Qt
    // marking it active, and Return must not depend on that.
    QWidget *w = static_cast<QWidget *>(watched)->window();
    if (w != window())
        return false;
    auto *ke = static_cast<QKeyEvent *>(event);
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
        int others = 0, last = -1;
        for (int i = 0; i < m_actions.size(); ++i)
            if (m_actions[i].role != AlertAction::Role::cancel) {
                ++others;
                last = i;
            }
        // With several actions there is no default to run. The key is still consumed, so it does
        // not reach the focused widget.
        if (others >= 2)
            return true;
        // With one action besides cancel, `last` is its index. With none it is still -1, and
        // Return dismisses the card without running a cancel action. The card may be deleted by
        // this call, so only the return follows.
        run(last);
        return true;
    }
    if (ke->key() == Qt::Key_Escape) {
        int first = -1;
        for (int i = 0; i < m_actions.size(); ++i)
            if (m_actions[i].role == AlertAction::Role::cancel) {
                first = i;
                break;
            }
        // Without a cancel action `first` stays -1, and Escape still dismisses the card.
        run(first);
        return true;
    }
    return false;
}

// --- shortcuts ----------------------------------------------------------------

namespace {

// What an alert's card shows when its sheet comes up.
struct AlertContent
{
    QString title;
    std::optional<QString> message;
    QList<AlertAction> actions;
};

// A sheet whose card is built from what `content` gives as it comes up;
// while it gives nothing, nothing shows (no card and no backdrop).
// `built` learns of each card made.
Sheet *alertSheet(QWidget *view, std::function<std::optional<AlertContent>()> content,
                  std::function<void(AlertCard *)> built = {})
{
    auto *sheet = new Sheet(view, nullptr, false, false);
    // The card's dismiss function holds the sheet through this pointer, so it does nothing once
    // the sheet is gone.
    QPointer<Sheet> s(sheet);
    // The card on screen, worded anew when the interface language changes.
    auto shownCard = std::make_shared<QPointer<AlertCard>>();
    // The content is asked for here, not when the alert is created, so the card shows what holds
    // at the time it comes up. The shared pointer lets the language handler below find this card,
    // and reads null after the card is deleted.
    sheet->setContentBuilder([content, built = std::move(built), s, shownCard]() -> QWidget * {
        std::optional<AlertContent> shown = content();
        if (!shown)
            return nullptr;
        auto *card = new AlertCard(shown->title, shown->message, shown->actions, [s] {
            if (s)
                s->setPresented(false);
        });
        *shownCard = card;
        if (built)
            built(card);
        return card;
    });
    // Heard at the presenting view, for as long as the alert's sheet exists
    // (an owner may make its alerts anew many times over one view).
    onLanguageChange(sheet, view, [content, s, shownCard] {
        AlertCard *card = *shownCard;
        // With no card on screen there is nothing to reword: the builder asks for fresh words the
        // next time.
        if (!card || !s || !s->isPresented())
            return;
        const std::optional<AlertContent> shown = content();
        if (!shown)
            return;
        card->setTitle(shown->title);
        // The message is only exchanged for another one. A card built without a message has no
        // widget to put it in, and an emptied one keeps its old words.
        if (card->hasMessage() && shown->message && !shown->message->isEmpty())
            card->setMessage(*shown->message);
        // If the number or roles of the actions have changed since the card was built, this is
        // refused and the old buttons stay.
        card->rewordActions(shown->actions);
    });
    return sheet;
}

} // namespace

Sheet *showAlert(QWidget *view, const QString &title, const std::optional<QString> &message,
                   const QList<AlertAction> &actions)
{
    // The closure holds copies, so this alert gives the same words each time, also after a change
    // of language.
    return alertSheet(view, [=]() -> std::optional<AlertContent> { return AlertContent{title, message, actions}; });
}

Sheet *showAlert(QWidget *view, const QString &title,
                   std::function<std::optional<QVariant>()> presenting,
                   std::function<std::optional<QString>(const QVariant &)> message,
                   std::function<QList<AlertAction>(const QVariant &)> actions)
{
    // Spelling out the std::function type selects the overload that takes a title function; the
    // title itself stays fixed.
    return showAlert(view, std::function<QString()>([title] { return title; }), std::move(presenting),
                     std::move(message), std::move(actions));
}

Sheet *showAlert(QWidget *view, std::function<QString()> title,
                   std::function<std::optional<QVariant>()> presenting,
                   std::function<std::optional<QString>(const QVariant &)> message,
                   std::function<QList<AlertAction>(const QVariant &)> actions)
{
    return alertSheet(view, [=]() -> std::optional<AlertContent> {
        // The value decides whether the alert shows at all and is then handed to `message` and
        // `actions`. An empty `presenting` counts as no value; the other functions may be empty
        // too and then give an empty title, no message or no buttons.
        const std::optional<QVariant> value = presenting ? presenting() : std::nullopt;
        if (!value)
            return std::nullopt;
        return AlertContent{title ? title() : QString(), message ? message(*value) : std::nullopt,
                            actions ? actions(*value) : QList<AlertAction>()};
    });
}

MessageAlert::MessageAlert(QWidget *view, const QString &title, const QString &buttonTitle)
    : QObject(view), m_title(title), m_buttonTitle(buttonTitle)
{
    // The closures reach the alert through this pointer, as the sheet may still call them after
    // the alert is gone.
    QPointer<MessageAlert> self(this);
    // The title and button as they are when the alert comes up (setTitle(),
    // setButtonTitle()).
    m_sheet = alertSheet(
        view,
        [self]() -> std::optional<AlertContent> {
            if (!self || !self->m_message)
                return std::nullopt;
            // As the only action, and not a cancel one, this becomes the default button, so Return
            // runs it. The action is empty because closing the sheet already clears the message.
            // Escape finds no cancel action and just dismisses, with the same result.
            return AlertContent{self->m_title, *self->m_message, {{self->m_buttonTitle, AlertAction::Role::normal, [] {}}}};
        },
        [self](AlertCard *card) {
            if (self)
                self->m_card = card;
        });
    // The derived binding: false clears the message; true does nothing.
    connect(m_sheet, &Sheet::presentedChanged, this, [self](bool presented) {
        // When setMessage() takes the message away, it is already empty by the time the sheet
        // reports closing, so messageChanged() is not emitted twice for one change.
        if (self && !presented && self->m_message) {
            self->m_message.reset();
            emit self->messageChanged();
        }
    });
}

MessageAlert *showMessageAlert(QWidget *view, std::function<QString()> title, std::function<QString()> buttonTitle)
{
    // Both functions are called right away, so neither may be empty here.
    auto *alert = new MessageAlert(view, title(), buttonTitle());
    // The callback belongs to the view, which can outlive the alert, hence the guarded pointer.
    followLanguage(view, [a = QPointer<MessageAlert>(alert), title = std::move(title),
                          buttonTitle = std::move(buttonTitle)] {
        if (!a)
            return;
        a->setTitle(title());
        a->setButtonTitle(buttonTitle());
    });
    return alert;
}

// On a language change the card can be reworded both from here and by the handler in alertSheet().
// In either order it ends with the new title, because that handler reads m_title.
void MessageAlert::setTitle(const QString &title)
{
    m_title = title;
    if (m_card)
        m_card->setTitle(title);
}

void MessageAlert::setButtonTitle(const QString &title)
{
    m_buttonTitle = title;
    // This alert has a single action, so the first button is the one to rename.
    if (m_card && !m_card->buttons().isEmpty()) {
        m_card->buttons().first()->setText(title);
        m_card->buttons().first()->updateGeometry();
    }
}

void MessageAlert::rewordMessage(const QString &message)
{
    // Without a message nothing happens, so rewording never brings the alert up; an alert on
    // screen keeps its card and only changes its words.
    if (!m_message || *m_message == message)
        return;
    m_message = message;
    if (m_card)
        m_card->setMessage(message);
    emit messageChanged();
}

void MessageAlert::setMessage(const std::optional<QString> &message)
{
    if (m_message == message)
        return;
    // Stored before the sheet is presented, because the content function reads m_message and gives
    // no card while it is empty.
    m_message = message;
    emit messageChanged();
    // The member is read again rather than the argument, so a slot of messageChanged() that sets
    // or clears the message has the last word.
    m_sheet->setPresented(m_message.has_value());
}

} // namespace ui

#include "moc_Alert.cpp"
