/*
 * Draws the sign-in methods group and the two sheets that change an e-mail address or a phone
 * number. Each sheet's controller holds stage, input and errors; on changed the sheet rebuilds its
 * content if the stage differs from the one built, then refreshes the widgets in place.
 * IdentitySheetFrame adds what the sheets share: header, footer, the lock during a request, keys
 * and focus. A rebuild has to begin with startRebuild() and call addFooter() once the buttons
 * exist. The group has no controller and works out its rows from the auth service at each session
 * change.
 */
#include "settings/widgets/IdentityViews.h"

#include "backend/AuthService.h"
#include "foundation/Localization.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/LayoutClearing.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/PlainButton.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

using foundation::L;
using ui::Theme;
namespace Palette = ui::Palette;

namespace settings {

// One line of text shortened in the middle when it does not fit, then the
// seal when the identity is verified.
class IdentityValueLine : public QWidget
{
public:
    IdentityValueLine(const QFont &font, const ui::ColorPair &color, QWidget *parent)
        : QWidget(parent), m_font(font), m_color(color)
    {
        // The ignored horizontal policy lets the layout make the line narrower than its text,
        // which paintEvent() then shortens; the height stays that of one line.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(m_font).height());
        // The colour is resolved while painting, so a new appearance needs nothing but a repaint.
        connect(Theme::instance(), &Theme::appearanceChanged, this, [this] { update(); });
    }
    void set(const QString &text, bool sealed)
    {
        m_text = text;
        m_sealed = sealed;
        // The seal is only painted, so assistive tools learn of it through the added word.
        setAccessibleName(sealed ? text + QLatin1Char(' ') + L("已验证") : text);
        updateGeometry();
        update();
    }
    const QString &text() const { return m_text; }
    bool isSealed() const { return m_sealed; }
    QSize sizeHint() const override
    {
        // Text width, then 5 + 12 for gap and seal, then 2 to spare: a text 100 wide asks for 119
        // with the seal and for 102 without it.
        const int w = QFontMetrics(m_font).horizontalAdvance(m_text) + (m_sealed ? sealGap + sealSize : 0) + 2;
        return {w, QFontMetrics(m_font).height()};
    }
    QSize minimumSizeHint() const override { return {40, QFontMetrics(m_font).height()}; }
    // Where the text and the seal are drawn now.
    QRect textRect() const
    {
        const int room = qMax(0, width() - (m_sealed ? sealGap + sealSize : 0));
        // A short text takes its own width and not the whole room, because sealRect() starts from
        // the end of this rectangle and the seal should stand next to the text.
        const int w = qMin(room, QFontMetrics(m_font).horizontalAdvance(m_text) + 1);
        return {0, 0, w, height()};
    }
    QRect sealRect() const
    {
        if (!m_sealed)
            return {};
        // QRect::right() is the last column inside the rectangle, hence the + 1: a text rectangle
        // 50 wide ends at 49 and the seal starts at 49 + 1 + 5 = 55.
        return {textRect().right() + 1 + sealGap, (height() - sealSize) / 2, sealSize, sealSize};
    }

    static constexpr int sealGap = 5;
    static constexpr int sealSize = 12;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(m_font);
        p.setPen(m_color.color());
        const QRect t = textRect();
        p.drawText(t, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(m_font).elidedText(m_text, Qt::ElideMiddle, t.width()));
        if (m_sealed)
            ui::paintSymbol(&p, QRectF(sealRect()), QStringLiteral("checkmark.seal.fill"), sealSize, m_color.color());
    }

private:
    QFont m_font;
    ui::ColorPair m_color;
    QString m_text;
    bool m_sealed = false;
};

