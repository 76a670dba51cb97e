#include "ui/controls/FileDialogFolder.h"

#include "foundation/Localization.h"
#include "foundation/Settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QAbstractProxyModel>
#include <QEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPointer>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTreeView>

namespace ui {

namespace {
const QString kFolderKey = QStringLiteral("mac.fileDialogFolder");

// Draws the size and kind columns of a panel's file list in the interface
// language.
// (The panel's model is left as it is: a proxy over it would take the
// completion of typed paths with it.)
class InterfaceSizes : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = fileListText(index);
    }
};

// Keeps a panel in the interface language and its detailed list readable:
// - the size and kind columns worded by InterfaceSizes (given once the
//   panel has made its widgets, when it is first shown);
// - the side list worded anew when the language changes (the panel words
//   its "Computer" entry once, when the entry is made: a panel kept from
//   one opening to the next would otherwise go on in its first language);
// - the size, kind and date columns as wide as their longest text (the
//   panel starts the size column at the width of "128.88 GB", narrower
//   than "999 位元組").
class ChooserWording : public QObject
{
public:
    explicit ChooserWording(QFileDialog *dialog) : QObject(dialog), m_dialog(dialog)
    {
        setObjectName(QStringLiteral("chooserWording"));
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_dialog)
            return false;
        if (event->type() == QEvent::Show) {
            for (QTreeView *view : m_dialog->findChildren<QTreeView *>())
                follow(view);
            fitSoon();
        } else if (event->type() == QEvent::LanguageChange) {
            // The side list's entries are made anew from their addresses,
            // each worded in the language of now.
            m_dialog->setSidebarUrls(m_dialog->sidebarUrls());
            fitSoon();
        }
        return false;
    }

private:
    void follow(QTreeView *view)
    {
        for (int column : {1, 2})
            if (!dynamic_cast<InterfaceSizes *>(view->itemDelegateForColumn(column)))
                view->setItemDelegateForColumn(column, new InterfaceSizes(view));
        if (m_followed.contains(view))
            return;
        m_followed.append(view);
        // The folder is read, and its sizes gathered, after the panel shows.
        if (QAbstractItemModel *model = view->model()) {
            connect(model, &QAbstractItemModel::rowsInserted, this, &ChooserWording::fitSoon);
            connect(model, &QAbstractItemModel::dataChanged, this, &ChooserWording::fitSoon);
            connect(model, &QAbstractItemModel::layoutChanged, this, &ChooserWording::fitSoon);
            connect(model, &QAbstractItemModel::modelReset, this, &ChooserWording::fitSoon);
        }
    }

    void fitSoon()
    {
        if (m_fitQueued)
            return;
        m_fitQueued = true;
        QMetaObject::invokeMethod(this, [this] {
            m_fitQueued = false;
            fitColumns();
        }, Qt::QueuedConnection);
    }

    // Widens the size, kind and date columns to their longest text and the
    // header's label (never narrows one: a width the user gave it stays).
    void fitColumns()
    {
        for (QTreeView *view : std::as_const(m_followed)) {
            if (!view || !view->isVisible())
                continue;
            QHeaderView *header = view->header();
            for (int column : {1, 2, 3}) {
                if (column >= header->count() || header->isSectionHidden(column))
                    continue;
                // (The tree's own measure, reached through its base class's
                // public one: the widest of its shown rows' texts.)
                const int rows = static_cast<QAbstractItemView *>(view)->sizeHintForColumn(column);
                const int needed = qMax(rows, header->sectionSizeHint(column));
                if (header->sectionSize(column) < needed)
                    header->resizeSection(column, needed);
            }
        }
    }

    QFileDialog *m_dialog;
    QList<QPointer<QTreeView>> m_followed;
    bool m_fitQueued = false;
};
} // namespace

QString fileListText(const QModelIndex &index)
{
    const QString shown = index.data(Qt::DisplayRole).toString();
    if (index.column() != 1 && index.column() != 2)
        return shown;
    QModelIndex source = index;
    const QAbstractItemModel *model = index.model();
    if (auto *proxy = qobject_cast<const QAbstractProxyModel *>(model)) {
        source = proxy->mapToSource(index);
        model = proxy->sourceModel();
    }
    auto *files = qobject_cast<const QFileSystemModel *>(model);
    if (!files)
        return shown;
    if (index.column() == 2)
        return fileKindText(files->fileInfo(source));
    if (files->isDir(source))
        return shown;
    return fileSizeText(files->size(source));
}

QString fileKindText(const QFileInfo &info)
{
    // The system's file-type names come in the system's language (a
    // Simplified "CSV 文件" in a Traditional Chinese or English panel), so
    // the kind is worded here from the file's extension.
    if (info.isDir())
        return foundation::L("文件夹");
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return foundation::L("文件");
    return foundation::Lf("%@ 文件", suffix.toUpper());
}

QString fileSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return foundation::Lf("%lld 字节", bytes);
    return foundation::localization::currentLocale().formattedDataSize(bytes);
}

QString rememberedFolder()
{
    if (const auto saved = foundation::Settings::instance().stringValue(kFolderKey)) {
        if (!saved->isEmpty() && QFileInfo(*saved).isDir())
            return *saved;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void openInRememberedFolder(QFileDialog *dialog)
{
    if (!dialog->findChild<QObject *>(QStringLiteral("chooserWording"), Qt::FindDirectChildrenOnly))
        new ChooserWording(dialog);
    dialog->setDirectory(rememberedFolder());
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [](const QStringList &files) {
        if (files.isEmpty())
            return;
        const QFileInfo chosen(files.constFirst());
        const QString folder = chosen.isDir() ? chosen.absoluteFilePath() : chosen.absolutePath();
        foundation::Settings::instance().setString(kFolderKey, folder);
    });
}

} // namespace ui
