#include "shots/widgets/SelectOptionsEditor.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/TextLimits.h"
#include "ui/controls/ControlPaint.h"
#include "ui/controls/ClearScrollArea.h"
#include "ui/controls/TextField.h"
#include "ui/controls/PopoverHost.h"
#include "ui/controls/SelectOptionColors.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolTip>
#include <QUuid>
#include <QVBoxLayout>

using namespace ui;
using namespace model;
using namespace foundation;

namespace shots {

namespace {

const char *const kRowMime = "application/x-korvana-option-row";

// A symbol button: the whole frame is clickable.
class SymbolButton : public QWidget
{
public:
    SymbolButton(QString symbol, qreal pointSize, QFont::Weight weight, QSize frame, std::function<void()> action,
                 QWidget *parent = nullptr)
        : QWidget(parent), m_symbol(std::move(symbol)), m_size(pointSize), m_weight(weight),
          m_action(std::move(action))
    {
        setFixedSize(frame);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        controlpaint::symbol(p, m_symbol, QRectF(rect()), m_size, Theme::muted(), m_weight);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_action)
            m_action();
    }

private:
    QString m_symbol;
    qreal m_size;
    QFont::Weight m_weight;
    std::function<void()> m_action;
};

// The popover content of a colour dot: one swatch per colour name.
class SwatchRow : public QWidget
{
public:
    SwatchRow(QString current, std::function<void(const QString &)> choose, QWidget *parent = nullptr)
        : QWidget(parent), m_current(std::move(current)), m_choose(std::move(choose))
    {
        const int n = int(selectOptionColorNames().size());
        setFixedSize(10 + n * 22 + (n - 1) * 8 + 10, 10 + 22 + 10);
        setMouseTracking(true);
    }
    QRectF swatchRect(int i) const { return QRectF(10 + i * 30, 10, 22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QStringList &names = selectOptionColorNames();
        for (int i = 0; i < names.size(); ++i) {
            const QRectF r = swatchRect(i);
            controlpaint::fillCircle(p, r.center(), 16, selectOptionColor(names.at(i)));
            if (names.at(i) == m_current)
                controlpaint::strokeCircleInside(p, r.center(), 22, Theme::ink(), 2);
        }
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto *he = static_cast<QHelpEvent *>(e);
            const QStringList &names = selectOptionColorNames();
            for (int i = 0; i < names.size(); ++i)
                if (swatchRect(i).contains(he->pos())) {
                    QToolTip::showText(he->globalPos(), selectOptionColorLabel(names.at(i)), this);
                    return true;
                }
            QToolTip::hideText();
            return true;
        }
        return QWidget::event(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        const QStringList &names = selectOptionColorNames();
        for (int i = 0; i < names.size(); ++i)
            if (swatchRect(i).contains(e->position()))
                return m_choose(names.at(i));
    }

private:
    QString m_current;
    std::function<void(const QString &)> m_choose;
};

// The colour dot at the start of a row; a click opens the swatches.
class ColorDotPicker : public QWidget
{
public:
    ColorDotPicker(std::function<QString()> color, std::function<void(const QString &)> setColor,
                   QWidget *parent = nullptr)
        : QWidget(parent), m_color(std::move(color)), m_setColor(std::move(setColor))
    {
        setFixedSize(20, 20);
        followLanguage(this, [this] { setToolTip(L("颜色")); });
    }
    ~ColorDotPicker() override
    {
        if (m_popover)
            popoverhost::close(m_popover);
    }
    bool isOpen() const { return m_open; }
    void choose(const QString &name)
    {
        m_setColor(name);
        m_open = false;
        if (QObject *pop = std::exchange(m_popover, nullptr))
            popoverhost::close(pop);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        controlpaint::fillCircle(p, QRectF(rect()).center(), 12, selectOptionColor(m_color()));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton || m_open)
            return;
        m_open = true;
        auto *row = new SwatchRow(m_color(), [this](const QString &n) { choose(n); });
        // The arrow sits on the popover's bottom edge: the swatches open above the dot.
        m_popover = popoverhost::show(
            this, row,
            [this] {
                m_popover = nullptr;
                m_open = false;
            },
            popoverhost::Edge::Above);
    }

private:
    std::function<QString()> m_color;
    std::function<void(const QString &)> m_setColor;
    bool m_open = false;
    QObject *m_popover = nullptr;
};

class AddButton : public QAbstractButton
{
public:
    explicit AddButton(QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        followLanguage(this, [this] { setText(L("添加选项")); });
        setFont(controlpaint::font(13, QFont::Medium));
    }
    QSize sizeHint() const override
    {
        return QSize(int(std::ceil(controlpaint::symbolWidth(QStringLiteral("plus"), 13) + 6
                                   + controlpaint::textWidth(text(), font()))),
                     int(controlpaint::lineHeight(font())));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!isEnabled())
            p.setOpacity(0.45);
        const qreal iw = controlpaint::symbolWidth(QStringLiteral("plus"), 13);
        controlpaint::symbol(p, QStringLiteral("plus"), QRectF(0, 0, iw, height()), 13, Theme::ink(), QFont::Medium);
        controlpaint::text(p, QRectF(iw + 6, 0, width() - iw - 6, height()), text(), font(), Theme::ink());
    }
};