namespace {

QLabel *identityText(const QString &text, qreal size, const ui::ColorPair &color, QWidget *parent)
{
    auto *l = ui::plainTextLabel(text, Theme::font(size), color, parent);
    l->setWordWrap(true);
    return l;
}

QLabel *identityErrorLine(QWidget *parent)
{
    auto *l = identityText(QString(), 13, Palette::danger, parent);
    l->setObjectName(QStringLiteral("identityError"));
    // Takes no room in the layout until showIdentityError() has a text for it.
    l->hide();
    return l;
}

void showIdentityError(QLabel *label, const std::optional<QString> &text)
{
    // The phone sheet's manage stage builds no error line but still comes through here, so null is
    // an ordinary case.
    if (!label)
        return;
    // Visibility alone tells whether there is an error: when it goes away, the label is hidden and
    // keeps its old text.
    label->setVisible(text.has_value());
    if (text && label->text() != *text)
        label->setText(*text);
}

// A rounded box: a fill, a corner radius and a 1-pt border inside the edge.
class IdentityBox : public QWidget
{
public:
    IdentityBox(ui::ThemeColor fill, ui::ThemeColor border, QWidget *parent)
        : QWidget(parent), m_fill(std::move(fill)), m_border(std::move(border))
    {
        // Both colours are stored unresolved and looked up at each paint, so the box follows a new
        // appearance by repainting.
        connect(Theme::instance(), &Theme::appearanceChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_border.resolve(), 1));
        p.setBrush(m_fill.resolve());
        // Moved in by half the pen's width, so that the 1-wide stroke lies wholly inside the
        // widget; on the bare edge its outer half would be cut off.
        p.drawPath(ui::Paint::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8));
    }

private:
    ui::ThemeColor m_fill;
    ui::ThemeColor m_border;
};

// The phone box: "+86", a 1 × 16 bar and the number field, in the look of
// the sheets' fields (the border follows the field's focus).
class IdentityPhoneBox : public QWidget
{
public:
    IdentityPhoneBox(ui::TextField *field, QWidget *parent) : QWidget(parent), m_field(field)
    {
        setObjectName(QStringLiteral("identityPhoneBox"));
        auto *h = new QHBoxLayout(this);
        h->setContentsMargins(ui::FieldStyle::padding);
        h->setSpacing(9);
        auto *prefix = ui::plainTextLabel(QStringLiteral("+86"), Theme::font(14, QFont::Medium), Palette::ink, this);
        prefix->setObjectName(QStringLiteral("identityPhonePrefix"));
        h->addWidget(prefix);
        auto *bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("identityPhoneBar"));
        bar->setFixedSize(1, 16);
        // The bar paints nothing itself. It reserves a 1 × 16 place in the layout, and the box's
        // paintEvent() fills that place with the border colour.
        bar->setAutoFillBackground(false);
        h->addWidget(bar, 0, Qt::AlignVCenter);
        m_bar = bar;
        // The box becomes the field's parent, whatever parent it was created with. The field loses
        // its own frame because the box draws one border around prefix and number together.
        field->setParent(this);
        field->setFrame(false);
        h->addWidget(field, 1);
        // A focus change does not by itself repaint the field's parent, so the box watches for it
        // to redraw its border.
        field->installEventFilter(this);
        connect(Theme::instance(), &Theme::appearanceChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::FieldStyle::paint(p, QRectF(rect()), m_field && m_field->hasFocus());
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(m_bar->geometry(), Theme::border());
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        // The event is only observed and then passed on; returning true here would keep the focus
        // event from the field.
        return QWidget::eventFilter(watched, event);
    }

private:
    QPointer<ui::TextField> m_field;
    QWidget *m_bar = nullptr;
};

// The symbol tile of the sent stage: 34 × 34, the surface fill, radius 8.
class IdentityMailTile : public QWidget
{
public:
    explicit IdentityMailTile(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("identityMailTile"));
        setFixedSize(34, 34);
        connect(Theme::instance(), &Theme::appearanceChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::surface());
        // Without a pen there is no stroke to keep inside, so the tile fills its whole rectangle,
        // unlike the bordered box above.
        p.drawPath(ui::Paint::roundedRect(QRectF(rect()), 8));
        ui::paintSymbol(&p, QRectF(rect()), QStringLiteral("envelope.badge"), 18, Theme::secondary());
    }
};

ui::TextField *identityField(const QString &placeholder, QWidget *parent)
{
    auto *f = new ui::TextField(parent);
    f->setPlaceholder(placeholder);
    f->setFontSpec(ui::FieldStyle::fontSize);
    return f;
}

} // namespace

