# Applied when the schedule lands: the plan PDF's save step in the share sheet.
p='/work/wt/collab/src/export/widgets/ShareSheet.h'
s=open(p).read()
s=s.replace('''// The share and deliver sheet of a project. `scopeShots` are the shots an
// export covers (none: every shot of the project). This form shows what the
// sheet will export; the exports and links come with the export screens.''','''// The share and deliver sheet of a project. `scopeShots` are the shots an
// export covers (none: every shot of the project). This form shows what the
// sheet will export and delivers the shooting-plan PDF: a save dialog with
// the suggested name, then the export; a failure shows
// "拍摄计划 PDF 生成失败，请重试" for 2.2 s. The other exports and links come
// with the export screens.''')
s=s.replace('''#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>''','''#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QAbstractButton;''')
s=s.replace('''    bool isFiltered() const { return m_filtered; }''','''    bool isFiltered() const { return m_filtered; }

    // Asks where to save (the suggested file name in, the chosen path or none
    // out); the default is the platform's save dialog.
    using SaveChooser = std::function<std::optional<QString>(const QString &suggestedName)>;
    void setSaveChooser(SaveChooser chooser) { m_chooser = std::move(chooser); }
    QAbstractButton *planPdfButton() const { return m_planButton; }
    // The failure text while it shows (empty otherwise).
    QString failureText() const;
    // The plan PDF's action, as its button runs it.
    void savePlanPdf();''')
s=s.replace('''    int m_count = 0;
    bool m_filtered = false;''','''    int m_count = 0;
    bool m_filtered = false;
    SaveChooser m_chooser;
    QAbstractButton *m_planButton = nullptr;
    QLabel *m_failure = nullptr;''')
open(p,'w').write(s)

p='/work/wt/collab/src/export/widgets/ShareSheet.cpp'
s=open(p).read()
s=s.replace('''#include "export/widgets/ShareSheet.h"
''','''#include "export/widgets/ShareSheet.h"

#include "export/PlanPdfExport.h"
#include "ui/theme/Buttons.h"
''')
s=s.replace('''#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>''','''#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>''')
s=s.replace('''    body->addWidget(hint);
    body->addStretch();''','''    body->addWidget(hint);
    body->addSpacing(8);
    auto *plan = new GhostButton(this);
    plan->setObjectName(QStringLiteral("planPdf"));
    plan->setLabel(L("拍摄计划 PDF"), Theme::font(13, QFont::Medium), Palette::ink);
    plan->setPadding(QMargins(10, 6, 10, 6));
    connect(plan, &QAbstractButton::clicked, this, &ShareSheet::savePlanPdf);
    m_planButton = plan;
    body->addWidget(plan, 0, Qt::AlignLeft);
    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("shareFailure"));
    m_failure->setTextFormat(Qt::PlainText);
    styleLabel(m_failure, Theme::font(13, QFont::Medium), Palette::danger);
    m_failure->hide();
    body->addWidget(m_failure);
    body->addStretch();''')
s=s.replace('''model::Project *ShareSheet::project() const''','''QString ShareSheet::failureText() const
{
    return m_failure->isVisible() ? m_failure->text() : QString();
}

void ShareSheet::savePlanPdf()
{
    if (!m_project)
        return;
    const QString suggested = exporting::suggestedPlanPdfName(m_project);
    std::optional<QString> chosen;
    if (m_chooser) {
        chosen = m_chooser(suggested);
    } else {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString path = QFileDialog::getSaveFileName(this, L("拍摄计划 PDF"), QDir(folder).filePath(suggested),
                                                          QStringLiteral("PDF (*.pdf)"));
        if (!path.isEmpty())
            chosen = path;
    }
    if (!chosen)
        return;
    if (exporting::savePlanPdf(m_project, *chosen))
        return;
    m_failure->setText(L("拍摄计划 PDF 生成失败，请重试"));
    m_failure->show();
    QPointer<QLabel> label(m_failure);
    QTimer::singleShot(2200, this, [label] {
        if (label)
            label->hide();
    });
}

model::Project *ShareSheet::project() const''')
open(p,'w').write(s)
p='/work/wt/collab/src/export/widgets/CMakeLists.txt'
s=open(p).read()
s=s.replace("DEPS korvana_ui","DEPS korvana_export korvana_ui")
open(p,'w').write(s)
p='/work/wt/collab/src/export/CMakeLists.txt'
s=open(p).read()
s=s.replace("korvana_library(export QT Core DEPS korvana_foundation)","korvana_library(export QT Core DEPS korvana_shootdays_schedule korvana_model korvana_foundation)")
open(p,'w').write(s)