class ListArea : public QWidget
{
public:
    explicit ListArea(SelectOptionsEditor *editor) : m_editor(editor) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent *e) override
    {
        if (m_editor->draggedRow(e->mimeData()))
            e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *e) override
    {
        if (m_editor->draggedRow(e->mimeData()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent *e) override
    {
        const std::optional<int> row = m_editor->draggedRow(e->mimeData());
        if (!row) {
            e->ignore();
            return;
        }
        const int from = *row;
        const int to = m_editor->dropOffsetAt(int(e->position().y()));
        e->acceptProposedAction();
        QMetaObject::invokeMethod(
            m_editor, [ed = QPointer(m_editor), from, to] {
                if (ed)
                    ed->moveOptions({from}, to);
            },
            Qt::QueuedConnection);
    }

private:
    SelectOptionsEditor *m_editor;
};

} // namespace

SelectOptionsEditor::SelectOptionsEditor(const ProjectCustomColumn &column, QWidget *parent)
    : QWidget(parent), m_column(column)
{
    setFixedWidth(360);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new SheetHeader(L("编辑选项"), column.name, [this] { cancel(); }, nullptr, this);
    followLanguage(header, [header] { header->titleLabel()->setText(L("编辑选项")); });
    root->addWidget(header);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(300);
    m_list = new ListArea(this);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(16, 6, 16, 6);
    m_listLayout->setSpacing(0);
    m_listLayout->addStretch(1);
    scroll->setWidget(m_list);
    clearScrollBackground(scroll);
    root->addWidget(scroll);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 12, 16, 12);
    auto *add = new AddButton(this);
    m_add = add;
    connect(add, &QAbstractButton::clicked, this, &SelectOptionsEditor::addOption);
    footer->addWidget(add);
    footer->addStretch(1);
    auto *cancelButton = new QPushButton(this);
    auto *saveButton = new QPushButton(this);
    followLanguage(cancelButton, [cancelButton] { cancelButton->setText(L("取消")); });
    followLanguage(saveButton, [saveButton] { saveButton->setText(L("保存")); });
    saveButton->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, &SelectOptionsEditor::cancel);
    connect(saveButton, &QPushButton::clicked, this, &SelectOptionsEditor::save);
    footer->addWidget(cancelButton);
    footer->addWidget(saveButton);
    root->addLayout(footer);
    connect(Theme::instance(), &Theme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void SelectOptionsEditor::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    loadOptions();
}

void SelectOptionsEditor::loadOptions()
{
    if (m_loaded)
        return;
    m_options = m_column.options.value_or(QList<Option>());
    m_loaded = true;
    rebuildRows();
}

