#include "settings/widgets/SettingsView.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;

namespace settings {

SettingsView::SettingsView(const QString &initialName, const QImage &initialAvatar, SettingsSection initialSection,
                           std::function<void()> onClose, std::function<void()> onProfileChanged, QWidget *parent)
    : QWidget(parent), m_section(initialSection), m_name(initialName), m_avatar(initialAvatar),
      m_onClose(std::move(onClose)), m_onProfileChanged(std::move(onProfileChanged))
{
    setObjectName(QStringLiteral("settingsView"));
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto *side = new QWidget(this);
    side->setFixedWidth(200);
    side->setObjectName(QStringLiteral("settingsSidebar"));
    auto *sv = new QVBoxLayout(side);
    sv->setContentsMargins(10, 18, 10, 18);
    sv->setSpacing(2);
    auto *heading = new QLabel(L("设置"), side);
    styleLabel(heading, Theme::font(13, QFont::Medium), Palette::muted);
    sv->addWidget(heading);
    sv->addSpacing(6);
    for (SettingsSection s : settingsSection::allCases()) {
        auto *b = new GhostButton(side);
        b->setLabel(settingsSection::title(s), Theme::font(14), Palette::ink);
        b->setPadding(QMargins(10, 7, 10, 7));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setActive(s == m_section);
        connect(b, &QAbstractButton::clicked, this, [this, s] { setSection(s); });
        sv->addWidget(b);
        m_sectionButtons.append(b);
    }
    sv->addStretch();
    h->addWidget(side);

    auto *main = new QVBoxLayout;
    main->setContentsMargins(28, 18, 18, 18);
    auto *top = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("settingsTitle"));
    styleLabel(m_title, Theme::font(18, QFont::DemiBold, -0.3), Palette::ink);
    top->addWidget(m_title);
    top->addStretch();
    auto *close = new GhostButton(this);
    close->setObjectName(QStringLiteral("settingsClose"));
    close->setSymbol(QStringLiteral("xmark"), 13, Palette::muted);
    close->setFixedSize(28, 28);
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    top->addWidget(close);
    main->addLayout(top);
    main->addSpacing(12);
    m_pages = new QStackedLayout;
    for (SettingsSection s : settingsSection::allCases())
        m_pages->addWidget(makePage(s));
    main->addLayout(m_pages, 1);
    h->addLayout(main, 1);
    setSection(m_section);
}

QString SettingsView::pageTitle() const
{
    return m_title->text();
}

void SettingsView::setSection(SettingsSection section)
{
    m_section = section;
    m_title->setText(settingsSection::title(section));
    const int index = int(settingsSection::allCases().indexOf(section));
    m_pages->setCurrentIndex(index);
    for (int i = 0; i < m_sectionButtons.size(); ++i)
        static_cast<GhostButton *>(m_sectionButtons.at(i))->setActive(i == index);
}

QWidget *SettingsView::makePage(SettingsSection section)
{
    auto *page = new QWidget(this);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    if (section == SettingsSection::Profile) {
        auto *name = new QLabel(m_name, page);
        name->setObjectName(QStringLiteral("profileName"));
        styleLabel(name, Theme::font(15, QFont::Medium), Palette::ink);
        v->addWidget(new FieldLabel(L("昵称"), page));
        v->addWidget(name);
    } else if (section == SettingsSection::Appearance) {
        v->addWidget(new FieldLabel(L("外观"), page));
        auto *row = new QHBoxLayout;
        const QList<QPair<const char *, QString>> choices{{"跟随系统", QStringLiteral("system")},
                                                          {"浅色", QStringLiteral("light")},
                                                          {"深色", QStringLiteral("dark")}};
        for (const auto &c : choices) {
            auto *b = new GhostButton(page);
            b->setLabel(L(c.first), Theme::font(14), Palette::ink);
            b->setPadding(QMargins(12, 6, 12, 6));
            b->setActive(Theme::appearanceSetting() == c.second);
            const QString value = c.second;
            connect(b, &QAbstractButton::clicked, this, [value] { Theme::setAppearanceSetting(value); });
            connect(Theme::instance(), &Theme::appearanceChanged, b,
                    [b, value] { b->setActive(Theme::appearanceSetting() == value); });
            foundation::Settings::instance().observe(QStringLiteral("mac.appearance"), b,
                                                     [b, value] { b->setActive(Theme::appearanceSetting() == value); });
            row->addWidget(b);
        }
        row->addStretch();
        v->addLayout(row);
    } else {
        auto *hint = new QLabel(L("这一页的设置稍后提供。"), page);
        styleLabel(hint, Theme::font(13), Palette::muted);
        v->addWidget(hint);
    }
    v->addStretch();
    return page;
}

void SettingsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
    p.fillRect(QRect(0, 0, 200, height()), Theme::surface());
}

} // namespace settings
