/*
 * Shows the header of the open project: a pill with its name, client and aspect ratio, then a sync
 * badge and icon buttons. The controls write their requests to the controller, and refresh()
 * brings the controller's state back into the row, which includes swapping the badge when the
 * project changes. The pill shortens its own texts to the width the layout gives it, using the
 * same fonts and gaps for measuring as for drawing. With no project open, the controls are hidden
 * and just the painted background is left.
 */
#include "window/widgets/HeaderRow.h"

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "projects/widgets/ProjectInfoCard.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Popover.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"
#include "window/RootController.h"
#include "window/SearchMatcher.h"
#include "window/widgets/SyncStatusView.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

using namespace ui;
using foundation::L;

namespace window {

// ---------------------------------------------------------------- title pill

namespace {
// These fonts serve both for measuring and for painting; a different font in one of the two places
// would clip texts or leave gaps.
QFont nameFont() { return Theme::font(14, QFont::Medium, -0.3); }
QFont clientFont() { return Theme::font(13, QFont::Medium); }
QFont chipFont() { return Theme::font(11, QFont::Medium); }
} // namespace

TitlePill::TitlePill(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("titlePill"));
    setCursor(Qt::PointingHandCursor);
    // Preferred lets the row squeeze the pill below its size hint, which is when layout() starts
    // to shorten the texts.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TitlePill::setProject(const QString &name, const QString &client, const QString &aspect)
{
    // One line each: a name pasted with its line breaks reads with spaces.
    m_name = foundation::text::oneLine(name);
    m_client = foundation::text::oneLine(client);
    m_aspect = aspect;
    // The size hint depends on all three texts, so the parent layout must ask again; the repaint
    // covers new texts that happen to keep the same width.
    updateGeometry();
    update();
}

namespace {
// The parts of the pill besides the name and the client: the insets, the
// chip and the chevron (inset 8 / 4, spacing 7).
qreal fixedWidth(const QString &aspect)
{
    // Left inset 8, gap 7, the chip's text with 12 of padding, gap 7, chevron 8 and right inset 8.
    // An aspect text 24 wide gives 74. paintEvent() walks through the same figures.
    return 8 + 7 + QFontMetricsF(chipFont()).horizontalAdvance(aspect) + 12 + 7 + 8 + 8;
}
// The dot between the name and the client, with its spacing.
qreal separatorWidth()
{
    return 7 + QFontMetricsF(clientFont()).horizontalAdvance(QStringLiteral("·")) + 7;
}
} // namespace

QSize TitlePill::sizeHint() const
{
    const QFontMetricsF name(nameFont()), client(clientFont());
    qreal w = fixedWidth(m_aspect) + name.horizontalAdvance(m_name);
    if (!m_client.isEmpty())
        w += separatorWidth() + client.horizontalAdvance(m_client);
    // Rounded up, so that a lost fraction of a pixel does not make layout() elide a text that
    // should fit.
    return QSize(int(std::ceil(w)), 28);
}

// Take fixed parts of 74, a name of 100, a separator of 18 and a client of 50, whose shortest form
// is 36. At a width of 242 the client has 50 and shows whole. At 232 it has 40 and is elided. At
// 220 it has 28, less than 36, and is dropped. At 160 the name is elided to 86.
TitlePill::Layout TitlePill::layout() const
{
    // What the pill has less than it asks for comes off the client first:
    // the project's name is what the row is read for. The client shortens
    // down to its first two characters and "…", then goes with its dot;
    // only then is the name shortened.
    const QFontMetricsF nm(nameFont()), cm(clientFont());
    const qreal room = width() - fixedWidth(m_aspect);
    const qreal nameFull = nm.horizontalAdvance(m_name);
    Layout out;
    if (!m_client.isEmpty()) {
        const qreal clientFull = cm.horizontalAdvance(m_client);
        // Sets the name's full width aside first; this can turn negative in a narrow pill, and
        // then neither branch below is taken.
        const qreal clientRoom = room - nameFull - separatorWidth();
        // Used just as a measure of the least worth showing. A client of one or two characters has
        // no shorter form, so it appears whole or not at all.
        const QString shortest = m_client.size() > 2 ? m_client.left(2) + QChar(0x2026) : m_client;
        if (clientRoom >= clientFull) {
            out.client = m_client;
            out.clientWidth = clientFull;
        } else if (clientRoom >= cm.horizontalAdvance(shortest)) {
            out.client = cm.elidedText(m_client, Qt::ElideRight, clientRoom);
            out.clientWidth = clientRoom;
        }
    }
    const qreal nameRoom = room - (out.client.isEmpty() ? 0 : separatorWidth() + out.clientWidth);
    // The floor of 10 keeps the width positive when the pill is narrower than its fixed parts and
    // the room falls below zero.
    out.nameWidth = qMax<qreal>(10, qMin(nameFull, nameRoom));
    out.name = nameFull <= out.nameWidth ? m_name : nm.elidedText(m_name, Qt::ElideRight, out.nameWidth);
    return out;
}

void TitlePill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal h = height();
    const Layout shown = layout();
    const QFontMetricsF cm(clientFont()), km(chipFont());
    qreal x = 8;
    p.setFont(nameFont());
    p.setPen(Theme::ink());
    p.drawText(QRectF(x, 0, shown.nameWidth, h), Qt::AlignVCenter | Qt::AlignLeft, shown.name);
    x += shown.nameWidth;
    // layout() leaves the client empty when it dropped it, and the dot has to go with it because
    // no width was reserved for either.
    if (!shown.client.isEmpty()) {
        p.setFont(clientFont());
        p.setPen(Theme::muted());
        x += 7;
        const qreal dot = cm.horizontalAdvance(QStringLiteral("·"));
        p.drawText(QRectF(x, 0, dot, h), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("·"));
        x += dot + 7;
        p.drawText(QRectF(x, 0, shown.clientWidth, h), Qt::AlignVCenter | Qt::AlignLeft, shown.client);
        x += shown.clientWidth;
    }
    x += 7;
    const qreal chipW = km.horizontalAdvance(m_aspect) + 12;
    // Centred by height: with a font height of 16 in a pill of 28, the chip is 20 high and starts
    // at y = 4. Half its height as the radius rounds the ends fully.
    const QRectF chip(x, (h - (km.height() + 4)) / 2, chipW, km.height() + 4);
    Paint::card(&p, chip.adjusted(0.5, 0.5, -0.5, -0.5), chip.height() / 2, Theme::surface(), Theme::border(), 1);
    p.setFont(chipFont());
    p.setPen(Theme::muted());
    p.drawText(chip, Qt::AlignCenter, m_aspect);
    x += chipW + 7;
    Symbols::paint(&p, QRectF(x, 0, 8, h), QStringLiteral("chevron.down"), 8, Theme::muted());
}