void SelectOptionsEditor::addOption()
{
    if (!canAddOption())
        return;
    Option o;
    o.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    o.color = newSelectOptionColor(int(m_options.size()));
    m_options.append(o);
    rebuildRows();
}

void SelectOptionsEditor::removeOption(const QString &id)
{
    m_options.removeIf([&](const Option &o) { return o.id == id; });
    rebuildRows();
}

void SelectOptionsEditor::moveOptions(const QList<int> &fromOffsets, int toOffset)
{
    QList<int> sources;
    for (int i : fromOffsets)
        if (i >= 0 && i < m_options.size() && !sources.contains(i))
            sources << i;
    std::sort(sources.begin(), sources.end());
    if (sources.isEmpty())
        return;
    toOffset = qBound(0, toOffset, int(m_options.size()));
    QList<Option> moved;
    for (int i : sources)
        moved << m_options.at(i);
    int insertAt = toOffset;
    for (int i : sources)
        if (i < toOffset)
            --insertAt;
    for (auto it = sources.crbegin(); it != sources.crend(); ++it)
        m_options.removeAt(*it);
    for (int k = 0; k < moved.size(); ++k)
        m_options.insert(insertAt + k, moved.at(k));
    rebuildRows();
}

QString SelectOptionsEditor::limitName(const QString &name)
{
    return foundation::text::graphemePrefix(name, kMaxNameLength,
                                            qsizetype(kMaxNameLength) * model::textlimits::codePointsPerCharacter);
}

void SelectOptionsEditor::setOptionName(const QString &id, const QString &name)
{
    for (Option &o : m_options)
        if (o.id == id)
            o.name = limitName(name);
}

void SelectOptionsEditor::setOptionColor(const QString &id, const QString &color)
{
    for (Option &o : m_options)
        if (o.id == id)
            o.color = color;
    for (QWidget *row : m_rows)
        row->update();
}

QList<SelectOptionsEditor::Option> SelectOptionsEditor::cleanedOptions() const
{
    QList<Option> out;
    for (Option o : m_options) {
        o.name = limitName(o.name.trimmed());
        if (!o.name.isEmpty())
            out << o;
    }
    return out;
}

void SelectOptionsEditor::save()
{
    if (m_onSave)
        m_onSave(cleanedOptions());
}

void SelectOptionsEditor::cancel()
{
    if (m_onCancel)
        m_onCancel();
}

QWidget *SelectOptionsEditor::rowWidget(int index) const { return m_rows.value(index); }

QByteArray SelectOptionsEditor::rowDragData(int row) const
{
    return m_dragToken.toByteArray(QUuid::WithoutBraces) + '\n' + QByteArray::number(row);
}

std::optional<int> SelectOptionsEditor::draggedRow(const QMimeData *mime) const
{
    if (!mime || !mime->hasFormat(QLatin1String(kRowMime)))
        return std::nullopt;
    const QByteArray data = mime->data(QLatin1String(kRowMime));
    const qsizetype cut = data.indexOf('\n');
    if (cut < 0 || QUuid::fromString(QLatin1String(data.left(cut))) != m_dragToken)
        return std::nullopt;
    bool ok = false;
    const int row = data.mid(cut + 1).toInt(&ok);
    if (!ok || row < 0 || row >= m_options.size())
        return std::nullopt;
    return row;
}

int SelectOptionsEditor::dropOffsetAt(int y) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const QRect g = m_rows.at(i)->geometry();
        if (y < g.center().y())
            return i;
    }
    return int(m_rows.size());
}

void SelectOptionsEditor::updateAddButton() { m_add->setEnabled(canAddOption()); }

