// The crew card of the call sheet: the people of the day (name, role, call
// time) and the picker of the project's members.

#include "shootdays/callsheet/widgets/CallSheetParts.h"

#include "foundation/Localization.h"
#include "media/AvatarInitial.h"
#include "media/widgets/AvatarImage.h"
#include "model/RoleTag.h"
#include "model/ShootDay.h"
#include "model/ShootDayMember.h"
#include "model/TextLimits.h"
#include "shootdays/callsheet/widgets/CallSheetPartKit.h"
#include "ui/theme/DialogChrome.h"
#include "ui/controls/ComboField.h"
#include "ui/controls/TextField.h"
#include "ui/controls/TimeField.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Symbols.h"
#include "ui/theme/Theme.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using foundation::L;
using namespace model;

namespace shootdays::callsheet::parts {

struct CrewCard::Row
{
    QWidget *widget = nullptr;
    ThinRule *rule = nullptr;
    media::AvatarImage *avatar = nullptr;
    ui::TextField *name = nullptr;
    ui::ComboField *role = nullptr;
    ui::TimeField *time = nullptr;
    ui::GhostButton *remove = nullptr;
    QPointer<ShootDayMember> member;
};

CrewCard::CrewCard(CallSheetController *controller, QWidget *parent) : Card(parent), m_c(controller)
{
    setObjectName(QStringLiteral("crewCard"));
    QLabel *title = nullptr;
    const SectionLayout section =
        layOutSection(this, QMargins(18, 14, 18, 14), QStringLiteral("person.2"), L("人员到场"), &title);
    followWording(title, [] { return L("人员到场"); });
    auto *add = new ui::GhostButton(section.header->parentWidget());
    add->setObjectName(QStringLiteral("addPersonButton"));
    m_add = add;
    add->setSymbol(QStringLiteral("plus"), 13, ui::Palette::secondary);
    add->setFixedSize(26, 24);
    ui::followLanguage(add, [add] { add->setToolTip(L("添加人员")); });
    connect(add, &QAbstractButton::clicked, this, [this] {
        if (m_c)
            m_c->addPerson(m_c->activeDay());
    });
    section.header->addWidget(add);
    m_none = emptyNote(this, QStringLiteral("noCrew"), L("还没有人员"), 22);
    followWording(m_none, [] { return L("还没有人员"); });
    section.column->addWidget(m_none);
    auto *rows = new QWidget(this);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    section.column->addWidget(rows);
}

void CrewCard::refresh()
{
    ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    if (!day)
        return;
    tint(m_none, ui::Palette::muted);
    QList<ShootDayMember *> members;
    for (ShootDayMember *m : day->sortedMembers())
        if (m->isLive())
            members.append(m);
    m_none->setVisible(members.isEmpty());
    // Rows are kept by position and pointed at the person now there, so a
    // field being typed in survives a pull that renews the people.
    QWidget *host = m_rows->parentWidget();
    while (m_rowList.size() < members.size()) {
        auto *row = new Row;
        row->rule = new ThinRule(host, 0.5);
        row->rule->setContentsMargins(18, 0, 18, 0);
        row->widget = new QWidget(host);
        row->widget->setObjectName(QStringLiteral("crewRow"));
        auto *r = new QHBoxLayout(row->widget);
        r->setContentsMargins(18, 9, 18, 9);
        r->setSpacing(9);
        const ui::AvatarColors first = ui::avatarColorsAt(0);
        row->avatar = new media::AvatarImage(std::nullopt, 28, QString(), first.background, first.foreground, row->widget);
        row->avatar->setObjectName(QStringLiteral("crewAvatar"));
        r->addWidget(row->avatar);
        QPointer<CallSheetController> c = m_c;
        Row *self = row;
        row->name = new ui::TextField(row->widget);
        row->name->setObjectName(QStringLiteral("crewName"));
        ui::followLanguage(row->name, [field = row->name] { field->setPlaceholder(L("姓名")); });
        row->name->setFontSpec(14, QFont::Medium);
        row->name->setTextBinding({[self] { return self->member ? self->member->name() : QString(); },
                                   [c, self](const QString &v) {
                                       if (c && self->member)
                                           c->setMemberName(self->member, self->member->day(), v);
                                   }});
        row->name->setLengthLimit(model::textlimits::name);
        r->addWidget(row->name, 1);
        row->role = new ui::ComboField(row->widget);
        row->role->setObjectName(QStringLiteral("crewRole"));
        ui::followLanguage(row->role, [field = row->role] { field->setPlaceholder(L("角色")); });
        ui::followLanguage(row->role, [field = row->role] { field->setPresets(RoleTag::presetLabels()); });
        row->role->setFont(ui::Theme::font(12, QFont::Medium));
        row->role->setTextColor(ui::Palette::secondary);
        row->role->setHugContent(true);
        row->role->setFixedWidth(76);
        row->role->setTextBinding({[self] { return self->member ? self->member->role() : QString(); },
                                   [c, self](const QString &v) {
                                       if (c && self->member)
                                           c->setMemberRole(self->member, self->member->day(), v);
                                   }});
        row->role->field()->setLengthLimit(model::textlimits::name);
        r->addWidget(row->role);
        row->time = new ui::TimeField({[c, self] {
                                           return c && self->member ? c->memberCallTimeValue(self->member, self->member->day())
                                                                    : QDateTime();
                                       },
                                       [c, self](const QDateTime &v) {
                                           if (c && self->member)
                                               c->setMemberCallTime(self->member, self->member->day(), v);
                                       }},
                                      row->widget);
        row->time->setObjectName(QStringLiteral("crewTime"));
        row->time->setValueFont(ui::Theme::font(14, QFont::Medium));
        row->time->setPlain(true);
        r->addWidget(row->time);
        row->remove = new ui::GhostButton(row->widget);
        row->remove->setObjectName(QStringLiteral("removePersonButton"));
        row->remove->setSymbol(QStringLiteral("minus.circle"), 14, ui::Palette::muted);
        row->remove->setFixedSize(22, 22);
        connect(row->remove, &QAbstractButton::clicked, this, [c, self] {
            if (c && self->member)
                c->removePerson(self->member, self->member->day());
        });
        r->addWidget(row->remove);
        m_rows->addWidget(row->rule);
        m_rows->addWidget(row->widget);
        m_rowList.append(row);
    }
    while (m_rowList.size() > members.size()) {
        Row *row = m_rowList.takeLast();
        delete row->rule;
        delete row->widget;
        delete row;
    }
    for (int i = 0; i < members.size(); ++i) {
        Row *row = m_rowList.at(i);
        // Another person took the place of the one whose row is being typed
        // in (somebody above was removed, here or by a pull): the edit ends,
        // so the next key does not rename the person now in the row.
        // Its time panel closes likewise, so that the next pick in it does
        // not set the time of the person now in the row.
        // A pull makes every person anew: the one in the row is the same
        // person when order, name and account are the same (two people put
        // on the day on two machines at once can share an order).
        QWidget *focus = QApplication::focusWidget();
        const ShootDayMember *was = row->member;
        const ShootDayMember *now = members.at(i);
        const bool otherPerson = was && was != now
            && (was->sortOrder() != now->sortOrder() || was->name() != now->name()
                || was->userId().value_or(QString()).compare(now->userId().value_or(QString()), Qt::CaseInsensitive) != 0);
        if (otherPerson && focus && row->widget->isAncestorOf(focus))
            focus->clearFocus();
        if (otherPerson)
            row->time->dismiss();
        row->member = members.at(i);
        row->rule->setVisible(i > 0);
        // The account's picture where the person is linked to one that has
        // a picture, else the initial on the colours of the row's place.
        const ui::AvatarColors colours = ui::avatarColorsAt(i);
        row->avatar->setPath(m_c->avatarPathFor(members.at(i)));
        row->avatar->setInitial(media::firstCharacter(members.at(i)->name()));
        row->avatar->setColors(colours.background, colours.foreground);
        row->name->refresh();
        row->role->refresh();
        row->time->update();
    }
    if (m_c->isMemberPickerShown()) {
        QStringList sig;
        for (const CallSheetPickPerson &p : m_c->candidates())
            sig << p.id + (p.isOnDay(*day) ? u'1' : u'0') + p.name + u'\x1f' + p.roleLabel + u'\x1f'
                       + p.avatarPath.value_or(QString());
        // Made again in the words of another interface language too.
        const QString signature = sig.join(u'|') + (ui::Theme::isDark() ? u'd' : u'l') + L("项目成员");
        const bool opening = !m_panel;
        if (!m_panel || signature != m_panelSignature) {
            discardPanel();
            m_panel = buildPanel();
            m_panelSignature = signature;
        }
        if (!m_watching) {
            // Escape closes the open picker wherever the keyboard is in the
            // window (a field of the card keeps Escape to itself otherwise),
            // and so does a click anywhere outside it (in the notes beside
            // it as on the page), as for a popover.
            qApp->installEventFilter(this);
            m_watching = true;
        }
        m_panel->show();
        placePanel();
        if (opening) {
            // The page scrolls the opened panel into view (it may reach
            // below the last card: the row grows for it).
            m_revealPending = true;
            QTimer::singleShot(0, this, [this] { revealPanel(); });
        }
    } else if (m_panel) {
        discardPanel();
        m_revealPending = false;
        parentWidget()->setMinimumHeight(0);
    }
}

void CrewCard::closePanels()
{
    for (Row *row : std::as_const(m_rowList))
        row->time->dismiss();
}

void CrewCard::revealPanel()
{
    QScrollArea *area = enclosingScrollArea(this);
    if (!m_revealPending || !m_panel || !area || !area->widget())
        return;
    if (!m_watchingRange) {
        // The page grows for the panel a few layout passes later: try again
        // whenever its scroll range changes until the panel is in view.
        m_watchingRange = true;
        connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { revealPanel(); });
    }
    area->ensureWidgetVisible(m_panel, 0, 16);
    const QRect inView = QRect(m_panel->mapTo(area->viewport(), QPoint(0, 0)), m_panel->size());
    if (area->viewport()->rect().contains(inView))
        m_revealPending = false;
}