// ---------------------------------------------------------------- the group

SignInMethodsGroup::SignInMethodsGroup(backend::AuthService *auth, std::function<void()> openEmail,
                                       std::function<void()> openPhone, QWidget *parent)
    : QWidget(parent), m_auth(auth)
{
    setObjectName(QStringLiteral("signInMethods"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *group = new ui::SettingsGroup(L("登录方式"), this);
    v->addWidget(group);

    // Builds one row and hands its value line, button and optional note back through the pointers
    // given. Value, button label and note start out empty, since refresh() fills them once both
    // rows exist.
    const auto makeRow = [group](const QString &title, bool last, IdentityValueLine **value, ui::SettingsButton **button,
                                 std::function<void()> action, QLabel **note) {
        *button = new ui::SettingsButton(QString(), std::nullopt, std::move(action), group);
        auto *detail = new QWidget(group);
        auto *dv = new QVBoxLayout(detail);
        dv->setContentsMargins(0, 0, 0, 0);
        dv->setSpacing(3);
        *value = new IdentityValueLine(Theme::font(13), Palette::muted, detail);
        dv->addWidget(*value);
        // The e-mail row passes null and gets no note label; only the phone row has one.
        if (note) {
            *note = identityText(QString(), 13, Palette::muted, detail);
            (*note)->setObjectName(QStringLiteral("identityPhoneNote"));
            dv->addWidget(*note);
        }
        auto *row = new ui::SettingsRow(title, *button, {}, last, group);
        row->setDetailWidget(detail);
        group->addRow(row);
        return row;
    };
    m_emailRow = makeRow(L("邮箱"), false, &m_emailValue, &m_emailButton, std::move(openEmail), nullptr);
    m_emailRow->setObjectName(QStringLiteral("identityEmailRow"));
    m_emailButton->setObjectName(QStringLiteral("identityEmailButton"));
    m_phoneRow = makeRow(L("手机号"), true, &m_phoneValue, &m_phoneButton, std::move(openPhone), &m_phoneNote);
    m_phoneRow->setObjectName(QStringLiteral("identityPhoneRow"));
    m_phoneButton->setObjectName(QStringLiteral("identityPhoneButton"));

    // Without a service there are no session changes to follow, and the rows stay as the call
    // below leaves them.
    if (auth)
        connect(auth, &backend::AuthService::sessionChanged, this, &SignInMethodsGroup::refresh);
    refresh();
}

void SignInMethodsGroup::refresh()
{
    // One snapshot serves both rows, so they cannot describe two different moments of the session.
    const SignInMethodsState state = SignInMethodsState::of(m_auth);
    const auto apply = [](const SignInMethodRow &r, QWidget *row, IdentityValueLine *value, ui::SettingsButton *button) {
        // Has to come before the row's accessible name is put together, because that name is read
        // back from the value line, including the word for the seal.
        value->set(r.value, r.verified);
        button->setText(r.buttonLabel);
        button->setEnabled(r.buttonEnabled);
        // The new label may be longer or shorter, so the layout is told to measure the button
        // again.
        button->updateGeometry();
        // The row speaks as one element: title, value, seal and the hint.
        row->setAccessibleName(r.title + QLatin1Char(' ') + value->accessibleName());
        row->setAccessibleDescription(r.hint);
        button->setAccessibleDescription(r.hint);
    };
    apply(emailMethodRow(state), m_emailRow, m_emailValue, m_emailButton);
    const SignInMethodRow phone = phoneMethodRow(state);
    apply(phone, m_phoneRow, m_phoneValue, m_phoneButton);
    m_phoneNote->setVisible(phone.note.has_value());
    m_phoneNote->setText(phone.note.value_or(QString()));
}

QString SignInMethodsGroup::emailValue() const { return m_emailValue->text(); }
QString SignInMethodsGroup::phoneValue() const { return m_phoneValue->text(); }
bool SignInMethodsGroup::emailSealShown() const { return m_emailValue->isSealed(); }
bool SignInMethodsGroup::phoneSealShown() const { return m_phoneValue->isSealed(); }
// isVisibleTo() asks whether the note would show if the group did, so the answer also holds while
// the group itself is not on screen.
QString SignInMethodsGroup::phoneNote() const { return m_phoneNote->isVisibleTo(this) ? m_phoneNote->text() : QString(); }

// ---------------------------------------------------------------- sheets

IdentitySheetFrame::IdentitySheetFrame(const QString &name, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);
    // With a fixed width, a change of stage can alter only the sheet's height.
    setFixedWidth(sheetWidth);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(Theme::instance(), &Theme::appearanceChanged, this, [this] { update(); });
}

void IdentitySheetFrame::closeSheet()
{
    // If the presenter reports that it dismissed nothing, the frame at least hides itself.
    if (!ui::SheetPresenter::dismissSheetOf(this))
        hide();
}

void IdentitySheetFrame::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // A widget gets a show event each time it is shown again. The flag makes firstShown(), and
    // through it the controller's shown(), run once in the sheet's life.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    firstShown();
}

void IdentitySheetFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

void IdentitySheetFrame::keyPressEvent(QKeyEvent *e)
{
    // While a request runs the sheet cannot be closed (its close control
    // and "取消" are disabled): Escape stays here instead of reaching the
    // sheet's layer, which would close it and lose the request's outcome.
    if (e->key() == Qt::Key_Escape && m_working) {
        e->accept();
        return;
    }
    // The primary button is the default action.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Accepted even if the default action then decides to do nothing, so the key does not
        // travel on to the parent widgets.
        e->accept();
        runDefaultAction();
        return;
    }
    QWidget::keyPressEvent(e);
}

void IdentitySheetFrame::startRebuild(const QString &title, const QString &subtitle, std::function<void()> onClose)
{
    // The old stage's content goes here, so the shared pointers into it are cleared right after,
    // and subclasses clear their own after this call. m_primary is not cleared: every stage builds
    // a primary button and assigns it before addFooter() uses it.
    ui::clearLayout(m_layout);
    m_field = nullptr;
    m_error = nullptr;
    m_secondary = nullptr;
    m_header = new ui::SheetHeader(title, subtitle, std::move(onClose), nullptr, this);
    m_layout->addWidget(m_header);
}

void IdentitySheetFrame::addFooter(QWidget *footer)
{
    // The cast is unchecked although the parameter is a plain QWidget, so callers have to pass a
    // ui::SheetFooter.
    auto *bar = static_cast<ui::SheetFooter *>(footer);
    // The sent stage of the e-mail sheet and the manage stage of the phone sheet have no secondary
    // button. Where there is one, it goes in first and stands before the primary button.
    if (m_secondary)
        bar->addWidget(m_secondary);
    bar->addWidget(m_primary);
    m_layout->addWidget(footer);
}

void IdentitySheetFrame::showWorking(bool working)
{
    // keyPressEvent() reads this flag to hold back Escape. Header and secondary button are locked
    // along with it; the primary button is left to each sheet's refresh(), which also knows
    // whether the input is complete.
    m_working = working;
    m_header->setEnabled(!working);
    if (m_secondary)
        m_secondary->setEnabled(!working);
}

void IdentitySheetFrame::focusField(bool on)
{
    // Once the content of a new stage exists (a turn later), or at once.
    if (!on) {
        // Only a field that has the focus gives it up, so focus elsewhere in the window is not
        // disturbed.
        if (m_field && m_field->hasFocus())
            m_field->clearFocus();
        return;
    }
    // The field is looked up when the timer fires and not now, because a rebuild in between
    // replaces it. The frame as context drops the call if the sheet is destroyed first, and a
    // stage without a field or a sheet not on screen is skipped.
    QTimer::singleShot(0, this, [this] {
        if (m_field && isVisible())
            m_field->setFocus(Qt::OtherFocusReason);
    });
}

// ---------------------------------------------------------------- e-mail

