#include "box/box.h"
#include "box/protocol.h"
#include "common/files.h"
#include "common/text.h"

#include <SDL_image.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>

namespace box {
namespace {

/// A file descriptor, kept above the numbers that the GUI expects its own at.
class Descriptor {
public:
    explicit Descriptor(int opened) : fd(fcntl(opened, F_DUPFD_CLOEXEC, frameFd + 1)) {
        close(opened);
        if (fd < 0)
            throw Failure("out of file descriptors");
    }
    ~Descriptor() { close(fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    const int fd;
};

/// Starts the box. Whatever is printed in it goes to `printed`, a pipe: the launcher's own output may be a terminal,
/// which the box could read and set.
pid_t spawnBox(const std::vector<std::string>& command, int control, int frame, int printed) {
    std::vector<char*> argv(command.size() + 1);
    std::transform(command.begin(), command.end(), argv.begin(),
                   [](const std::string& word) { return const_cast<char*>(word.c_str()); });
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, printed, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, printed, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&files, control, controlFd);
    posix_spawn_file_actions_adddup2(&files, frame, frameFd);
    posix_spawn_file_actions_addclosefrom_np(&files, frameFd + 1);
    // In a process group of its own, the box doesn't get the Ctrl-C that is meant for the launcher.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv.front(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0)
        throw Failure("bwrap can't be started");
    return pid;
}

/// Shown as \xHH on a terminal: a control character other than the line feed and the tab, among them C1's, which
/// are U+0080 to U+009F, and a byte that is no part of a character.
std::string escaped(std::string_view bytes) {
    std::string shown;
    while (!bytes.empty()) {
        const std::string_view rest = bytes;
        const char32_t character = common::takeChar(bytes);
        const std::string_view taken = rest.substr(0, rest.size() - bytes.size());
        const bool control = (character < 0x20 && character != '\n' && character != '\t') ||
                             (character >= 0x7f && character < 0xa0) || (character == 0xfffd && taken.size() == 1);
        if (!control) {
            shown += taken;
            continue;
        }
        for (const char byte : taken) {
            std::array<char, 5> code{};
            std::snprintf(code.data(), code.size(), "\\x%02x", static_cast<unsigned char>(byte));
            shown += code.data();
        }
    }
    return shown;
}

/// Passes on what the box prints to standard error, until the box has ended. Standard output belongs to the script.
void passOn(int printed) {
    TerminalText shown(STDERR_FILENO);
    std::array<char, 4096> bytes{};
    for (bool more = true; more;) {
        const ssize_t count = TEMP_FAILURE_RETRY(read(printed, bytes.data(), bytes.size()));
        more = count > 0;
        common::writeAll(STDERR_FILENO,
                         more ? shown.pass({bytes.data(), static_cast<std::size_t>(count)}) : shown.end());
    }
}

Message bootRequest(const BootOptions& options) {
    Message request{{"width", options.width},
                    {"height", options.height},
                    {"open", options.open},
                    {"realTime", options.realTime},
                    {"settings", Message::object()}};
    if (!options.language.empty())
        request["settings"]["config.osd.language"] = options.language;
    if (!options.server.empty())
        request["settings"]["config.misc.talvoro_server"] = options.server;
    if (options.date)
        request["date"] = *options.date;
    return request;
}

} // namespace

class Receiver::Link {
public:
    Link(const Folder& folder, const BootOptions& options) : width(options.width), height(options.height) {
        folder.flashIfDue();
        std::array<int, 2> ends{-1, -1};
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data());
        socket.emplace(ends[0]);
        channel = Channel(socket->fd);
        const Descriptor theirs(ends[1]);
        const Descriptor frame(memfd_create("frame", MFD_CLOEXEC));
        if (ftruncate(frame.fd, static_cast<off_t>(frameBytes())) == 0)
            pixels = mmap(nullptr, frameBytes(), PROT_READ, MAP_SHARED, frame.fd, 0);
        if (pixels == MAP_FAILED)
            throw Failure("no memory for the picture");
        std::array<int, 2> printed{-1, -1};
        if (pipe2(printed.data(), O_CLOEXEC) != 0)
            throw Failure("out of file descriptors");
        const Descriptor printedByTheBox(printed[1]);
        output.emplace(printed[0]);
        printer = std::jthread([fd = output->fd] { passOn(fd); });
        pid = spawnBox(folder.command(BOX_GUI_PROGRAM, options, frameFd + 1), theirs.fd, frame.fd, printedByTheBox.fd);
    }