void TitlePill::mouseReleaseEvent(QMouseEvent *e)
{
    // A press that is dragged off the pill before release does not count as a click.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Q_EMIT clicked();
}

// ---------------------------------------------------------------- header row

HeaderRow::HeaderRow(RootController *controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("headerRow"));
    setFixedHeight(rowHeight);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_back = iconButton(QStringLiteral("chevron.backward"), 14, "返回项目库", "backButton");
    connect(m_back, &QAbstractButton::clicked, controller, &RootController::goBack);
    m_title = new TitlePill(this);
    connect(m_title, &TitlePill::clicked, this, [this] { m_controller->setShowProjectInfo(true); });
    // This spacing has to stay the first item of the row: refresh() fetches it by index 0 to
    // change its width.
    m_row->addSpacing(backInsetWithSidebar);
    m_row->addWidget(m_back);
    m_row->addSpacing(10);
    m_row->addWidget(m_title);
    // Takes up the spare width, which pushes the badge and the buttons to the right end.
    m_row->addSpacerItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Starts without a project; refresh() puts a badge for the selected one in its place.
    m_badge = new SyncStatusView(nullptr, this);
    m_badge->setObjectName(QStringLiteral("syncBadge"));
    m_row->addWidget(m_badge);
    m_row->addSpacing(10);
    m_delete = iconButton(QStringLiteral("trash"), 14, "删除项目", "deleteButton");
    connect(m_delete, &QAbstractButton::clicked, this, [this] { m_controller->setShowDeleteProject(true); });
    m_row->addWidget(m_delete);
    m_row->addSpacing(10);
    m_share = iconButton(QStringLiteral("square.and.arrow.up"), 14,
                         "分享 / 交付：导出长图 / PDF / CSV，或生成客户查看链接", "shareButton");
    connect(m_share, &QAbstractButton::clicked, this, [this] { m_controller->setShowShare(true); });
    m_row->addWidget(m_share);
    m_row->addSpacing(10);
    m_permission = iconButton(QStringLiteral("person.2"), 13, "权限", "permissionButton");
    connect(m_permission, &QAbstractButton::clicked, this,
            [this] { m_controller->setPermissionProject(m_controller->selectedProject()); });
    m_row->addWidget(m_permission);
    m_row->addSpacing(10);
    m_activity = iconButton(QStringLiteral("clock.arrow.circlepath"), 14, "动态", "activityButton");
    connect(m_activity, &QAbstractButton::clicked, this, [this] { m_controller->setShowActivity(true); });
    m_row->addWidget(m_activity);
    m_row->addSpacing(14);

    // The content is made on demand from the project selected at that moment, with the edit right
    // read then as well. The null return covers the case of no selection.
    m_info = new Popover(m_title, Popover::Edge::Bottom, Popover::Alignment::Leading, [this]() -> QWidget * {
        model::Project *p = m_controller->selectedProject();
        if (!p)
            return nullptr;
        // Relies on the permission levels being ordered, so that every level from canEdit upwards
        // may edit.
        const bool canEdit = m_controller->effectivePermission(p) >= model::PermissionLevel::canEdit;
        return new projects::ProjectInfoCard(p, canEdit, [this] { m_controller->editFromInfo(); });
    });
    // Reports back when the popover opens or closes by itself; otherwise the controller's flag
    // would be out of date and refresh() would present it again.
    connect(m_info, &Popover::presentedChanged, this, [this](bool on) { m_controller->setShowProjectInfo(on); });
    refresh();
}