EmailIdentitySheet::EmailIdentitySheet(backend::AuthService *auth, std::optional<QString> currentEmail,
                                       std::function<void(std::function<QString()>)> onResult, QWidget *parent)
    : IdentitySheetFrame(QStringLiteral("emailIdentitySheet"), parent),
      m_controller(new EmailIdentityController(auth, std::move(currentEmail), std::move(onResult),
                                               [this] { closeSheet(); }, this))
{
    // Runs before the signal is connected, so m_builtSent is set by the time the handler compares
    // it.
    rebuild();
    connect(m_controller, &EmailIdentityController::changed, this, [this] {
        // Rebuilding on every change would replace the field while the user types in it, so it is
        // limited to the step between entering and sent.
        if (m_controller->isSent() != m_builtSent)
            rebuild();
        refresh();
    });
    connect(m_controller, &EmailIdentityController::fieldFocusRequested, this, &EmailIdentitySheet::focusField);
}

EmailIdentitySheet::~EmailIdentitySheet()
{
    // The controller was given this sheet as its parent, and Qt deletes children only after this
    // body has run, so it can still be called here.
    m_controller->hidden();
}

void EmailIdentitySheet::rebuild()
{
    EmailIdentityController *c = m_controller;
    // Closing asks the controller instead of the sheet; the controller was handed closeSheet() as
    // its way to close it.
    startRebuild(c->title(), c->subtitle(), [c] { c->close(); });
    m_currentBox = nullptr;
    m_sentText = nullptr;
    // Records which content exists. refresh() goes by this value, because field and error line are
    // built only while it is false.
    m_builtSent = c->isSent();

    auto *body = new QWidget(this);
    auto *bv = new QVBoxLayout(body);
    bv->setContentsMargins(20, 20, 20, 20);
    bv->setSpacing(14);
    if (!m_builtSent) {
        // Only in change mode does the present address stand above the field, in a painted box
        // that takes no input.
        if (c->isChangeMode()) {
            auto *block = new QVBoxLayout;
            block->setSpacing(6);
            block->addWidget(new ui::FieldLabel(L("当前邮箱"), body));
            auto *box = new IdentityBox(ui::ThemeColor(Palette::surface, 0.6), ui::ThemeColor(Theme::divider()), body);
            box->setObjectName(QStringLiteral("identityCurrentEmail"));
            auto *bh = new QHBoxLayout(box);
            bh->setContentsMargins(ui::FieldStyle::padding);
            auto *line = new IdentityValueLine(Theme::font(14), Palette::muted, box);
            line->set(c->currentEmail().value_or(QString()), false);
            bh->addWidget(line);
            block->addWidget(box);
            m_currentBox = box;
            bv->addLayout(block);
        }
        auto *block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(new ui::FieldLabel(L("新邮箱"), body));
        m_field = identityField(L("输入新邮箱"), body);
        m_field->setObjectName(QStringLiteral("identityNewEmail"));
        m_field->setTextBinding({[c] { return c->newEmail(); }, [c](const QString &t) { c->setNewEmail(t); }});
        // Return obeys the same canSend() that refresh() uses to enable the primary button, so the
        // key cannot send what the button would refuse.
        m_field->setOnReturn([c] {
            if (c->canSend())
                c->send();
        });
        // The styled frame is built around the field, so the frame goes into the layout and the
        // field is not added separately.
        auto *style = new ui::FieldStyle(m_field, body);
        style->setFollowsFocus(true);
        block->addWidget(style);
        bv->addLayout(block);
        m_error = identityErrorLine(body);
        bv->addWidget(m_error);
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(new IdentityMailTile(body), 0, Qt::AlignTop);
        m_sentText = identityText(c->sentMessage(), 14, Palette::secondary, body);
        m_sentText->setObjectName(QStringLiteral("identitySentMessage"));
        row->addWidget(m_sentText, 1, Qt::AlignTop);
        bv->addLayout(row);
    }
    m_layout->addWidget(body);

    auto *footer = new ui::SheetFooter(this);
    if (!m_builtSent) {
        m_secondary = new ui::DialogSecondaryButton(L("取消"), footer);
        connect(m_secondary, &QAbstractButton::clicked, this, [c] { c->close(); });
        m_primary = new ui::DialogPrimaryButton(L("发送确认邮件"), footer);
        connect(m_primary, &QAbstractButton::clicked, this, [c] { c->send(); });
    } else {
        m_primary = new ui::DialogPrimaryButton(L("完成"), footer);
        connect(m_primary, &QAbstractButton::clicked, this, [c] { c->finish(); });
    }
    addFooter(footer);
    // The field that may have held the focus is gone in this stage. Focus on the one remaining
    // footer button keeps key presses arriving inside the sheet.
    if (m_builtSent)
        m_primary->setFocus(Qt::OtherFocusReason);
    refresh();
}

