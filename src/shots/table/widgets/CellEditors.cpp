#include "shots/table/widgets/CellEditors.h"

#include "foundation/Localization.h"
#include "shots/editing/widgets/TagField.h"
#include "shots/table/TableStyle.h"
#include "shots/widgets/ShotFieldRules.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/FieldStyle.h"
#include "ui/controls/LengthLimit.h"
#include "ui/controls/TextEditor.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Theme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTimer>
#include <cmath>

using foundation::L;

namespace shots::table {

namespace {

// The one-line field: Return and Escape end the edit (by giving up the
// focus); every keystroke is written at once.
class PlainField : public QLineEdit
{
public:
    PlainField(std::function<void()> onEnd, QWidget *parent)
        : QLineEdit(parent)
        , m_onEnd(std::move(onEnd))
    {
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
            clearFocus();
            if (m_onEnd)
                m_onEnd();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QLineEdit::focusOutEvent(e);
        if (e->reason() != Qt::PopupFocusReason && m_onEnd)
            m_onEnd();
    }

private:
    std::function<void()> m_onEnd;
};

} // namespace

CellEditorHost::CellEditorHost(const EditorSpec &spec, QWidget *parent)
    : QWidget(parent)
    , m_spec(spec)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    switch (spec.kind) {
    case EditorSpec::Kind::textEditor: {
        m_text = new ui::ScrollingTextEditor(this);
        ui::TextEditor *e = m_text->editor();
        e->setFrameShape(QFrame::NoFrame);
        e->viewport()->setAutoFillBackground(false);
        e->setStyleSheet(QStringLiteral("background: transparent;"));
        e->setTextBinding(ui::Binding<QString>{spec.getText, spec.setText});
        e->setLengthLimit(spec.lengthLimit);
        e->setPlaceholder(spec.placeholder);
        e->setFontSpec(spec.fontSize, QFont::Normal);
        // Palette pairs: the editor follows an appearance change while open.
        e->setTextColor(ui::ThemeColor(spec.secondaryColor ? ui::Palette::secondary : ui::Palette::ink));
        e->setPlaceholderColor(ui::ThemeColor(ui::Palette::muted));
        e->setLineSpacing(2, true);
        e->setMinHeight(18);
        e->setOnBlur(spec.onEnd);
        // Escape ends the edit. Giving up the focus alone is not enough: a
        // window the system keeps active while the application counts none
        // active has no focus widget, so the editor would see no focus-out
        // and stay open with its caret.
        e->setOnCancel([e, end = spec.onEnd] {
            e->clearFocus();
            if (end)
                end();
        });
        if (spec.onEnter)
            e->setOnEnter(spec.onEnter);
        QPointer<CellEditorHost> self(this);
        m_text->setOnContentHeight([self](qreal h) {
            if (!self)
                return;
            self->m_contentHeight = h;
            if (self->m_spec.onContentHeight)
                self->m_spec.onContentHeight(h);
            self->layoutInner();
        });
        e->setFocusRequested(true);
        // Typing continues the text: the insertion point starts at its end.
        e->moveCursor(QTextCursor::End);
        break;
    }
    case EditorSpec::Kind::combo: {
        m_combo = new ui::ComboField(this);
        m_combo->setTextBinding(ui::Binding<QString>{spec.getText, spec.setText});
        m_combo->field()->setLengthLimit(spec.lengthLimit);
        m_combo->setPlaceholder(spec.placeholder);
        m_combo->setPresets(spec.presets);
        if (spec.category)
            m_combo->setRules(shots::shotFieldRules(*spec.category));
        m_combo->setFont(tableFont(13, QFont::Normal));
        m_combo->setTextColor(ui::ThemeColor(ui::Palette::secondary));
        m_combo->setHugContent(false);
        m_combo->setOnBlur(spec.onEnd);
        m_combo->setCompactChrome(true);
        m_combo->setFocusRequested(true);
        QTimer::singleShot(0, m_combo, [combo = QPointer<ui::ComboField>(m_combo)] {
            if (combo && combo->field())
                combo->field()->setFocus(Qt::OtherFocusReason);
        });
        break;
    }
    case EditorSpec::Kind::plain: {
        auto *field = new PlainField(spec.onEnd, this);
        m_plain = field;
        field->setFrame(false);
        field->setAttribute(Qt::WA_MacShowFocusRect, false);
        field->setFont(tableFont(13, spec.semibold ? QFont::DemiBold : QFont::Normal));
        // Palette pairs: the field follows an appearance change while open.
        ui::setLineEditColors(field, spec.secondaryColor ? ui::Palette::secondary : ui::Palette::ink);
        field->setPlaceholderText(spec.placeholder);
        field->setAlignment(spec.centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
        field->setTextMargins(spec.centred ? 0 : 6, 0, 0, 0);
        field->setText(spec.getText ? spec.getText() : QString());
        ui::limitLength(field, spec.lengthLimit);
        const auto set = spec.setText;
        connect(field, &QLineEdit::textEdited, field, [set](const QString &t) {
            if (set)
                set(t);
        });
        QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
        break;
    }
    case EditorSpec::Kind::tags: {
        editing::TagField::Config config;
        config.placeholder = L("标签");
        config.compact = true;
        config.autoFocus = true;
        config.suggestOnFocus = true;
        // Return adds the tag and keeps the field for the next one; the edit
        // ends with Escape or when the field loses the focus.
        config.finishAfterAdd = false;
        config.projectTags = spec.projectTags;
        config.projectId = spec.projectId;
        m_tags = new editing::TagField(spec.getTags ? spec.getTags() : QStringList(), config, nullptr, this);
        const auto set = spec.setTags;
        connect(m_tags, &editing::TagField::tagsChanged, this, [set](const QStringList &tags) {
            if (set)
                set(tags);
        });
        const auto end = spec.onEnd;
        connect(m_tags, &editing::TagField::editingEnded, this, [end] {
            if (end)
                end();
        });
        break;
    }
    }
    if (QWidget *w = editorWidget())
        w->installEventFilter(this);
}

CellEditorHost::~CellEditorHost() = default;

QWidget *CellEditorHost::editorWidget() const
{
    if (m_text)
        return m_text;
    if (m_combo)
        return m_combo;
    if (m_plain)
        return m_plain;
    return m_tags;
}

QLineEdit *CellEditorHost::lineEdit() const
{
    if (m_plain)
        return m_plain;
    if (m_combo)
        return m_combo->field();
    if (m_tags)
        return m_tags->input();
    return nullptr;
}

QTextEdit *CellEditorHost::textEdit() const
{
    return m_text ? m_text->editor() : nullptr;
}

void CellEditorHost::commitPending()
{
    // Leaving the tags cell adds the text typed into it. The field would add
    // it itself a turn later, when the edit (and its undo step) is over.
    if (!m_tags)
        return;
    editing::TagFieldController *tags = m_tags->controller();
    if (tags->query().isEmpty())
        return;
    // The editor goes right after this: the field does not build its chips
    // (nor its suggestions) again. The table may be closing with its whole
    // window, whose widgets are being deleted: a widget made in it then
    // would be made in a window half gone. The shot takes the tags here.
    const QStringList before = tags->tags();
    {
        const QSignalBlocker quiet(tags);
        tags->addTags({tags->query()});
    }
    if (tags->tags() != before && m_spec.setTags)
        m_spec.setTags(tags->tags());
}

bool CellEditorHost::canUndo() const
{
    if (QTextEdit *t = textEdit())
        return t->document()->isUndoAvailable();
    if (QLineEdit *l = lineEdit())
        return l->isUndoAvailable();
    return false;
}

bool CellEditorHost::canRedo() const
{
    if (QTextEdit *t = textEdit())
        return t->document()->isRedoAvailable();
    if (QLineEdit *l = lineEdit())
        return l->isRedoAvailable();
    return false;
}

void CellEditorHost::place(const QRectF &frame)
{
    m_frame = frame;
    layoutInner();
}

void CellEditorHost::layoutInner()
{
    const QRectF f = m_frame;
    if (f.isEmpty())
        return;
    if (m_text) {
        m_expanded = m_spec.cellHeight < m_contentHeight + 16;
        // The card reaches 8 pt beyond the cell on both sides.
        const QRectF outer = m_expanded ? f.adjusted(-8, 0, 8, 0) : f;
        setGeometry(outer.toAlignedRect());
        const qreal x = m_expanded ? 8 : 0;
        const qreal w = std::max<qreal>(1, f.width() - m_spec.trailingPad);
        if (m_expanded) {
            m_text->setGeometry(QRectF(x, 8, w, std::max<qreal>(1, f.height() - 16)).toAlignedRect());
        } else {
            const qreal h = std::max<qreal>(18, std::min<qreal>(m_contentHeight > 0 ? m_contentHeight : 18, f.height()));
            m_text->setGeometry(QRectF(x, (f.height() - h) / 2, w, h).toAlignedRect());
        }
        update();
        return;
    }
    setGeometry(f.toAlignedRect());
    if (m_combo) {
        // Its natural height, centred in the cell (leading-aligned).
        const qreal h = std::min<qreal>(f.height(), std::max(1, m_combo->sizeHint().height()));
        m_combo->setGeometry(QRectF(0, (f.height() - h) / 2, std::max<qreal>(1, f.width() - 4), h).toAlignedRect());
    }
    else if (m_plain)
        // In the compact frame of the other cell editors (the preset field's),
        // so that it shows where the typing goes.
        m_plain->setGeometry(plainFrame().toAlignedRect());
    else if (m_tags) {
        const qreal w = std::max<qreal>(1, f.width() - 6);
        const qreal h = std::min<qreal>(f.height(), std::max(24, m_tags->heightForWidth(int(w))));
        m_tags->setGeometry(QRectF(0, (f.height() - h) / 2, w, h).toAlignedRect());
    }
}

QRectF CellEditorHost::plainFrame() const
{
    const qreal h = std::min<qreal>(m_frame.height(), ui::FieldStyle::compactHeight);
    return QRectF(0, std::round((m_frame.height() - h) / 2), std::max<qreal>(1, m_frame.width() - 4), h);
}

void CellEditorHost::paintEvent(QPaintEvent *)
{
    if (m_plain) {
        QPainter p(this);
        ui::FieldStyle::paintCompact(p, QRectF(m_plain->geometry()));
        return;
    }
    if (!m_text || !m_expanded)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A soft shadow (black at 12 %, 10 pt, 4 pt down) under the card.
    for (int i = 4; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 8));
        p.drawRoundedRect(card.adjusted(-i * 0.5, 2 + i * 0.5, i * 0.5, 2 + i), 8 + i, 8 + i);
    }
    p.setBrush(ui::Theme::card());
    p.setPen(QPen(ui::Theme::border(), 1));
    p.drawRoundedRect(card, 8, 8);
}

bool CellEditorHost::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched)
    Q_UNUSED(event)
    return false;
}

} // namespace shots::table

#include "moc_CellEditors.cpp"