void SelectOptionsEditor::rebuildRows()
{
    for (QWidget *w : std::as_const(m_rows))
        w->deleteLater();
    m_rows.clear();
    // Remove the trailing stretch; rows go before a new one.
    while (QLayoutItem *item = m_listLayout->takeAt(0))
        delete item;
    for (int i = 0; i < m_options.size(); ++i) {
        const QString id = m_options.at(i).id;
        auto *row = new QWidget(m_list);
        row->setProperty("optionRow", i);
        row->installEventFilter(this);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 3, 0, 3);
        h->setSpacing(10);
        auto *grip = new QWidget(row);
        grip->setFixedSize(14, 20);
        grip->setAttribute(Qt::WA_TransparentForMouseEvents);
        grip->installEventFilter(this);
        grip->setProperty("grip", true);
        h->addWidget(grip);
        QPointer<SelectOptionsEditor> self(this);
        h->addWidget(new ColorDotPicker(
            [self, id] {
                if (self)
                    for (const Option &o : self->m_options)
                        if (o.id == id)
                            return o.color;
                return QString();
            },
            [self, id](const QString &c) {
                if (self)
                    self->setOptionColor(id, c);
            },
            row));
        auto *name = new TextField(row);
        name->setFontSpec(13);
        followLanguage(name, [name] { name->setPlaceholder(L("选项名称")); });
        name->setFixedHeight(24);
        name->setTextBinding(Binding<QString>{
            [self, id] {
                if (self)
                    for (const Option &o : self->m_options)
                        if (o.id == id)
                            return o.name;
                return QString();
            },
            [self, id, name](const QString &t) {
                if (!self)
                    return;
                self->setOptionName(id, t);
                // A cut name shows at once.
                const QString limited = limitName(t);
                if (limited != t) {
                    const int pos = qMin(name->cursorPosition(), int(limited.size()));
                    name->QLineEdit::setText(limited);
                    name->setCursorPosition(pos);
                }
            }});
        name->setOnReturn([self] {
            if (self)
                self->save();
        });
        name->setOnCancel([self] {
            if (self)
                self->cancel();
        });
        h->addWidget(name, 1);
        auto *del = new SymbolButton(QStringLiteral("xmark"), 10, QFont::DemiBold, QSize(20, 20),
                                     [self, id] {
                                         if (self)
                                             QMetaObject::invokeMethod(self, [self, id] {
                                                 if (self)
                                                     self->removeOption(id);
                                             }, Qt::QueuedConnection);
                                     },
                                     row);
        followLanguage(del, [del] { del->setToolTip(L("删除选项（用到它的格子会变成空）")); });
        h->addWidget(del);
        m_listLayout->addWidget(row);
        m_rows << row;
    }
    m_listLayout->addStretch(1);
    updateAddButton();
}

bool SelectOptionsEditor::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (w && w->property("grip").toBool() && event->type() == QEvent::Paint) {
        QPainter p(w);
        controlpaint::symbol(p, QStringLiteral("line.3.horizontal"), QRectF(w->rect()), 11,
                             [] { QColor c = Theme::muted(); c.setAlphaF(0.7f); return c; }());
        return true;
    }
    // The whole row drags (outside its field and buttons).
    static QPoint pressPos;
    if (w && w->property("optionRow").isValid()) {
        if (event->type() == QEvent::MouseButtonPress) {
            pressPos = static_cast<QMouseEvent *>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            auto *me = static_cast<QMouseEvent *>(event);
            if ((me->buttons() & Qt::LeftButton)
                && (me->position().toPoint() - pressPos).manhattanLength() >= QApplication::startDragDistance()) {
                auto *drag = new QDrag(w);
                auto *mime = new QMimeData;
                mime->setData(QLatin1String(kRowMime), rowDragData(w->property("optionRow").toInt()));
                drag->setMimeData(mime);
                drag->setPixmap(w->grab());
                drag->exec(Qt::MoveAction);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SelectOptionsEditor::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        save();
        return;
    }
    QWidget::keyPressEvent(e);
}

void SelectOptionsEditor::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

} // namespace shots

#include "moc_SelectOptionsEditor.cpp"
