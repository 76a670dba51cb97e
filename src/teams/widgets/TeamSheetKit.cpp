/*
 * Draws and lays out the parts the team sheets share. A sheet starts with layOutTeamSheet(), which
 * gives it a header band and a column to fill. A scrolling sheet then makes its body with
 * newScrollBody(), fills a content widget and passes both to finishScrollBody(), which must happen
 * before sheetContentHeight() measures the layout. The file dialog stands apart and answers
 * through a callback.
 */
#include "teams/widgets/TeamSheetKit.h"
#include "ui/controls/FileDialogFolder.h"

#include "foundation/Localization.h"
#include "teams/widgets/TeamSheets.h"
#include "ui/theme/OverlayScrollers.h"
#include "ui/theme/Paint.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QPainter>
#include <QScrollArea>

using foundation::L;
using ui::Theme;

namespace teams {

TeamSheetRule::TeamSheetRule(QWidget *parent, bool divider) : QWidget(parent), m_divider(divider)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TeamSheetRule::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_divider ? Theme::divider() : Theme::border());
}

TeamRoundedBox::TeamRoundedBox(const ui::ColorPair &fill, qreal radius, QWidget *parent, bool bordered)
    : QWidget(parent), m_fill(fill), m_radius(radius), m_bordered(bordered)
{
}

void TeamRoundedBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-wide border from being cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(m_bordered ? QPen(Theme::border(), 1) : QPen(Qt::NoPen));
    p.setBrush(m_fill.color());
    p.drawPath(ui::Paint::roundedRect(r, m_radius));
}

TeamTextButton::TeamTextButton(int padding, int height, QWidget *parent)
    : QAbstractButton(parent), m_padding(padding), m_height(height)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize TeamTextButton::sizeHint() const
{
    // The cast drops the fraction of the text width and the 1 makes up for it: text 60.4 wide with
    // padding 44 gives 60 + 44 + 1 = 105.
    return {int(QFontMetricsF(textFont()).horizontalAdvance(text())) + m_padding + 1, m_height};
}

QFont TeamTextButton::textFont()
{
    return Theme::font(14, QFont::Medium);
}

void TeamTextButton::paintAccent(QPainter &p, const QRectF &r, bool withText)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::accent());
    p.drawPath(ui::Paint::roundedRect(r, 8));
    p.setPen(Theme::onAccent());
    if (!withText)
        return;
    p.setFont(textFont());
    p.drawText(rect(), Qt::AlignCenter, text());
}

TeamSheetColumn layOutTeamSheet(QWidget *sheet, const QMargins &margins, int spacing)
{
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(sheet);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(margins);
    row->setSpacing(spacing);
    column->addWidget(header);
    column->addWidget(new TeamSheetRule(sheet));
    return {column, row};
}

QScrollArea *newScrollBody(QWidget *sheet)
{
    auto *scroll = new QScrollArea(sheet);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

void finishScrollBody(QScrollArea *scroll, QWidget *content)
{
    scroll->setWidget(content);
    // setWidget() turns the content's background filling on, so it has to be switched off
    // afterwards for the sheet's own background to show through.
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    ui::OverlayScrollers::apply(scroll);
}

// Adds up the items alone, without the layout's own margins or spacing, which are 0 in a column
// from layOutTeamSheet().
int sheetContentHeight(const QLayout *layout)
{
    int h = 0;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // For an item that is a layout or a spacer widget() is null, the cast gives null too, and
        // the item's own hint is used.
        if (auto *scroll = qobject_cast<QScrollArea *>(item->widget()))
            h += scroll->widget()->sizeHint().height();
        else
            h += item->sizeHint().height();
    }
    return h;
}

void paintSheetBackground(QWidget *sheet, const QColor &color)
{
    QPainter p(sheet);
    p.fillRect(sheet->rect(), color);
}

void chooseAvatarFile(QWidget *parent, const QString &title, std::function<void(const QString &)> onChosen)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
    // Nobody keeps the dialog, so it deletes itself on closing. show() returns at once; the choice
    // arrives later through fileSelected, and cancelling calls nothing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(L("图片") + QStringLiteral(" (*.jpg *.jpeg *.png *.webp)"));
    dialog->setLabelText(QFileDialog::Accept, L("选择"));
    dialog->setWindowModality(Qt::NonModal);
    ui::openInRememberedFolder(dialog);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [onChosen](const QString &file) {
        if (!file.isEmpty() && onChosen)
            onChosen(file);
    });
    dialog->show();
}

} // namespace teams

#include "moc_TeamSheets.cpp"
