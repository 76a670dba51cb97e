#include "home/widgets/IdeaBoardWeb.h"

#include "foundation/Localization.h"
#include "ui/theme/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

using foundation::L;

namespace home {

IdeaBoardWeb::IdeaBoardWeb(const QString &projectId, const QString &accessToken, const QString &refreshToken,
                           QWidget *parent)
    : QWidget(parent), m_projectId(projectId), m_accessToken(accessToken), m_refreshToken(refreshToken)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    auto *title = new QLabel(L("灵感板"), this);
    title->setFont(ui::Theme::font(15, QFont::DemiBold));
    column->addWidget(title);
    column->addStretch(1);
}

} // namespace home