void EmailIdentitySheet::refresh()
{
    const bool working = m_controller->isWorking();
    showWorking(working);
    // The sent stage needs no more than the lock above: its primary button is never busy, and
    // there is no field or error to bring up to date.
    if (!m_builtSent) {
        m_primary->setBusy(working);
        m_primary->setEnabled(m_controller->canSend());
        showIdentityError(m_error, m_controller->errorText());
        // Writes only a text that differs from what is shown, since setting an equal text again
        // could move the cursor during typing.
        if (m_field->text() != m_controller->newEmail())
            m_field->setText(m_controller->newEmail());
    }
}

void EmailIdentitySheet::firstShown()
{
    m_controller->shown();
}

void EmailIdentitySheet::runDefaultAction()
{
    if (m_controller->isSent())
        m_controller->finish();
    else if (m_controller->canSend())
        m_controller->send();
}


// ---------------------------------------------------------------- phone

PhoneIdentitySheet::PhoneIdentitySheet(backend::AuthService *auth, std::optional<QString> currentPhone,
                                       std::function<void(std::function<QString()>)> onResult, QWidget *parent)
    : IdentitySheetFrame(QStringLiteral("phoneIdentitySheet"), parent),
      m_controller(new PhoneIdentityController(auth, std::move(currentPhone), std::move(onResult),
                                               [this] { closeSheet(); }, this))
{
    rebuild();
    connect(m_controller, &PhoneIdentityController::changed, this, [this] {
        // Typing or a countdown tick leaves the stage alone and only refreshes. A move such as
        // Enter to Otp has to rebuild first, because refresh() goes by the controller's stage and
        // uses that stage's widgets.
        if (m_controller->stage() != m_builtStage)
            rebuild();
        refresh();
    });
    connect(m_controller, &PhoneIdentityController::fieldFocusRequested, this, &PhoneIdentitySheet::focusField);
}

PhoneIdentitySheet::~PhoneIdentitySheet()
{
    m_controller->hidden();
}

