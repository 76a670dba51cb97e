/*
 * Builds the form and the thank-you face once, in the constructor, and keeps both in one column;
 * which of them shows follows the controller's isDone(). The view holds no form state of its own:
 * category, title and details are written to the controller through bindings, and its changed
 * signal runs refresh(), which copies texts, visibility and enabled states back into the widgets.
 * Fixed texts are reworded by the followLanguage() callbacks, while texts that the controller
 * words are read again in refresh(), which changeEvent() also calls on a change of language.
 */
#include "review/widgets/FeedbackComposerView.h"

#include "foundation/Localization.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextEditor.h"
#include "ui/controls/TextField.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;

namespace review {

namespace {

// A card-coloured rounded box with a 1-pt border around a field.
class FieldBox : public QWidget
{
public:
    FieldBox(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Theme::border(), 1));
        p.setBrush(Theme::card());
        // A 1-wide pen is centred on its path, so the outline is moved in by half a point to keep
        // the whole stroke inside the widget. For the 320 x 28 title box the path runs from 0.5 to
        // 319.5 and from 0.5 to 27.5, and the stroke covers 0 to 320 and 0 to 28; without the
        // inset its outer half would be clipped.
        p.drawPath(Paint::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius));
    }

private:
    qreal m_radius;
};

// Paints the check mark itself, so that the colour is asked from the theme at each paint instead
// of being fixed when the widget is made.
class DoneSymbol : public QWidget
{
public:
    explicit DoneSymbol(QWidget *parent) : QWidget(parent) { setFixedSize(30, 30); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintSymbol(&p, QRectF(rect()), QStringLiteral("checkmark.circle"), 26, Theme::secondary());
    }
};

