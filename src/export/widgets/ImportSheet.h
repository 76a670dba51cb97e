#pragma once

// The storyboard import sheet ("导入分镜表", 620 x 720): paste a table or
// choose a CSV/TSV file, check which field each column feeds, look at the
// problems and the first shots, and import. State and rules live in its
// ImportSheetController; the sheet shows them and forwards input.
//
//   new ImportSheet([](const QList<StoryboardTableImport::Row> &rows, const QString &fileName) { ... });

#include "export/ImportSheetController.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace ui {
class DialogPrimaryButton;
class DialogSecondaryButton;
class SettingsButton;
class SettingsGroup;
class SettingsPicker;
class SettingsRow;
class SheetHeader;
} // namespace ui

namespace exporting {

class ImportSheet : public QWidget
{
    Q_OBJECT
public:
    explicit ImportSheet(ImportSheetController::OnImport onImport, QWidget *parent = nullptr);

    // Replaces the open dialog (tests): it answers with a path, or none.
    using FileChooser = std::function<void(QWidget *parent, std::function<void(const QString &path)> chosen)>;
    static void setFileChooser(FileChooser chooser);

    ImportSheetController *controller() const { return m_controller; }
    QPlainTextEdit *editor() const { return m_editor; }
    ui::DialogPrimaryButton *importButton() const { return m_import; }
    QLabel *errorLabel() const { return m_error; }
    QWidget *mappingSection() const { return m_mapping; }
    QWidget *previewSection() const { return m_preview; }
    ui::SettingsGroup *mappingGroup() const { return m_mappingGroup; }
    // The listed title of a column's row (tests).
    QString columnRowTitle(int column) const;
    // The field a column's picker shows (tests).
    QString pickerTitle(int column) const;
    void chooseFile();
    QSize sizeHint() const override { return {620, 720}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();
    void rebuildMapping();
    void rebuildPreview();
    void retranslate();

    ImportSheetController *m_controller;
    ui::SheetHeader *m_header = nullptr;
    QLabel *m_hint = nullptr;
    ui::SettingsButton *m_chooseButton = nullptr;
    ui::SettingsButton *m_templateButton = nullptr;
    ui::SettingsGroup *m_mappingGroup = nullptr;
    QLabel *m_mappingNote = nullptr;
    ui::DialogSecondaryButton *m_cancel = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QString m_shownSource; // the controller's text the field shows
    QLabel *m_error = nullptr;
    QWidget *m_mapping = nullptr;
    QVBoxLayout *m_mappingRows = nullptr;
    QList<QPointer<ui::SettingsPicker>> m_pickers; // one per column, in order
    QList<QPointer<ui::SettingsRow>> m_columnRows;
    QWidget *m_preview = nullptr;
    QVBoxLayout *m_previewRows = nullptr;
    ui::DialogPrimaryButton *m_import = nullptr;
    const void *m_mappedFor = nullptr;
    QString m_mappingKey;
    QString m_previewKey;
};

} // namespace exporting