    ~Link() {
        unplug();
        awaitEnd();
        if (printer.joinable())
            printer.join();
        munmap(pixels, frameBytes());
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    /// The reply; an empty one when the box has rebooted or restarted instead.
    Message ask(const Message& request) {
        if (ending != Ending::Running)
            throw Failure("the box has ended");
        channel.send(request);
        const auto reply = channel.receive();
        if (!reply) {
            expectOrderlyEnd();
            return Message::object();
        }
        if (reply->contains("error"))
            throw Failure((*reply)["error"].get<std::string>());
        return *reply;
    }

    void awaitEnd() {
        if (ending != Ending::Running)
            return;
        int raw = 0;
        TEMP_FAILURE_RETRY(waitpid(pid, &raw, 0));
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        ending = status == 0 || unplugged  ? Ending::PowerOff
                 : status == rebootStatus  ? Ending::Reboot
                 : status == restartStatus ? Ending::Restart
                                           : Ending::Crash;
    }

    void expectOrderlyEnd() {
        awaitEnd();
        if (ending == Ending::Crash)
            throw Failure("the GUI has crashed, with status " + std::to_string(status));
    }

    /// Cuts the power: once this returns, nothing of the box runs on. The processes below the one killed die after
    /// it, and every one of them that could change the box's files holds the control socket until it dies: so the
    /// box is gone once the socket says no more.
    void unplug() {
        unplugged = true;
        if (ending != Ending::Running)
            return;
        kill(pid, SIGKILL);
        for (std::array<char, 4096> bytes{};
             socket && TEMP_FAILURE_RETRY(read(socket->fd, bytes.data(), bytes.size())) > 0;) {
        }
    }

    std::size_t frameBytes() const { return sizeof(std::uint32_t) * width * height; }

    const int width;
    const int height;
    std::optional<Descriptor> socket;
    Channel channel{-1};
    void* pixels = MAP_FAILED;
    std::atomic<Ending> ending = Ending::Running;

private:
    pid_t pid = -1;
    int status = 0;
    std::atomic<bool> unplugged = false;
    std::optional<Descriptor> output;
    std::jthread printer;
};

TerminalText::TerminalText(int fd) : terminal(isatty(fd) == 1) {}

std::string TerminalText::pass(std::string_view bytes) {
    if (!terminal)
        return std::string(bytes);
    held += bytes;
    const std::size_t cut = common::incompleteTail(held);
    std::string shown = escaped(std::string_view(held).substr(0, held.size() - cut));
    held.erase(0, held.size() - cut);
    return shown;
}

std::string TerminalText::end() {
    return escaped(std::exchange(held, {}));
}

std::string shownOn(int fd, std::string_view text) {
    TerminalText shown(fd);
    std::string whole = shown.pass(text);
    return whole + shown.end();
}

Receiver::Receiver(const Folder& folder, const BootOptions& options) : link(std::make_unique<Link>(folder, options)) {
    link->ask(bootRequest(options));
}

Receiver::~Receiver() = default;

void Receiver::key(const std::string& name) {
    link->ask({{"do", "key"}, {"text", name}});
}

void Receiver::type(const std::string& text) {
    link->ask({{"do", "type"}, {"text", text}});
}

void Receiver::wait(double seconds) {
    link->ask({{"do", "wait"}, {"seconds", seconds}});
}

void Receiver::until(const std::string& text) {
    link->ask({{"do", "until"}, {"text", text}});
}

void Receiver::skip(double seconds) {
    link->ask({{"do", "skip"}, {"seconds", seconds}});
}

void Receiver::setDate(std::time_t date) {
    link->ask({{"do", "date"}, {"date", date}});
}

View Receiver::dump() {
    const Message reply = link->ask({{"do", "dump"}});
    const Message& dump = reply.at("dump");
    View view{dump["screen"], dump["title"], {}, {}, reply["frontPanel"], toLine(dump)};
    for (const auto& [name, content] : dump["widgets"].items()) {
        if (content.is_string())
            view.texts[name] = content;
        else
            view.lists[name] = {content["rows"], content["selected"]};
    }
    return view;
}

ShellResult Receiver::sh(const std::string& command) {
    const Message reply = link->ask({{"do", "sh"}, {"text", command}});
    return {reply.value("status", 0), reply.value("output", "")};
}

const std::uint32_t* Receiver::frame() {
    link->ask({{"do", "draw"}});
    return pixels();
}

void Receiver::shot(const std::filesystem::path& file) {
    frame();
    SDL_Surface* const surface = SDL_CreateRGBSurfaceWithFormatFrom(link->pixels, link->width, link->height, 32,
                                                                    link->width * 4, SDL_PIXELFORMAT_RGB888);
    const bool saved = surface && IMG_SavePNG(surface, file.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!saved)
        throw Failure("can't write " + file.string());
}

void Receiver::powerOff() {
    if (ending() != Ending::Running)
        return;
    shutdown(link->socket->fd, SHUT_WR);
    link->expectOrderlyEnd();
}

Ending Receiver::ending() const {
    return link->ending;
}

bool Receiver::awaitFrame() {
    if (link->channel.receive())
        return true;
    link->awaitEnd();
    return false;
}

const std::uint32_t* Receiver::pixels() const {
    return static_cast<const std::uint32_t*>(link->pixels);
}

void Receiver::frameShown() {
    link->channel.send({{"do", "shown"}});
}

void Receiver::sendKey(const std::string& name) {
    link->channel.send({{"do", "key"}, {"text", name}});
}

void Receiver::unplug() {
    link->unplug();
}

} // namespace box
