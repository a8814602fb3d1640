#include "system/archive.h"

#include "common/files.h"
#include "common/process.h"
#include "gui/config.h"
#include "system/backup_list.h"
#include "system/runners.h"
#include "system/state.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace newfirms {
namespace {

[[noreturn]] void failWithErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

/// The archive holds passwords, and tar keeps the mode of a file that exists.
void createPrivate(const std::string& path) {
    common::removeFile(path);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        failWithErrno("can't create " + path);
    close(fd);
}

bool readsThrough(const std::string& archive) {
    const common::RunResult listing = common::run({"tar", "-tzf", archive});
    return listing.ok() && !listing.output.empty();
}

void removeTree(const char* folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void writeDraft(const std::string& draft) {
    if (state().copysettings.value && gui::config::isChanged(skinDefaultKey))
        throw std::runtime_error("the skin choice isn't in the settings file");
    removeTree(backupScratchFolder);
    if (mkdir(backupScratchFolder, S_IRWXU) != 0)
        failWithErrno(std::string("can't create ") + backupScratchFolder);
    // The command can be longer than one argument of the shell may be.
    const std::string script = std::string(backupScratchFolder) + "command";
    if (!common::writeFile(script, procesacopia(draft)))
        failWithErrno("can't write " + script);
    createPrivate(draft);
    // Reading back can't replace tar's own verdict: an archive that lacks an unreadable file, or whose tar was killed
    // between two files, is well-formed.
    if (!cargaosinfo("(sh " + script + " 2>&1)", {.guardarlog = "zelnewfirm.log"}).succeeded)
        throw std::runtime_error("tar failed");
    if (!common::syncPath(draft))
        failWithErrno("can't sync " + draft);
    common::dropFromCache(draft);
    if (!readsThrough(draft))
        throw std::runtime_error("the new archive can't be read back");
}

/// Moves each archive one name on. The oldest is dropped only when all have moved; else all move back.
void putInPlace(const std::string& draft, const std::string& archive) {
    const std::string old = archive + ".old";
    const std::string oldest = old + '~';
    std::vector<std::pair<std::string, std::string>> moves{{draft, archive}};
    if (common::fileExists(archive)) {
        moves.insert(moves.begin(), {archive, old});
        if (common::fileExists(old))
            moves.insert(moves.begin(), {old, oldest});
    }
    std::size_t done = 0;
    while (done < moves.size() && common::renameFile(moves[done].first, moves[done].second))
        ++done;
    const bool renamed = done == moves.size();
    const std::string folder = std::filesystem::path(archive).parent_path();
    if (!renamed || !common::syncPath(folder)) {
        const std::system_error failure(errno, std::generic_category(),
                                        renamed ? "can't sync " + folder : "can't rename " + moves[done].first);
        while (done-- > 0)
            common::renameFile(moves[done].second, moves[done].first);
        throw std::system_error(failure);
    }
    common::removeFile(oldest);
}

} // namespace

bool buildBackup(const std::string& archive) {
    const std::string draft = archive + ".part";
    common::writeFile(backupOutputFile, "");
    removeTree("/hdd/images/config");
    bool built = true;
    try {
        writeDraft(draft);
        putInPlace(draft, archive);
    } catch (const std::exception& failure) {
        built = false;
        common::removeFile(draft);
        common::appendFile(backupOutputFile, std::string("backup failed: ") + failure.what() + '\n');
    }
    removeTree(backupScratchFolder);
    return built;
}

} // namespace newfirms
