#include "collab/widgets/NotificationsPanel.h"
#include "ui/theme/OverlayScrollers.h"

#include "foundation/Iso8601.h"
#include "foundation/Localization.h"
#include "ui/controls/RowHover.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Paint.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using foundation::Lf;

namespace collab {

namespace {

// One notification: a monogram, the summary and the project's name.
class NotificationRowView : public RowHover
{
public:
    NotificationRowView(const QString &initial, const QString &summary, const QString &project, bool isNew,
                        std::function<void()> onClick, QWidget *parent)
        : RowHover(parent), m_initial(initial), m_new(isNew), m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        auto *v = new QVBoxLayout(this);
        v->setContentsMargins(50, 8, 24, 8);
        v->setSpacing(2);
        auto *title = new QLabel(summary, this);
        styleLabel(title, Theme::font(13, QFont::Medium), Palette::ink);
        title->setWordWrap(true);
        auto *sub = new QLabel(project, this);
        styleLabel(sub, Theme::font(12), Palette::muted);
        v->addWidget(title);
        v->addWidget(sub);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        RowHover::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(12, 10, 28, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::monogramBackground());
        p.drawEllipse(circle);
        p.setPen(Theme::monogramInk());
        p.setFont(Theme::font(13, QFont::Medium));
        p.drawText(circle, Qt::AlignCenter, m_initial);
        if (m_new) {
            p.setPen(Qt::NoPen);
            p.setBrush(Theme::danger());
            p.drawEllipse(QRectF(width() - 16, height() / 2.0 - 3, 6, 6));
        }
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onClick)
            m_onClick();
    }

private:
    QString m_initial;
    bool m_new;
    std::function<void()> m_onClick;
};

} // namespace

NotificationsPanel::NotificationsPanel(QList<Row> items, QHash<QUuid, cloudsync::ShotCommentSync::ProfileRow> profiles,
                                       double lastSeen, std::function<void(const Row &)> onTap,
                                       std::function<void()> onMarkAllRead, QWidget *parent)
    : QWidget(parent), m_items(std::move(items)), m_profiles(std::move(profiles)), m_lastSeen(lastSeen),
      m_onTap(std::move(onTap)), m_onMarkAllRead(std::move(onMarkAllRead))
{
    setFixedSize(panelWidth, panelHeight);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(0);
    auto *header = new QWidget(this);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(16, 12, 10, 10);
    auto *title = new QLabel(L("通知"), header);
    title->setObjectName(QStringLiteral("notificationsTitle"));
    styleLabel(title, Theme::font(15, QFont::DemiBold, -0.2), Palette::ink);
    h->addWidget(title);
    h->addStretch();
    auto *markAll = new GhostButton(header);
    markAll->setObjectName(QStringLiteral("markAllRead"));
    markAll->setLabel(L("全部已读"), Theme::font(13, QFont::Medium), Palette::secondary);
    markAll->setPadding(QMargins(8, 4, 8, 4));
    connect(markAll, &QAbstractButton::clicked, this, [this] {
        if (m_onMarkAllRead)
            m_onMarkAllRead();
    });
    h->addWidget(markAll);
    v->addWidget(header);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(6, 0, 6, 6);
    m_list->setSpacing(2);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // the scroll area turns it on
    ui::OverlayScrollers::apply(scroll);
    v->addWidget(scroll, 1);
    rebuild();
}

void NotificationsPanel::setItems(const QList<Row> &items,
                                  const QHash<QUuid, cloudsync::ShotCommentSync::ProfileRow> &profiles)
{
    m_items = items;
    m_profiles = profiles;
    rebuild();
}

void NotificationsPanel::setLastSeen(double lastSeen)
{
    m_lastSeen = lastSeen;
    rebuild();
}

bool NotificationsPanel::isNew(const Row &row, double lastSeen)
{
    const auto at = foundation::parseServerTimestamp(row.created_at);
    return at && double(at->toMSecsSinceEpoch()) / 1000.0 > lastSeen;
}

QString NotificationsPanel::summary(const Row &row, const QString &actorName)
{
    const QString shot = row.shot_number.value_or(QString());
    if (row.kind == QLatin1String("comment"))
        return row.is_mention ? Lf("%@ 在镜头 %@ 中提到了你", actorName, shot) : Lf("%@ 评论了镜头 %@", actorName, shot);
    if (row.kind == QLatin1String("invite"))
        return Lf("%@ 邀请你加入项目", actorName);
    if (row.kind == QLatin1String("callsheet"))
        return L("通告单有更新");
    return row.body.value_or(row.kind);
}

void NotificationsPanel::rebuild()
{
    while (QLayoutItem *item = m_list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows = 0;
    if (m_items.isEmpty()) {
        auto *empty = new QLabel(L("暂无通知"), this);
        empty->setAlignment(Qt::AlignCenter);
        styleLabel(empty, Theme::font(13, QFont::Medium), Palette::muted);
        m_list->addStretch();
        m_list->addWidget(empty);
        m_list->addStretch();
        return;
    }
    for (const Row &row : std::as_const(m_items)) {
        QString actor = row.actor_name.value_or(QString());
        if (row.actor_id) {
            const auto it = m_profiles.constFind(*row.actor_id);
            if (it != m_profiles.constEnd() && it->display_name && !it->display_name->isEmpty())
                actor = *it->display_name;
        }
        if (actor.isEmpty())
            actor = L("成员");
        const QString initial = actor.left(1).toUpper();
        const Row copy = row;
        auto *view = new NotificationRowView(initial, summary(row, actor), row.project_name, isNew(row, m_lastSeen),
                                             [this, copy] {
                                                 if (m_onTap)
                                                     m_onTap(copy);
                                             },
                                             this);
        m_list->addWidget(view);
        ++m_rows;
    }
    m_list->addStretch();
}

void NotificationsPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Paint::card(&p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, Theme::card(), Theme::border(), 1);
}

} // namespace collab
