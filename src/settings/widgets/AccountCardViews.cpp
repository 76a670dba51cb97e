/*
 * Builds two account cards as thin views over controllers they create for themselves. Input goes
 * from a field or button to the controller, which answers with changed; refresh() then copies the
 * controller's state into the widgets. Each constructor creates every widget that refresh()
 * touches before it connects that signal and calls refresh() for the starting state. In the
 * deletion card the alert and the controller's confirming flag follow each other in both
 * directions.
 */
#include "settings/widgets/AccountCardViews.h"

#include "foundation/Localization.h"
#include "settings/widgets/SettingsFieldBox.h"
#include "ui/controls/SettingsControls.h"
#include "ui/controls/TextField.h"
#include "ui/theme/Alert.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;

namespace settings {


// ---------------------------------------------------------------- password

ChangePasswordCard::ChangePasswordCard(backend::AuthService *auth,
                                       std::function<void(std::function<QString()>)> onResult,
                                       QWidget *parent)
    : QWidget(parent), m_controller(new ChangePasswordController(auth, std::move(onResult), this))
{
    setObjectName(QStringLiteral("changePasswordCard"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *group = new SettingsGroup(L("修改密码"), this);
    // Titles, bindings and the values in refresh() share one index order: current, next, confirm.
    // Reordering one list alone would put a field under the wrong title or fill it with another
    // field's text.
    const QList<const char *> titles{"当前密码", "新密码（至少 6 位）", "确认新密码"};
    ChangePasswordController *c = m_controller;
    const QList<std::pair<std::function<QString()>, std::function<void(const QString &)>>> bindings{
        {[c] { return c->current(); }, [c](const QString &t) { c->setCurrent(t); }},
        {[c] { return c->next(); }, [c](const QString &t) { c->setNext(t); }},
        {[c] { return c->confirm(); }, [c](const QString &t) { c->setConfirm(t); }},
    };
    for (int i = 0; i < 3; ++i) {
        auto *box = new SettingsFieldBox(QSize(240, 28), group);
        TextField *field = box->field();
        field->setEchoMode(QLineEdit::Password);
        field->setObjectName(QStringLiteral("passwordField%1").arg(i));
        field->setTextBinding(Binding<QString>{bindings.at(i).first, bindings.at(i).second});
        m_fields.append(field);
        group->addRow(new SettingsRow(L(titles.at(i)), box, {}, false, group));
    }
    auto *line = new QWidget(group);
    auto *lh = new QHBoxLayout(line);
    lh->setContentsMargins(0, 14, 0, 0);
    m_hint = plainTextLabel(QString(), Theme::font(13), Palette::danger, line);
    m_hint->setObjectName(QStringLiteral("passwordHint"));
    lh->addWidget(m_hint);
    lh->addStretch();
    m_submit = new SettingsButton(L("更新密码"), std::nullopt, [c] { c->submit(); }, line);
    m_submit->setProminent(true);
    lh->addWidget(m_submit);
    group->contentLayout()->addWidget(line);
    v->addWidget(group);
    connect(m_controller, &ChangePasswordController::changed, this, &ChangePasswordCard::refresh);
    refresh();
}

QString ChangePasswordCard::hintText() const
{
    // isHidden() looks at the label's own flag, so a hint is reported even while the card is not
    // on screen; isVisible() would be false then.
    return m_hint->isHidden() ? QString() : m_hint->text();
}

void ChangePasswordCard::refresh()
{
    const auto hint = m_controller->hint();
    m_hint->setVisible(bool(hint));
    m_hint->setText(hint.value_or(QString()));
    m_submit->setBusy(m_controller->isBusy());
    m_submit->setEnabled(m_controller->canSubmit());
    const QList<QString> values{m_controller->current(), m_controller->next(), m_controller->confirm()};
    // Writes only where the texts differ, so the field being typed in is left alone as long as the
    // controller holds the same text. A value that the controller changes by itself still reaches
    // its field.
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i)->text() != values.at(i))
            m_fields.at(i)->setText(values.at(i));
}

// ---------------------------------------------------------------- deletion

DeleteAccountCard::DeleteAccountCard(backend::AuthService *auth, std::function<void()> onDeleted,
                                     std::function<void(std::function<QString()>)> onResult, QWidget *parent)
    : QWidget(parent),
      m_controller(new DeleteAccountController(auth, std::move(onDeleted), std::move(onResult), this))
{
    setObjectName(QStringLiteral("deleteAccountCard"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *group = new SettingsGroup(L("危险区"), this);
    DeleteAccountController *c = m_controller;
    // The click only raises the confirming flag. refresh() presents the alert from it, and the
    // deletion starts from the alert's destructive action.
    m_button = new SettingsButton(L("注销账号"), std::nullopt, [c] { c->setConfirming(true); }, group);
    m_button->setDestructive(true);
    group->addRow(new SettingsRow(L("注销账号"), m_button,
                                  {L("注销账号将永久删除你的账号及全部由你创建的项目（镜头 / 参考图 / 评论 / 通告单等），无法恢复。")},
                                  true, group));
    v->addWidget(group);

    // The alert keeps the action's closure, so the closure tracks the controller and does nothing
    // once it is destroyed.
    QPointer<DeleteAccountController> guard(c);
    // Worded each time it is read: a language chosen while it shows
    // rewords it.
    m_confirm = showAlert(
        this, [] { return L("确认注销账号？"); }, []() -> std::optional<QVariant> { return QVariant(true); },
        [](const QVariant &) -> std::optional<QString> { return L("此操作不可恢复，将删除你的账号和全部由你创建的数据。"); },
        [guard](const QVariant &) -> QList<AlertAction> {
            // Cancelling carries no callback of its own; the flag is lowered by the
            // presentedChanged handler below.
            return {{L("取消"), AlertAction::Role::cancel, {}},
                    {L("永久注销"), AlertAction::Role::destructive, [guard] {
                         if (guard)
                             guard->performDeletion();
                     }}};
        });
    // Lowers the flag however the alert was closed. If it stayed raised, the next refresh() would
    // find flag and alert different and present the alert again.
    connect(m_confirm, &Sheet::presentedChanged, this, [c](bool shown) {
        if (!shown)
            c->setConfirming(false);
    });
    connect(m_controller, &DeleteAccountController::changed, this, &DeleteAccountCard::refresh);
    refresh();
}

void DeleteAccountCard::refresh()
{
    m_button->setBusy(m_controller->isBusy());
    // Off while the deletion runs, so this button cannot open the alert for a second request.
    m_button->setEnabled(!m_controller->isBusy());
    // The comparison ends the round trip: closing the alert lowers the flag, which can bring
    // control back here, and by then both sides are equal and nothing is set again.
    if (m_controller->isConfirming() != m_confirm->isPresented())
        m_confirm->setPresented(m_controller->isConfirming());
}

} // namespace settings

#include "moc_AccountCardViews.cpp"
