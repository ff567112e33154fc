/*
 * Adds a menu item that saves the hex view's bytes to a file the user picks. SaveBytesClick asks
 * for a name, turns it into the file system's bytes, and passes the selection, or everything when
 * nothing is selected, to SaveStoreBytes. RefuseOpenFiles must come before that write, since the
 * chosen file could be one the shown bytes come from; it refuses by throwing, inside the target's
 * Guarded call.
 */
#include "SaveBytesTool.h"

#include "Errors.h"
#include "LocalPaths.h"
#include "OpenModel.h"
#include "OrnBinEditor.h"
#include "OrnSaveBytes.h"
#include "ShownBytes.h"

#include <QAction>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

// The buffer file has no name; a path can still reach it (/proc/self/fd/N).
bool IsOpenFile(const std::string& path, int handle)
{
    struct stat file {
    }, buffer{};
    // Device and inode together identify a file whatever path leads to it. A negative handle or a
    // path that does not exist gives false.
    return handle >= 0 && ::stat(path.c_str(), &file) == 0 && ::fstat(handle, &buffer) == 0 &&
           file.st_dev == buffer.st_dev && file.st_ino == buffer.st_ino;
}

// The same file by identity where both exist, else by their absolute, normal paths.
bool SameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec))
        return true;
    // Also reached when the chosen file does not exist yet: with x a plain folder, /a/x/../m and
    // /a/m both become /a/m.
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

const char* const MsgModelFile = "開いているモデルファイルには保存できません";

}  // namespace

std::function<QString(QWidget*)> TSaveBytesTool::AskSaveFileName = [](QWidget* owner) {
    return QFileDialog::getSaveFileName(owner, QString::fromUtf8("バイト列を保存"));
};

TSaveBytesTool::TSaveBytesTool(const TToolTarget& target, QMenu* fileMenu, QAction* before)
    : QObject(&target.Window), FTarget(target)
{
    miSaveBytes = new QAction(QString::fromUtf8("バイト列を保存(&B)…"), this);
    fileMenu->insertAction(before, miSaveBytes);
    connect(miSaveBytes, &QAction::triggered, this,
            [this] { FTarget.Guarded([this] { SaveBytesClick(); }); });
}

void TSaveBytesTool::RefuseOpenFiles(const std::string& path, const TOpenModel& model,
                                     const TOrnBinEditor& hex)
{
    if (SameFile(path, model.FileName()) || SameFile(path, model.BytesPath()) ||
        IsOpenFile(path, hex.TempHandle()))
        throw Exception(MsgModelFile);
}

void TSaveBytesTool::SaveBytesClick()
{
    const QString chosen = AskSaveFileName(&FTarget.Window);
    if (chosen.isEmpty())
        return;
    const std::string path = ToLocalPath(chosen);
    TOrnBinEditor& hex = FTarget.Shown.Hex();
    RefuseOpenFiles(path, FTarget.Model, hex);
    std::int32_t first = 0;
    // Both ends are inclusive: 100 bytes give 0 to 99.
    std::int32_t last = hex.FileSize() - 1;
    if (hex.SelLength() > 0) {
        // The selection's start can lie after its end, so 9 and 4 become 4 to 9.
        first = std::min(hex.SelStart(), hex.SelEnd());
        last = std::max(hex.SelStart(), hex.SelEnd());
    }
    SaveStoreBytes(hex.Store(), first, last, path);
}
