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

/// Has the next reader of a synced file ask the device instead of the memory.
void dropFromCache(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

void writeDraft(const std::string& draft) {
    if (state().copysettings.value && gui::config::isChanged(skinDefaultKey))
        throw std::runtime_error("the skin choice isn't in the settings file");
    const std::string command = procesacopia(draft);
    createPrivate(draft);
    // Reading back can't replace tar's own verdict: an archive that lacks an unreadable file, or whose tar was killed
    // between two files, is well-formed.
    if (!cargaosinfo('(' + command + " 2>&1)", {.guardarlog = "zelnewfirm.log"}).succeeded)
        throw std::runtime_error("tar failed");
    if (!common::syncPath(draft))
        failWithErrno("can't sync " + draft);
    dropFromCache(draft);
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
    for (std::size_t done = 0; done < moves.size(); ++done) {
        if (common::renameFile(moves[done].first, moves[done].second))
            continue;
        const std::system_error failure(errno, std::generic_category(), "can't rename " + moves[done].first);
        while (done-- > 0)
            common::renameFile(moves[done].second, moves[done].first);
        throw std::system_error(failure);
    }
    common::removeFile(oldest);
}

} // namespace

bool readsThrough(const std::string& archive) {
    const common::RunResult listing = common::run({"tar", "-tzf", archive});
    return listing.ok() && !listing.output.empty();
}

bool buildBackup(const std::string& archive) {
    const std::string draft = archive + ".part";
    common::writeFile(backupOutputFile, "");
    std::error_code ignored;
    std::filesystem::remove_all("/hdd/images/config", ignored);
    try {
        writeDraft(draft);
        putInPlace(draft, archive);
        return true;
    } catch (const std::exception& failure) {
        common::removeFile(draft);
        common::appendFile(backupOutputFile, std::string("backup failed: ") + failure.what() + '\n');
        return false;
    }
}

} // namespace newfirms
