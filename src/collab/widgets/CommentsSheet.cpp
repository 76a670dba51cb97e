#include "collab/widgets/CommentsSheet.h"
#include "ui/theme/OverlayScrollers.h"

#include "cloudsync/ShotCommentSync.h"
#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using foundation::Lf;

namespace collab {

CommentsSheet::CommentsSheet(model::Shot *shot, model::Project *project, cloudsync::ShotCommentSync *comments,
                             QWidget *parent)
    : QWidget(parent), m_shot(shot), m_project(project),
      m_comments(comments ? comments : &cloudsync::ShotCommentSync::instance())
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    const QString number = shot ? shot->shotNumber() : QString();
    v->addWidget(new SheetHeader(Lf("镜头 %@ 的评论", number), project ? project->name() : QString(),
                                 [this] { SheetPresenter::dismissSheetOf(this); }, nullptr, this));
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(20, 14, 20, 14);
    m_list->setSpacing(10);
    scroll->setWidget(content);
    content->setAutoFillBackground(false); // the scroll area turns it on
    ui::OverlayScrollers::apply(scroll);
    v->addWidget(scroll, 1);
    load();
}

model::Shot *CommentsSheet::shot() const
{
    return m_shot;
}

model::Project *CommentsSheet::project() const
{
    return m_project;
}

void CommentsSheet::load()
{
    auto *status = new QLabel(L("正在加载评论…"), this);
    status->setAlignment(Qt::AlignCenter);
    styleLabel(status, Theme::font(13, QFont::Medium), Palette::muted);
    m_list->addWidget(status);
    m_list->addStretch();
    if (!m_shot)
        return;
    QPointer<CommentsSheet> self(this);
    QPointer<QLabel> label(status);
    [](QPointer<CommentsSheet> self, QPointer<QLabel> label, cloudsync::ShotCommentSync *comments,
       QUuid shotId) -> QCoro::Task<> {
        QList<cloudsync::ShotCommentSync::CommentRow> rows;
        bool failed = false;
        try {
            rows = co_await comments->fetchComments(shotId);
        } catch (...) {
            failed = true;
        }
        if (!self || !label)
            co_return;
        if (failed) {
            label->setText(L("评论加载失败"));
            co_return;
        }
        if (rows.isEmpty()) {
            label->setText(L("暂无评论"));
            co_return;
        }
        label->hide();
        for (const auto &row : std::as_const(rows)) {
            auto *body = new QLabel(row.body, self);
            body->setWordWrap(true);
            body->setTextInteractionFlags(Qt::TextSelectableByMouse);
            styleLabel(body, Theme::font(13), Palette::ink);
            self->m_list->insertWidget(self->m_list->count() - 1, body);
        }
    }(self, label, m_comments, m_shot->remoteId());
}

void CommentsSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

} // namespace collab
