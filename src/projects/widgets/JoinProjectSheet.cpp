// The sheet that joins a project or a team by a pasted invite link or token.

#include "projects/widgets/ProjectSheets.h"

#include "foundation/Localization.h"
#include "projects/widgets/ProjectSheetKit.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextEditor.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;

namespace projects {

namespace {

// One slot for the whole process, empty until setClipboardReader() fills it. Returned by reference
// so that the setter can assign through it.
std::function<std::optional<QString>()> &clipboardReader()
{
    static std::function<std::optional<QString>()> reader;
    return reader;
}

std::optional<QString> readClipboard()
{
    // An installed reader replaces the system clipboard entirely: its nullopt is passed on and
    // does not fall through to the code below.
    if (clipboardReader())
        return clipboardReader()();
    // The cast gives null without an application object or with a plain QCoreApplication, which
    // has no clipboard; the result is then nullopt.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QString t = app->clipboard()->text();
        // Tests for null, not for empty: an empty but non-null text is still returned.
        if (!t.isNull())
            return t;
    }
    return std::nullopt;
}

} // namespace

// The link field: a plain text that grows from one to six lines; Return joins.
class LinkEditor : public QWidget
{
public:
    LinkEditor(JoinProjectController *controller, QWidget *parent) : QWidget(parent)
    {
        m_editor = new TextEditor(this);
        m_editor->setObjectName(QStringLiteral("joinLink"));
        m_editor->setFontSpec(FieldStyle::fontSize);
        followLanguage(m_editor, [e = m_editor] { e->setPlaceholder(L("在此粘贴分享链接")); });
        // The text lives in the controller. Typing reaches it through this binding, and
        // JoinProjectSheet::refresh() brings changes made elsewhere back into the editor.
        m_editor->setTextBinding(Binding<QString>{[controller] { return controller->linkText(); },
                                                  [controller](const QString &s) { controller->setLinkText(s); }});
        m_editor->setOnEnter([controller] { controller->join(); });
        m_editor->setFrameShape(QFrame::NoFrame);
        m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        const qreal line = QFontMetricsF(Theme::font(FieldStyle::fontSize)).lineSpacing();
        m_editor->setMinHeight(line + 4);
        // The editor follows its content up to six lines plus 4 points: with a line spacing of 20
        // it stops at 124, however long the link. updateGeometry() is needed because sizeHint() is
        // derived from the editor's height, and the layout would otherwise keep the old one.
        m_editor->setOnContentHeight([this, line](qreal h) {
            m_editor->setFixedHeight(int(qMin(h, line * 6 + 4)));
            updateGeometry();
        });
        // A one-line height to start with, so that sizeHint() has a sensible value before the
        // content reports its own.
        m_editor->setFixedHeight(int(line + 4));
        m_editor->refresh();
    }
    TextEditor *editor() const { return m_editor; }
    QSize sizeHint() const override
    {
        // 400 is the sheet's width of 440 less the body's margins of 20 on either side.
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
        // No layout manages the editor, so it is placed by hand inside the padding. Only the width
        // follows the field; the height stays as the content set it.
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
        // The text is drawn without word wrap, so the height of one line is enough.
        setFixedHeight(int(QFontMetricsF(Theme::font(13)).height()) + 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Read from the controller at each paint and not kept here, so a new outcome shows only
        // after a repaint, which the sheet's refresh() asks for.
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

// The reader is looked up at each paste, so a new one also applies to sheets already open. An
// empty function brings the system clipboard back.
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
    // Created before the widgets because the link editor, the buttons and the feedback line are
    // all handed this pointer. The sheet is its parent and deletes it.
    m_controller = new JoinProjectController(std::move(ctx), initialLink, std::move(callbacks), this);
    JoinProjectController *c = m_controller;
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *header = new SheetHeader(L("加入项目 / 团队"), QString(), [c] { c->close(); }, nullptr, this);
    followLanguage(header, [header] { header->titleLabel()->setText(L("加入项目 / 团队")); });
    v->addWidget(header);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(10);
    auto *intro = textLabel(QString(), Theme::font(13), Palette::muted, this);
    followLanguage(intro, [intro] { intro->setText(L("粘贴他人分享的邀请链接，自动识别并加入对方的项目或团队。")); });
    intro->setWordWrap(true);
    body->addWidget(intro);
    m_link = new LinkEditor(c, this);
    body->addWidget(m_link);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The clipboard is read at the click, not when the sheet opens. A missing text goes to the
    // controller as nullopt, so it decides what to do then.
    auto *paste = new SettingsButton(L("粘贴"), QStringLiteral("doc.on.clipboard"), [c] { c->paste(readClipboard()); },
                                     this);
    paste->setObjectName(QStringLiteral("pasteLink"));
    followLanguage(paste, [paste] {
        paste->setText(L("粘贴"));
        // The word's width differs between languages, so the layout has to ask for the button's
        // size again.
        paste->updateGeometry();
    });
    m_paste = paste;
    auto *clear = new SettingsButton(L("清空"), QStringLiteral("xmark"), [c] { c->clear(); }, this);
    clear->setObjectName(QStringLiteral("clearLink"));
    followLanguage(clear, [clear] {
        clear->setText(L("清空"));
        clear->updateGeometry();
    });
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
    followLanguage(cancel, [cancel] { cancel->setLabel(L("取消"), Theme::font(14), Palette::secondary); });
    connect(cancel, &QAbstractButton::clicked, c, &JoinProjectController::close);
    footer->addWidget(cancel);
    m_join = new DialogPrimaryButton(L("加入"), footer);
    m_join->setObjectName(QStringLiteral("joinButton"));
    connect(m_join, &QAbstractButton::clicked, c, &JoinProjectController::join);
    footer->addWidget(m_join);
    v->addWidget(footer);
    // refresh() uses the link editor, both buttons and the feedback line without null checks, so
    // it is hooked up only after they all exist.
    connect(c, &JoinProjectController::changed, this, &JoinProjectSheet::refresh);
    followLanguage(this, [this] { refresh(); });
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
    // Empty when there is no outcome yet; otherwise the same text that the feedback line paints.
    return m_controller->feedback().value_or(QString());
}

void JoinProjectSheet::refresh()
{
    JoinProjectController *c = m_controller;
    // Written only on a difference. After typing, both sides already agree, and setting the text
    // again would throw the cursor back to the start.
    if (m_link->editor()->toPlainText() != c->linkText())
        m_link->editor()->setPlainText(c->linkText());
    m_clear->setEnabled(c->canClear());
    // The label depends on the working state as well as on the language, so it is set here on both
    // occasions instead of by a language hook of its own.
    m_join->setText(c->isWorking() ? L("加入中…") : L("加入"));
    m_join->setBusy(c->isWorking());
    m_join->setEnabled(c->canJoin());
    m_feedback->setVisible(c->feedback().has_value());
    // A second outcome may replace the first while the line stays visible; setVisible() then
    // changes nothing, and only this call brings the new text up.
    m_feedback->update();
}

QSize JoinProjectSheet::sizeHint() const
{
    // The layout leaves hidden widgets out, so the hint grows when the feedback line appears and
    // with each line the link field gains.
    return QSize(440, layout()->sizeHint().height());
}

void JoinProjectSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

} // namespace projects