// A word-wrapping label for plain text. Several callers pass an empty string and fill it later,
// from a followLanguage() callback or from refresh().
QLabel *wrapped(const QString &text, qreal size, const ColorPair &color, QWidget *parent,
                QFont::Weight weight = QFont::Normal)
{
    QLabel *label = plainTextLabel(text, Theme::font(size, weight), color, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

FeedbackComposerView::FeedbackComposerView(FeedbackComposerController::Services services, QWidget *parent)
    : QWidget(parent), m_controller(new FeedbackComposerController(std::move(services), this))
{
    setObjectName(QStringLiteral("feedbackComposer"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The callbacks below hold the controller through this guarded pointer. Controller and fields
    // are all destroyed along with the view, and a field may outlive the controller for a moment;
    // its binding then reads an empty string and drops writes.
    QPointer<FeedbackComposerController> c(m_controller);

    // ---- the form
    m_form = new QWidget(this);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    auto *intro = wrapped(QString(), 12.5, Palette::secondary, m_form);
    followLanguage(intro, [intro] { intro->setText(L("遇到问题，或有让创作更顺手的想法，都可以告诉我们。")); });
    form->addWidget(intro);
    form->addSpacing(8);

    // Holds all the inputs, so that refresh() can lock them with one setEnabled() call during a
    // submit.
    m_group = new SettingsGroup(std::nullopt, m_form);
    // The labels follow the language; the raw values stay.
    auto categoryOptions = [] {
        QList<SettingsOption> options;
        for (const auto &cat : FeedbackComposerController::categories())
            options.append({QVariant(QString::fromUtf8(cat.rawValue)), cat.label()});
        return options;
    };
    // The control exchanges raw values with the controller, not labels. That is why the options
    // can be replaced after a change of language without touching the chosen category.
    m_category = new SettingsSegmented(categoryOptions(), Binding<QVariant>{[c] { return QVariant(c ? c->category() : QString()); },
                                                                  [c](const QVariant &v) {
                                                                      if (c)
                                                                          c->setCategory(v.toString());
                                                                  }});
    auto *categoryRow = new SettingsRow(L("反馈类型"), m_category);
    m_group->addRow(categoryRow);

    auto *titleBox = new FieldBox(7, m_group);
    titleBox->setFixedSize(320, 28);
    auto *titleLayout = new QHBoxLayout(titleBox);
    titleLayout->setContentsMargins(9, 0, 9, 0);
    m_title = new TextField(titleBox);
    m_title->setObjectName(QStringLiteral("feedbackTitleField"));
    m_title->setFontSpec(13);
    m_title->setTextBinding(Binding<QString>{[c] { return c ? c->title() : QString(); },
                                             [c](const QString &t) {
                                                 if (c)
                                                     c->setTitle(t);
                                             }});
    // A title cut to its limit shows cut at once, also while being edited.
    m_title->setShowsKeptText(true);
    titleLayout->addWidget(m_title);
    auto *titleRow = new SettingsRow(L("标题"), titleBox);
    m_group->addRow(titleRow);

    auto *description = new QWidget(m_group);
    auto *dv = new QVBoxLayout(description);
    // This part joins the group as a bare widget instead of a SettingsRow, so it brings its own
    // space above and below.
    dv->setContentsMargins(0, 14, 0, 14);
    dv->setSpacing(3);
    auto *detailsLabel = wrapped(L("详细描述"), 13.5, Palette::ink, description);
    dv->addWidget(detailsLabel);
    m_hint = wrapped(QString(), 12, Palette::muted, description);
    m_hint->setObjectName(QStringLiteral("feedbackHint"));
    dv->addWidget(m_hint);
    dv->addSpacing(8);
    auto *detailsBox = new FieldBox(8, description);
    detailsBox->setMinimumHeight(170);
    auto *detailsLayout = new QVBoxLayout(detailsBox);
    detailsLayout->setContentsMargins(8, 8, 8, 8);
    m_details = new TextEditor(detailsBox);
    m_details->setObjectName(QStringLiteral("feedbackDetails"));
    m_details->setFontSpec(13);
    // The box is at least 170 high and its layout takes 8 at the top and 8 at the bottom, which
    // leaves 154 for the editor. The three numbers have to change together.
    m_details->setMinHeight(170 - 16);
    m_details->setTextBinding(Binding<QString>{[c] { return c ? c->details() : QString(); },
                                               [c](const QString &t) {
                                                   if (c)
                                                       c->setDetails(t);
                                               }});
    m_details->setShowsKeptText(true);
    detailsLayout->addWidget(m_details);
    dv->addWidget(detailsBox);
    m_group->addRow(description);
    form->addWidget(m_group);

    m_privacy = wrapped(QString(), 12, Palette::muted, m_form);
    m_privacy->setObjectName(QStringLiteral("feedbackPrivacy"));
    form->addWidget(m_privacy);
    m_error = wrapped(QString(), 12, Palette::danger, m_form);
    m_error->setObjectName(QStringLiteral("feedbackError"));
    m_error->setContentsMargins(0, 8, 0, 0);
    form->addWidget(m_error);
    form->addSpacing(14);
    auto *submitRow = new QHBoxLayout;
    submitRow->addStretch();
    m_submit = new SettingsButton(QString(), std::nullopt, [c] {
        // The pointer is passed as a parameter, not captured, because a coroutine copies its
        // parameters into its frame while captures stay in the lambda object. This lambda is a
        // temporary that is gone once the call returns, so a capture read after a suspension would
        // dangle. The task is not awaited: the click handler returns at the first suspension and
        // the submit goes on by itself.
        [](QPointer<FeedbackComposerController> c) -> QCoro::Task<> {
            if (c)
                co_await c->submit();
        }(c);
    }, m_form);
    m_submit->setObjectName(QStringLiteral("feedbackSubmit"));
    m_submit->setProminent(true);
    submitRow->addWidget(m_submit);
    form->addLayout(submitRow);
    outer->addWidget(m_form);

    // ---- the done state
    m_done = new QWidget(this);
    auto *done = new QVBoxLayout(m_done);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(10);
    done->addWidget(new DoneSymbol(m_done));
    auto *doneTitle = wrapped(QString(), 15, Palette::ink, m_done, QFont::DemiBold);
    done->addWidget(doneTitle);
    auto *thanks = wrapped(QString(), 12.5, Palette::secondary, m_done);
    done->addWidget(thanks);
    done->addSpacing(6);
    auto *againRow = new QHBoxLayout;
    // Only tells the controller; the form comes back when refresh() next finds isDone() false.
    m_again = new SettingsButton(L("再写一条"), std::nullopt, [c] {
        if (c)
            c->writeAnother();
    }, m_done);
    m_again->setObjectName(QStringLiteral("feedbackWriteAnother"));
    againRow->addWidget(m_again);
    againRow->addStretch();
    done->addLayout(againRow);
    outer->addWidget(m_done);
    // Takes up the spare height, so that whichever face is visible stays at the top.
    outer->addStretch();

    // The fixed texts in the language of the moment (what was typed stays).
    followLanguage(this, [=, this] {
        // The row and label pointers are locals of the constructor, so the callback captures them
        // by value; a reference would dangle as soon as the constructor returns. The hint, privacy
        // note, error and submit label are absent here because refresh() sets them.
        m_category->setOptions(categoryOptions());
        categoryRow->setTitle(L("反馈类型"));
        m_title->setPlaceholder(L("用一句话描述"));
        titleRow->setTitle(L("标题"));
        detailsLabel->setText(L("详细描述"));
        m_details->setAccessibleName(L("详细描述"));
        doneTitle->setText(L("反馈已收到"));
        thanks->setText(L("谢谢你帮助Quenlo变得更好。我们会在后台查看并跟进。"));
        m_again->setText(L("再写一条"));
    });

    connect(m_controller, &FeedbackComposerController::changed, this, &FeedbackComposerView::refresh);
    // The first fill: hint, privacy note, error and submit label were created empty, and both
    // faces are still unhidden. It uses nearly all the widget members, so it has to come after
    // they are built.
    refresh();
}

QString FeedbackComposerView::hintText() const
{
    return m_hint->text();
}

QString FeedbackComposerView::privacyText() const
{
    return m_privacy->text();
}

QString FeedbackComposerView::errorText() const
{
    // isHidden() tells only whether the label itself was hidden, whereas isVisible() would also be
    // false while a parent is not on screen. The answer is therefore right before the view is
    // first shown.
    return m_error->isHidden() ? QString() : m_error->text();
}

bool FeedbackComposerView::showsDoneState() const
{
    // Asks for the widget's own hidden flag, as errorText() does, so it also works on a view that
    // is not on screen.
    return !m_done->isHidden();
}

void FeedbackComposerView::refresh()
{
    // The two faces get opposite visibility from one value. A hidden widget takes no room in the
    // column, so the visible one moves up into its place.
    const bool done = m_controller->isDone();
    m_form->setVisible(!done);
    m_done->setVisible(done);
    // Locks the inputs only; the submit button lies outside the group and gets its busy and
    // enabled states separately below.
    m_group->setEnabled(!m_controller->isBusy());
    m_category->update();
    m_title->refresh();
    m_details->refresh();
    m_hint->setText(m_controller->hint());
    m_privacy->setText(m_controller->privacyNote());
    const std::optional<QString> error = m_controller->errorMessage();
    m_error->setText(error.value_or(QString()));
    // Without an error the label is hidden, not just emptied, so that its 8-point top margin
    // leaves no gap; errorText() relies on this flag too.
    m_error->setVisible(error.has_value());
    m_submit->setText(m_controller->submitLabel());
    m_submit->setBusy(m_controller->isBusy());
    m_submit->setEnabled(m_controller->canSubmit());
}

void FeedbackComposerView::changeEvent(QEvent *e)
{
    // Rewords what the controller supplies (hint, privacy note, error, submit label), which the
    // callbacks set up in the constructor leave alone.
    if (e->type() == QEvent::LanguageChange && m_controller)
        refresh();
    QWidget::changeEvent(e);
}

} // namespace review

#include "moc_FeedbackComposerView.cpp"
