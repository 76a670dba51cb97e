#pragma once

// File panels open in the folder where the user last chose a file (kept
// across launches), else in Documents, else in the home folder, never in
// the folder the application happened to be started from. Their file sizes
// read in the interface language (the file list words them in the
// system's language otherwise: "字节" in a Traditional Chinese panel), the
// list's size, kind and date columns are as wide as their longest text, and
// the side list follows a change of language, also in a panel kept from
// one opening to the next.

#include <QtGlobal>

class QFileDialog;
class QFileInfo;
class QModelIndex;
class QString;

namespace ui {

// Points the dialog at the remembered folder and remembers where the user
// chooses; its lists speak the interface language of the moment. Call
// before selectFile() with a bare suggested name.
void openInRememberedFolder(QFileDialog *dialog);

// A file's size as the file panels show it: "%lld 字节" below 1 KiB, else
// the locale's short form ("39.06 KiB").
QString fileSizeText(qint64 bytes);
// A file's kind as the file panels show it: "CSV 文件", "文件夹".
QString fileKindText(const QFileInfo &info);
// What a panel's detailed list shows for an entry of its file model: a
// file's size as fileSizeText() words it, its kind as fileKindText() does,
// else the model's own text.
QString fileListText(const QModelIndex &index);

// The folder a panel opens in now.
QString rememberedFolder();

} // namespace ui
