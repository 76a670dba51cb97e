#pragma once

// The product feedback form, the body of the settings' "用户反馈" page: an
// intro line, one group with the category (segmented), the title field and
// the description with its category hint, the privacy note with the
// platform and version, the failure text, and "提交反馈"; after a success a
// thank-you with "再写一条". State and rules:
// review::FeedbackComposerController.

#include "review/FeedbackComposerController.h"

#include <QWidget>

class QLabel;
class QStackedLayout;
namespace ui { class SettingsButton; class SettingsGroup; class SettingsSegmented; class TextEditor; class TextField; }

namespace review {

class FeedbackComposerView : public QWidget
{
    Q_OBJECT
public:
    explicit FeedbackComposerView(FeedbackComposerController::Services services = FeedbackComposerController::Services(),
                                  QWidget *parent = nullptr);

    FeedbackComposerController *controller() const { return m_controller; }
    ui::TextField *titleField() const { return m_title; }
    ui::TextEditor *detailsEditor() const { return m_details; }
    ui::SettingsSegmented *categoryControl() const { return m_category; }
    ui::SettingsButton *submitButton() const { return m_submit; }
    ui::SettingsButton *writeAnotherButton() const { return m_again; }
    ui::SettingsGroup *fieldsGroup() const { return m_group; }
    QString hintText() const;
    QString privacyText() const;
    QString errorText() const;
    bool showsDoneState() const;

protected:
    void changeEvent(QEvent *) override;

private:
    void refresh();

    FeedbackComposerController *m_controller;
    ui::SettingsGroup *m_group = nullptr;
    ui::SettingsSegmented *m_category = nullptr;
    ui::TextField *m_title = nullptr;
    ui::TextEditor *m_details = nullptr;
    QLabel *m_hint = nullptr;
    QLabel *m_privacy = nullptr;
    QLabel *m_error = nullptr;
    ui::SettingsButton *m_submit = nullptr;
    ui::SettingsButton *m_again = nullptr;
    QWidget *m_form = nullptr;
    QWidget *m_done = nullptr;
};

} // namespace review
