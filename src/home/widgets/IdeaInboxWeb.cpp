#include "home/widgets/IdeaInboxWeb.h"

#include "foundation/Localization.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;

namespace home {

IdeaInboxWeb::IdeaInboxWeb(const QString &accessToken, const QString &refreshToken, QWidget *parent)
    : QWidget(parent), m_access(accessToken), m_refresh(refreshToken)
{
    auto *v = new QVBoxLayout(this);
    v->addStretch();
    auto *title = new QLabel(L("灵感箱"), this);
    title->setAlignment(Qt::AlignCenter);
    styleLabel(title, Theme::font(18, QFont::DemiBold), Palette::ink);
    v->addWidget(title);
    auto *hint = new QLabel(L("收集来的灵感会出现在这里。"), this);
    hint->setAlignment(Qt::AlignCenter);
    styleLabel(hint, Theme::font(13), Palette::muted);
    v->addWidget(hint);
    v->addStretch();
}

void IdeaInboxWeb::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
}

} // namespace home
