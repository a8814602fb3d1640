#include "box/stick.h"

#include "common/process.h"
#include "common/text.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace box {
namespace {

namespace fs = std::filesystem;

/// How long mount.exfat-fuse may take to mount the stick.
constexpr auto mountTime = std::chrono::seconds(20);

/// Runs a program to its end; its output, its errors included, in the failure when it fails.
std::string runOrThrow(const std::vector<std::string>& arguments) {
    const common::RunResult result = common::run(arguments, {.withErrors = true});
    if (!result.ok())
        throw Failure(arguments.front() + " failed with status " + std::to_string(result.status) + ": " +
                      common::trim(result.output));
    return common::trim(result.output);
}

/// Whether a file system other than its folder's is mounted at `path`.
bool mounted(const fs::path& path) {
    struct stat here {};
    struct stat above {};
    return lstat(path.c_str(), &here) == 0 && lstat(path.parent_path().c_str(), &above) == 0 &&
           here.st_dev != above.st_dev;
}

/// Starts `arguments` with no input and no output.
pid_t spawnQuiet(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    std::vector<char*> words;
    words.reserve(arguments.size() + 1);
    for (const std::string& word : arguments)
        words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, words.front(), &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw Failure("can't start " + arguments.front(), error);
    return pid;
}

/// Waits for the end of `pid`, and gives its exit status, or 128 plus the signal that ended it.
int awaitEnd(pid_t pid) {
    int raw = 0;
    if (TEMP_FAILURE_RETRY(waitpid(pid, &raw, 0)) != pid)
        return -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

} // namespace

std::optional<std::string> Stick::unavailable() {
    if (geteuid() != 0)
        return "an exFAT stick needs root, who alone may set up a loop device and mount it";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "an exFAT stick is mounted through FUSE, and /dev/fuse can't be opened";
    for (const std::string program : {"mkfs.exfat", "mount.exfat-fuse", "losetup", "fusermount"}) {
        if (!common::run({"sh", "-c", "command -v " + program}).ok())
            return "an exFAT stick needs " + program + ", which isn't installed";
    }
    return std::nullopt;
}

Stick::Stick(std::uint64_t bytes) {
    if (const auto why = unavailable())
        throw Failure(*why);
    const Handle file(open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file.get() < 0 || ftruncate(file.get(), static_cast<off_t>(bytes)) != 0)
        throw Failure("can't make " + image.string(), errno);
    runOrThrow({"mkfs.exfat", "-L", "STICK", image});
}

Stick::~Stick() {
    try {
        pullOut();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
}

void Stick::plugIn(const Folder& folder, const std::string& name) {
    pullOut();
    if (name.empty() || name == "." || name == ".." || common::contains(name, "/"))
        throw Failure("a device's name is one plain name, not \"" + name + "\"");
    const fs::path media = folder.path() / "media";
    const fs::path at = media / name;
    struct stat status {};
    if (mkdir(media.c_str(), 0755) != 0 && errno != EEXIST)
        throw Failure("can't make " + media.string(), errno);
    if (lstat(media.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw Failure(media.string() + " must be a folder, not a link");
    if (mkdir(at.c_str(), 0755) != 0)
        throw Failure("can't make " + at.string() + " to mount the stick on", errno);
    loop = runOrThrow({"losetup", "--find", "--show", image});
    const auto [user, group] = folder.runsAs();
    const std::string options = "allow_other,uid=" + std::to_string(user) + ",gid=" + std::to_string(group);
    // In the foreground, so that its end is known: the stick is written whole once it has ended.
    driver = spawnQuiet({"mount.exfat-fuse", "-d", "-o", options, loop, at});
    mountPoint = at;
    const auto deadline = std::chrono::steady_clock::now() + mountTime;
    while (!mounted(at)) {
        int raw = 0;
        if (waitpid(driver, &raw, WNOHANG) == driver) {
            driver = -1;
            pullOut();
            throw Failure("mount.exfat-fuse ended before the stick was mounted at " + at.string());
        }
        if (std::chrono::steady_clock::now() > deadline) {
            pullOut();
            throw Failure("mount.exfat-fuse didn't mount the stick at " + at.string() + " in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Stick::pullOut() {
    if (!mountPoint)
        return;
    std::string failures;
    if (driver > 0 && mounted(*mountPoint) &&
        !common::run({"fusermount", "-u", *mountPoint}, {.withErrors = true}).ok()) {
        // Something holds it still. Its file system ends now all the same, and what wasn't written is lost.
        failures += " something still held it.";
        common::run({"fusermount", "-u", "-z", *mountPoint});
        kill(driver, SIGKILL);
    }
    if (driver > 0 && awaitEnd(driver) != 0 && failures.empty())
        failures += " mount.exfat-fuse ended with an error.";
    driver = -1;
    if (rmdir(mountPoint->c_str()) != 0 && errno != ENOENT)
        failures += " can't remove " + mountPoint->string() + ": " + strerrordesc_np(errno) + ".";
    mountPoint.reset();
    // A loop device that is still open is freed once it is closed.
    if (!loop.empty())
        if (const auto freed = common::run({"losetup", "--detach", loop}, {.withErrors = true}); !freed.ok())
            failures += " " + common::trim(freed.output);
    loop.clear();
    if (!failures.empty())
        throw Failure("the stick wasn't pulled out cleanly:" + failures);
}

} // namespace box