void PhoneIdentitySheet::rebuild()
{
    PhoneIdentityController *c = m_controller;
    startRebuild(c->title(), c->subtitle(), [c] { c->close(); });
    // These widgets exist in some stages only. Clearing them lets refresh() tell by null that the
    // notice and the resend button are absent.
    m_phoneBox = nullptr;
    m_notice = nullptr;
    m_resend = nullptr;
    m_change = nullptr;
    m_unlink = nullptr;
    const Stage stage = c->stage();
    m_builtStage = stage;

    auto *body = new QWidget(this);
    auto *bv = new QVBoxLayout(body);
    const int vertical = stage == Stage::Manage ? 6 : 20;
    bv->setContentsMargins(20, vertical, 20, vertical);
    bv->setSpacing(12);
    // A new stage needs a case here, in the footer switch below, in refresh() and in
    // runDefaultAction(). Without a footer case, addFooter() would be left with the previous
    // stage's primary button.
    switch (stage) {
    case Stage::Manage: {
        m_change = new ui::SettingsButton(L("更换"), std::nullopt, [c] { c->startChange(); }, body);
        m_change->setObjectName(QStringLiteral("identityChangePhone"));
        bv->addWidget(new ui::SettingsRow(L("更换手机号"), m_change, {L("验证码将发送到新的中国大陆手机号")}, false, body));
        m_unlink = new ui::SettingsButton(L("解除"), std::nullopt, [c] { c->startUnlink(); }, body);
        m_unlink->setObjectName(QStringLiteral("identityUnlinkPhone"));
        m_unlink->setDestructive(true);
        bv->addWidget(new ui::SettingsRow(L("解除绑定"), m_unlink,
                                          {L("解除后将不能再用该手机号登录，但仍可使用邮箱登录。")}, true, body));
        break;
    }
    case Stage::Enter: {
        auto *block = new QVBoxLayout;
        // Comes to 6, the same distance between label and field as in the e-mail sheet.
        block->setSpacing(12 - 6);
        block->addWidget(new ui::FieldLabel(L("手机号"), body));
        m_field = identityField(L("请输入 11 位手机号"), body);
        m_field->setObjectName(QStringLiteral("identityPhoneField"));
        m_field->setInputMethodHints(Qt::ImhDigitsOnly);
        m_field->setTextBinding({[c] { return c->phone(); }, [c](const QString &t) { c->setPhone(t); }});
        // Only digits are kept, as many as the number has: the field shows them.
        m_field->setShowsKeptText(true);
        // Checks the condition that also enables the primary button, so Return with an incomplete
        // number sends nothing.
        m_field->setOnReturn([c] {
            if (c->canSendCode())
                c->sendCode();
        });
        m_phoneBox = new IdentityPhoneBox(m_field, body);
        block->addWidget(m_phoneBox);
        bv->addLayout(block);
        m_error = identityErrorLine(body);
        bv->addWidget(m_error);
        break;
    }
    case Stage::Otp: {
        auto *block = new QVBoxLayout;
        block->setSpacing(12 - 6);
        block->addWidget(new ui::FieldLabel(L("短信验证码"), body));
        m_field = identityField(L("请输入 6 位验证码"), body);
        m_field->setObjectName(QStringLiteral("identityCodeField"));
        m_field->setInputMethodHints(Qt::ImhDigitsOnly);
        m_field->setTextBinding({[c] { return c->code(); }, [c](const QString &t) { c->setCode(t); }});
        // Only digits are kept, as many as the number has: the field shows them.
        m_field->setShowsKeptText(true);
        m_field->setOnReturn([c] {
            if (c->canVerify())
                c->verifyCode();
        });
        auto *style = new ui::FieldStyle(m_field, body);
        style->setFollowsFocus(true);
        block->addWidget(style);
        bv->addLayout(block);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        m_error = identityErrorLine(body);
        m_notice = identityText(QString(), 13, Palette::muted, body);
        m_notice->setObjectName(QStringLiteral("identityResendNotice"));
        m_notice->hide();
        row->addWidget(m_error, 1);
        row->addWidget(m_notice, 1);
        // With error and notice both hidden, this takes up the free room in front of the resend
        // button.
        row->addStretch(0);
        // The label is given as a function and not as a text, because it changes while the
        // countdown runs; refresh() has the button measured and painted anew.
        m_resend = new ui::PlainButton([c] { return c->resendLabel(); }, Theme::font(13), Palette::ink, body);
        m_resend->setObjectName(QStringLiteral("identityResend"));
        connect(m_resend, &QAbstractButton::clicked, this, [c] { c->resendCode(); });
        row->addWidget(m_resend, 0, Qt::AlignTop);
        bv->addLayout(row);
        break;
    }
    case Stage::Unlink: {
        auto *text = identityText(L("解除后将不能再用该手机号登录，但仍可使用邮箱登录。"), 14, Palette::secondary, body);
        text->setObjectName(QStringLiteral("identityUnlinkText"));
        bv->addWidget(text);
        m_error = identityErrorLine(body);
        bv->addWidget(m_error);
        break;
    }
    }
    m_layout->addWidget(body);

    auto *footer = new ui::SheetFooter(this);
    switch (stage) {
    case Stage::Manage:
        m_primary = new ui::DialogPrimaryButton(L("完成"), footer);
        connect(m_primary, &QAbstractButton::clicked, this, [c] { c->close(); });
        break;
    case Stage::Enter:
        // The secondary buttons of Enter and Unlink call cancel(), while the one of Otp calls
        // close() like the header's close control. The controller decides where each of them
        // leads.
        m_secondary = new ui::DialogSecondaryButton(L("取消"), footer);
        connect(m_secondary, &QAbstractButton::clicked, this, [c] { c->cancel(); });
        m_primary = new ui::DialogPrimaryButton(L("发送验证码"), footer);
        connect(m_primary, &QAbstractButton::clicked, this, [c] { c->sendCode(); });
        break;
    case Stage::Otp:
        m_secondary = new ui::DialogSecondaryButton(L("暂不绑定"), footer);
        connect(m_secondary, &QAbstractButton::clicked, this, [c] { c->close(); });
        m_primary = new ui::DialogPrimaryButton(L("验证并绑定"), footer);
        connect(m_primary, &QAbstractButton::clicked, this, [c] { c->verifyCode(); });
        break;
    case Stage::Unlink:
        m_secondary = new ui::DialogSecondaryButton(L("取消"), footer);
        connect(m_secondary, &QAbstractButton::clicked, this, [c] { c->cancel(); });
        m_primary = new ui::DialogPrimaryButton(L("确认解除"), footer);
        m_primary->setDestructive(true);
        connect(m_primary, &QAbstractButton::clicked, this, [c] { c->unlinkPhone(); });
        break;
    }
    addFooter(footer);
    refresh();
}