QWidget *CrewCard::buildPanel()
{
    QWidget *host = parentWidget();
    auto *panel = new Card(host);
    panel->setObjectName(QStringLiteral("memberPicker"));
    // A press on the panel beside its rows stays on it: the page behind
    // would take it as a click on its background, which closes the panel.
    panel->setAttribute(Qt::WA_NoMousePropagation);
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setColor(QColor(0, 0, 0, 31));
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    panel->setGraphicsEffect(shadow);
    panel->setFixedWidth(252);
    QVBoxLayout *col = pickerColumn(panel, L("项目成员"));
    ShootDay *day = m_c ? m_c->activeDay() : nullptr;
    const QList<CallSheetPickPerson> people = m_c ? m_c->candidates() : QList<CallSheetPickPerson>();
    for (int i = 0; i < people.size(); ++i) {
        const CallSheetPickPerson person = people.at(i);
        const bool onDay = day && person.isOnDay(*day);
        auto *button = new ui::GhostButton(panel);
        button->setObjectName(QStringLiteral("candidateRow"));
        button->setProperty("candidate", person.id);
        QHBoxLayout *row = pickerRowLabel(7, 9);
        QWidget *label = row->parentWidget();
        auto *avatar = new media::AvatarImage(person.avatarPath, 22, media::firstCharacter(person.name),
                                              ui::Palette::fillStrong, ui::Palette::secondary, label);
        avatar->setObjectName(QStringLiteral("candidateAvatar"));
        row->addWidget(avatar);
        auto *name = makeLabel(label, 13, QFont::Medium);
        name->setText(person.name.isEmpty() ? L("成员") : person.name);
        tint(name, ui::Palette::ink);
        row->addWidget(name);
        if (!person.roleLabel.isEmpty()) {
            auto *role = makeLabel(label, 11, QFont::Normal);
            role->setText(person.roleLabel);
            tint(role, ui::Palette::muted);
            row->addWidget(role);
        }
        row->addStretch(1);
        if (onDay) {
            auto *check = new QLabel(label);
            setSymbol(check, QStringLiteral("checkmark"), 11, ui::Palette::muted);
            row->addWidget(check);
        }
        button->setLabelWidget(label);
        button->setEnabled(!onDay);
        if (onDay) {
            auto *fade = new QGraphicsOpacityEffect(button);
            fade->setOpacity(0.55);
            button->setGraphicsEffect(fade);
        }
        connect(button, &QAbstractButton::clicked, this, [this, person] {
            if (m_c)
                m_c->addPickedPerson(person, m_c->activeDay());
        });
        col->addWidget(button);
    }
    auto *rule = new ThinRule(panel, 1);
    col->addSpacing(3);
    col->addWidget(rule);
    col->addSpacing(3);
    auto *manual = new ui::GhostButton(panel);
    manual->setObjectName(QStringLiteral("manualEntryRow"));
    // Full width, the text at the leading edge (cut at the end, never on
    // both sides, when a language's text is longer than the panel).
    QHBoxLayout *manualRow = pickerRowLabel(7, 0);
    QWidget *manualLabel = manualRow->parentWidget();
    auto *manualText = makeLabel(manualLabel, 13, QFont::Medium);
    manualText->setObjectName(QStringLiteral("manualEntryText"));
    manualText->setText(L("手动添加（不在成员里的人）"));
    tint(manualText, ui::Palette::ink);
    manualRow->addWidget(manualText, 1);
    manual->setLabelWidget(manualLabel);
    connect(manual, &QAbstractButton::clicked, this, [this] {
        if (!m_c)
            return;
        m_c->setMemberPickerShown(false);
        m_c->addBlankPerson(m_c->activeDay());
    });
    col->addWidget(manual);
    panel->adjustSize();
    return panel;
}

