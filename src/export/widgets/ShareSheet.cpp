#include "export/widgets/ShareSheet.h"

#include "export/PlanPdfExport.h"
#include "foundation/Localization.h"
#include "model/Project.h"
#include "model/Shot.h"
#include "ui/theme/Buttons.h"
#include "ui/theme/DialogChrome.h"
#include "ui/theme/Sheets.h"
#include "ui/theme/Theme.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

using namespace ui;
using foundation::L;
using foundation::Lf;

namespace exporting {

ShareSheet::ShareSheet(model::Project *project, std::optional<QList<model::Shot *>> scopeShots, QWidget *parent)
    : QWidget(parent), m_project(project)
{
    m_filtered = scopeShots.has_value();
    m_count = scopeShots ? int(scopeShots->size()) : (project ? int(project->liveShots().size()) : 0);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(new SheetHeader(L("分享 / 交付"), project ? project->name() : QString(),
                                 [this] { SheetPresenter::dismissSheetOf(this); }, nullptr, this));
    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 18, 20, 20);
    body->setSpacing(8);
    auto *scope = new QLabel(m_filtered ? Lf("导出当前筛选出的 %lld 个镜头", qint64(m_count))
                                        : Lf("导出全部 %lld 个镜头", qint64(m_count)),
                             this);
    scope->setObjectName(QStringLiteral("shareScope"));
    styleLabel(scope, Theme::font(14, QFont::Medium), Palette::ink);
    body->addWidget(scope);
    auto *hint = new QLabel(L("长图、PDF、CSV 与客户查看链接在这里生成。"), this);
    hint->setWordWrap(true);
    styleLabel(hint, Theme::font(13), Palette::muted);
    body->addWidget(hint);
    body->addSpacing(8);
    auto *plan = new GhostButton(this);
    plan->setObjectName(QStringLiteral("planPdf"));
    plan->setLabel(L("拍摄计划 PDF"), Theme::font(13, QFont::Medium), Palette::ink);
    plan->setPadding(QMargins(10, 6, 10, 6));
    connect(plan, &QAbstractButton::clicked, this, [this] { savePlanPdf(); });
    m_planButton = plan;
    body->addWidget(plan, 0, Qt::AlignLeft);
    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("shareFailure"));
    m_failure->setTextFormat(Qt::PlainText);
    styleLabel(m_failure, Theme::font(13, QFont::Medium), Palette::danger);
    m_failure->hide();
    body->addWidget(m_failure);
    m_failureTimer = new QTimer(this);
    m_failureTimer->setSingleShot(true);
    m_failureTimer->setInterval(2200);
    connect(m_failureTimer, &QTimer::timeout, m_failure, &QWidget::hide);
    body->addStretch();
    v->addLayout(body, 1);
}

QString ShareSheet::failureText() const
{
    return m_failure->isVisible() ? m_failure->text() : QString();
}

std::optional<QString> ShareSheet::askWhereToSave(const QString &suggestedName)
{
    if (m_chooser)
        return m_chooser(suggestedName);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // On the heap: the sheet (its parent) may close while the dialog runs.
    QPointer<QFileDialog> dialog = new QFileDialog(this, L("拍摄计划 PDF"), folder);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    dialog->selectFile(suggestedName);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    delete dialog;
    if (!accepted || files.isEmpty())
        return std::nullopt;
    return files.constFirst();
}

bool ShareSheet::savePlanPdf()
{
    if (!m_project)
        return false;
    QPointer<ShareSheet> self(this);
    const std::optional<QString> chosen = askWhereToSave(exporting::suggestedPlanPdfName(m_project));
    // The sheet or its project may have gone while the dialog was open.
    if (!self || !chosen || !m_project)
        return false;
    if (exporting::savePlanPdf(m_project, *chosen))
        return true;
    m_failure->setText(L("拍摄计划 PDF 生成失败，请重试"));
    m_failure->show();
    m_failureTimer->start();
    return false;
}

model::Project *ShareSheet::project() const
{
    return m_project;
}

void ShareSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::card());
}

} // namespace exporting