void PhoneIdentitySheet::refresh()
{
    const bool working = m_controller->isWorking();
    // The cases below use their stage's buttons without a null test, so this may run only when the
    // content built matches the controller's stage.
    const Stage stage = m_controller->stage();
    showWorking(working);
    switch (stage) {
    case Stage::Manage:
        m_change->setEnabled(!working);
        m_unlink->setEnabled(!working);
        break;
    case Stage::Enter:
        m_primary->setBusy(working);
        m_primary->setEnabled(m_controller->canSendCode());
        break;
    case Stage::Otp:
        m_primary->setBusy(working);
        m_primary->setEnabled(m_controller->canVerify());
        break;
    case Stage::Unlink:
        m_primary->setBusy(working);
        // Unlinking needs no input, so only a running request turns the button off.
        m_primary->setEnabled(!working);
        break;
    }
    // The manage stage has no place for an error, so one the controller may still hold is not
    // passed on.
    const std::optional<QString> error = stage == Stage::Manage ? std::nullopt : m_controller->errorText();
    showIdentityError(m_error, error);
    if (m_notice) {
        const auto &notice = m_controller->resendNotice();
        // Error and notice share one row and the error wins: with both set, only the error shows,
        // and the notice appears once the error is gone.
        m_notice->setVisible(!error && notice);
        m_notice->setText(notice.value_or(QString()));
    }
    if (m_resend) {
        // At 1 second left the button is still muted and off; at 0 it takes the ink colour and can
        // be clicked, unless a request is running.
        const bool counting = m_controller->secondsLeft() > 0;
        m_resend->setLabelColor(counting ? Palette::muted : Palette::ink);
        m_resend->setEnabled(!counting && !working);
        m_resend->updateGeometry();
        m_resend->update();
    }
    if (m_field) {
        // One pointer stands for two fields. Only Enter and Otp build a field, so whatever is not
        // Enter here is the code.
        const QString &value = stage == Stage::Enter ? m_controller->phone() : m_controller->code();
        if (m_field->text() != value)
            m_field->setText(value);
    }
}

void PhoneIdentitySheet::runDefaultAction()
{
    // Manage, Enter and Otp call the same controller method as their primary button, so a button
    // given another action needs the same change here.
    switch (m_controller->stage()) {
    case Stage::Manage: m_controller->close(); break;
    case Stage::Enter: m_controller->sendCode(); break;
    case Stage::Otp: m_controller->verifyCode(); break;
    case Stage::Unlink: break; // the confirmation has no key
    }
}

void PhoneIdentitySheet::firstShown()
{
    // Reached once, through the frame's showEvent(); the destructor's hidden() is its counterpart.
    m_controller->shown();
}

} // namespace settings

#include "moc_IdentityViews.cpp"