GhostButton *HeaderRow::iconButton(const QString &symbol, qreal size, const char *tooltipKey, const char *name)
{
    auto *b = new GhostButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setSymbol(symbol, size, Palette::secondary);
    b->setFixedSize(28, 28);
    b->setToolTip(L(tooltipKey));
    // The untranslated key is kept beside the button so that changeEvent() can look the tooltip up
    // again; a button made without this helper would keep its old language.
    m_tooltips.append({b, tooltipKey});
    return b;
}

void HeaderRow::changeEvent(QEvent *e)
{
    QWidget::changeEvent(e);
    // The row lives as long as the window: its tooltips follow the language.
    if (e->type() == QEvent::LanguageChange)
        for (const auto &[button, key] : std::as_const(m_tooltips))
            button->setToolTip(L(key));
}

void HeaderRow::refresh()
{
    RootController *c = m_controller;
    model::Project *p = c->selectedProject();
    const bool open = p;
    // The leading space before the back button follows the sidebar.
    if (auto *spacer = m_row->itemAt(0)->spacerItem()) {
        const int inset = c->sidebarVisible() ? backInsetWithSidebar : backInsetWithoutSidebar;
        if (spacer->sizeHint().width() != inset) {
            spacer->changeSize(inset, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            // The layout caches its items' sizes, so a changed spacer takes effect only after the
            // layout is invalidated.
            m_row->invalidate();
        }
    }
    // The casts give the list one common element type, which a braced list in a range-for needs.
    for (QWidget *w : {static_cast<QWidget *>(m_back), static_cast<QWidget *>(m_title),
                       static_cast<QWidget *>(m_badge), static_cast<QWidget *>(m_share),
                       static_cast<QWidget *>(m_permission), static_cast<QWidget *>(m_activity)})
        w->setVisible(open);
    // Testing open first keeps the ownership check from being asked about a null project.
    m_delete->setVisible(open && c->isOwnedByUser(p));
    if (open) {
        m_title->setProject(p->name(), p->client(), SearchMatcher::aspectText(p->orientationRawValue()));
        if (m_badgeProject != p) {
            // The badge follows one project; a new one is made for another.
            const int index = m_row->indexOf(m_badge);
            auto *badge = new SyncStatusView(p, this);
            badge->setObjectName(QStringLiteral("syncBadge"));
            m_row->insertWidget(index, badge);
            // The new badge has already taken the old one's index. Deferred deletion keeps the old
            // widget alive until control returns to the event loop, in case one of its own signals
            // led here.
            m_badge->deleteLater();
            m_badge = badge;
            m_badgeProject = p;
        }
    }
    // Acting only on a difference stops the popover's presentedChanged signal and this method from
    // setting each other off in turn.
    if (m_info->isPresented() != c->showProjectInfo()) {
        if (c->showProjectInfo() && open)
            m_info->setPresented(true);
        else if (!c->showProjectInfo())
            m_info->setPresented(false);
    }
    update();
}

void HeaderRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
    if (m_controller->sidebarVisible()) {
        p.fillRect(QRectF(0, 0, 264, height()), Theme::surface());
        // The line is the last pixel of the 264-wide sidebar band, from 263 to 264.
        p.fillRect(QRectF(263, 0, 1, height()), Theme::divider());
    }
    // Drawn last, so that the bottom line runs unbroken across the sidebar band and the rest.
    p.fillRect(QRectF(0, height() - 1, width(), 1), Theme::divider());
}

} // namespace window

#include "moc_HeaderRow.cpp"