void CrewCard::discardPanel()
{
    if (m_watching) {
        qApp->removeEventFilter(this);
        m_watching = false;
    }
    if (!m_panel)
        return;
    // Hidden while it still has its shadow: the page repaints the shadow's
    // area too (a panel deleted while shown leaves the shadow drawn below
    // the card).
    m_panel->hide();
    m_panel->deleteLater();
    m_panel = nullptr;
}

void CrewCard::placePanel()
{
    if (!m_panel)
        return;
    m_panel->adjustSize();
    const QPoint topRight = mapTo(parentWidget(), rect().topRight());
    m_panel->move(topRight.x() - 14 - m_panel->width(), topRight.y() + 46);
    m_panel->raise();
    // The row is as tall as the panel and its shadow need, so nothing of the
    // panel is cut off and the page scrolls to all of it.
    const int needed = m_panel->geometry().bottom() + 1 + 20;
    if (parentWidget()->minimumHeight() != needed)
        parentWidget()->setMinimumHeight(needed);
}

void CrewCard::resizeEvent(QResizeEvent *e)
{
    Card::resizeEvent(e);
    placePanel();
}

bool CrewCard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_panel && m_c && watched->isWidgetType()) {
        // A press in this window outside the panel and its add button closes
        // the panel; the press still reaches its target. (Told by where it
        // is, not by the widget: a press the panel's rows leave goes on to
        // the page behind them.)
        auto *press = static_cast<QMouseEvent *>(event);
        const QPoint at = press->globalPosition().toPoint();
        const auto covers = [at](const QWidget *w) {
            if (!w || !w->isVisible())
                return false;
            // (The part the page shows: its scrolling cuts it.)
            QRect shown(w->mapToGlobal(QPoint(0, 0)), w->size());
            for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
                shown &= QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
            return shown.contains(at);
        };
        if ((press->button() == Qt::LeftButton || press->button() == Qt::RightButton)
            && static_cast<QWidget *>(watched)->window() == window() && isVisible() && !covers(m_panel)
            && !covers(m_add))
            m_c->setMemberPickerShown(false);
        return false;
    }
    if (event->type() != QEvent::KeyPress || !m_panel || !m_c || !watched->isWidgetType())
        return Card::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    // Only a key of this window (a floating panel of its own keeps its
    // Escape), and only while no sheet lies over the window: the sheet on
    // top takes its Escape first.
    if (static_cast<QWidget *>(watched)->window() != window() || !isVisible())
        return false;
    if (const ui::SheetPresenter *sheets = ui::SheetPresenter::forWidget(this); sheets && !sheets->stack().isEmpty())
        return false;
    m_c->setMemberPickerShown(false);
    return true;
}

} // namespace shootdays::callsheet::parts
