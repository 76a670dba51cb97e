#pragma once

// The share and deliver sheet of a project. `scopeShots` are the shots an
// export covers (none: every shot of the project). This form shows what the
// sheet will export and delivers the shooting-plan PDF: a save dialog with
// the suggested name, then the export; a failure shows
// "拍摄计划 PDF 生成失败，请重试" for 2.2 s. The other exports and links come
// with the export screens.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QTimer;

namespace model { class Project; class Shot; }

namespace exporting {

class ShareSheet : public QWidget
{
    Q_OBJECT
public:
    ShareSheet(model::Project *project, std::optional<QList<model::Shot *>> scopeShots, QWidget *parent = nullptr);
    model::Project *project() const;
    // The number of shots an export covers.
    int scopeCount() const { return m_count; }
    bool isFiltered() const { return m_filtered; }

    // Asks where to save: the suggested file name in, the chosen path out
    // (none when the user cancelled). The default is a save dialog that
    // offers PDF files only.
    using SaveChooser = std::function<std::optional<QString>(const QString &suggestedName)>;
    void setSaveChooser(SaveChooser chooser) { m_chooser = std::move(chooser); }

    // The shooting-plan PDF step, as its button runs it: asks where to save,
    // writes the PDF there (the project's saved scene order) and, when that
    // fails, shows "拍摄计划 PDF 生成失败，请重试" for 2.2 s. True when the
    // file was saved; false when it failed or the user cancelled.
    bool savePlanPdf();
    QAbstractButton *planPdfButton() const { return m_planButton; }
    // The failure text while it shows (empty otherwise).
    QString failureText() const;
    QSize sizeHint() const override { return {520, 300}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::optional<QString> askWhereToSave(const QString &suggestedName);

    QPointer<model::Project> m_project;
    int m_count = 0;
    bool m_filtered = false;
    SaveChooser m_chooser;
    QAbstractButton *m_planButton = nullptr;
    QLabel *m_failure = nullptr;
    QTimer *m_failureTimer = nullptr;
};

} // namespace exporting
