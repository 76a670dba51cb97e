#pragma once

// A file that is made and then handed on (a PDF rendered before it is
// copied where the user chose, or read into memory): it lives in a private
// folder of its own under the temporary directory (owner only), and the
// folder goes, with everything in it, when the handle goes.
//
//   const auto scratch = foundation::ScratchFile::create(QStringLiteral("plan.pdf"));
//   if (!scratch) return failure;
//   write(scratch->path()); copy(scratch->path(), destination);
//   // scratch leaves scope: the file and its folder are removed
//
// The folder's name carries the process id ("korvana-export-<pid>-XXXXXX"),
// so that what a process leaves behind when it is killed in the middle of
// an export is cleared at the next start (clearStaleScratchFolders), while
// the folders of processes that still run are left alone.

#include <QString>

#include <memory>
#include <optional>

class QTemporaryDir;

namespace foundation {

class ScratchFile
{
public:
    // A new private folder with room for a file of that name (made safe as a
    // file name); none when the folder cannot be made.
    static std::optional<ScratchFile> create(const QString &fileName);
    ScratchFile(ScratchFile &&) noexcept;
    ScratchFile &operator=(ScratchFile &&) noexcept;
    ~ScratchFile();

    QString path() const { return m_path; }
    QString folder() const;

private:
    ScratchFile() = default;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};

// Removes, from the temporary directory (or `root`), the scratch folders of
// this user whose process no longer runs, and those of older versions
// (without a process id) older than a day. Returns how many were removed.
int clearStaleScratchFolders(const QString &root = QString());

} // namespace foundation
