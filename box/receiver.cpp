#include "box/box.h"
#include "box/protocol.h"
#include "common/files.h"
#include "common/text.h"

#include <SDL_image.h>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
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

/// Passes on what the box prints to standard error, until the box has ended, as `ended` tells: another process may
/// hold the pipe too. What the pipe holds by then is passed on, up to a bound. Standard output belongs to the script.
void passOn(int printed, int ended) {
    TerminalText shown(STDERR_FILENO);
    std::array<char, 4096> bytes{};
    constexpr std::size_t lastBytes = 1 << 20;
    bool over = false;
    for (std::size_t afterTheEnd = 0; afterTheEnd < lastBytes;) {
        if (!over) {
            std::array<pollfd, 2> waiting{pollfd{printed, POLLIN, 0}, pollfd{ended, POLLIN, 0}};
            if (TEMP_FAILURE_RETRY(poll(waiting.data(), waiting.size(), -1)) < 0)
                break;
            // Read from now on without waiting: nothing more comes from the box.
            over = waiting[0].revents == 0 && (waiting[1].revents & POLLIN) != 0;
            if (over)
                fcntl(printed, F_SETFL, O_NONBLOCK);
        }
        const ssize_t count = TEMP_FAILURE_RETRY(read(printed, bytes.data(), bytes.size()));
        if (count <= 0)
            break;
        if (over)
            afterTheEnd += static_cast<std::size_t>(count);
        common::writeAll(STDERR_FILENO, shown.pass({bytes.data(), static_cast<std::size_t>(count)}));
    }
    common::writeAll(STDERR_FILENO, shown.end());
}

/// A reply of the box's, which any program in the box may have made up: each field is read with a check, and one
/// that isn't there, or isn't what the protocol says, throws `Malformed`. Good while the message lives.
class Reply {
public:
    explicit Reply(const Message& message) : message(message) {}

    bool has(const char* key) const { return message.contains(key); }
    const std::string& text(const char* key) const {
        return field(key, Message::value_t::string).get_ref<const std::string&>();
    }
    int number(const char* key) const {
        const Message& value = field(key, Message::value_t::number_integer);
        if (value.get<std::int64_t>() < INT_MIN || value.get<std::int64_t>() > INT_MAX)
            throw Malformed("\"" + std::string(key) + "\" is out of range");
        return value.get<int>();
    }
    Reply object(const char* key) const { return Reply(field(key, Message::value_t::object)); }
    std::vector<std::string> texts(const char* key) const {
        std::vector<std::string> texts;
        for (const Message& each : field(key, Message::value_t::array)) {
            if (!each.is_string())
                throw Malformed("\"" + std::string(key) + "\" holds more than texts");
            texts.push_back(each.get<std::string>());
        }
        return texts;
    }
    /// Each field of the object, with the text that it holds, or nothing for an object, which `object` gives.
    std::vector<std::pair<std::string, std::optional<std::string>>> fields() const {
        std::vector<std::pair<std::string, std::optional<std::string>>> fields;
        for (const auto& [name, value] : message.items()) {
            if (!value.is_string() && !value.is_object())
                throw Malformed("\"" + name + "\" is neither a text nor an object");
            fields.emplace_back(name, value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt);
        }
        return fields;
    }
    /// The whole, once each of its fields has been read.
    const Message& whole() const { return message; }

private:
    const Message& field(const char* key, Message::value_t type) const {
        const auto found = message.find(key);
        const bool integer = type == Message::value_t::number_integer && found != message.end() &&
                             found->type() == Message::value_t::number_unsigned;
        if (found == message.end() || (found->type() != type && !integer))
            throw Malformed("no " + std::string(found == message.end() ? "" : "fitting ") + "\"" + key + "\"");
        return *found;
    }

    const Message& message;
};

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
        const Descriptor theirs(ends[1]);
        // Sealed before the box has it: a picture that the box could shrink would end a read of it with SIGBUS.
        const Descriptor frame(memfd_create("frame", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (ftruncate(frame.fd, static_cast<off_t>(frameBytes())) != 0 ||
            fcntl(frame.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0)
            throw Failure("no memory for the picture", errno);
        pixels = mmap(nullptr, frameBytes(), PROT_READ, MAP_SHARED, frame.fd, 0);
        if (pixels == MAP_FAILED)
            throw Failure("no memory for the picture", errno);
        std::array<int, 2> printed{-1, -1};
        if (pipe2(printed.data(), O_CLOEXEC) != 0)
            throw Failure("out of file descriptors");
        const Descriptor printedByTheBox(printed[1]);
        output.emplace(printed[0]);
        pid = spawnBox(folder.command(BOX_GUI_PROGRAM, options, frameFd + 1), theirs.fd, frame.fd, printedByTheBox.fd);
        // box-start ends only once every process of the box has ended.
        ended.emplace(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
        channel = Channel(socket->fd, ended->fd);
        printer = std::jthread([fd = output->fd, end = ended->fd] { passOn(fd, end); });
    }

    ~Link() {
        unplug();
        if (printer.joinable())
            printer.join();
        munmap(pixels, frameBytes());
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    /// What `read` takes from the reply; nothing when the box has rebooted or restarted instead. `read` is the one
    /// reader of a reply's fields: a reply that is no message or lacks what `read` asks for ends the box.
    template <typename Reading>
    auto ask(const Message& request, const Reading& read) -> std::optional<decltype(read(Reply(request)))> {
        if (ending != Ending::Running)
            throw Failure("the box has ended");
        try {
            channel.send(request);
            const auto reply = channel.receive();
            if (!reply) {
                expectOrderlyEnd();
                return std::nullopt;
            }
            if (reply->contains("error"))
                throw Failure(Reply(*reply).text("error"));
            return read(Reply(*reply));
        } catch (const Malformed& why) {
            throw malformed(why);
        }
    }

    void ask(const Message& request) {
        ask(request, [](const Reply&) { return true; });
    }

    /// Whether a line has come, in real time; false once the box has ended.
    bool awaitLine() {
        try {
            if (channel.receive())
                return true;
        } catch (const Malformed& why) {
            throw malformed(why);
        }
        awaitEnd();
        return false;
    }

    void awaitEnd() {
        const std::scoped_lock waiting(ends);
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

    /// Cuts the power: once this returns, nothing of the box runs on. box-start ends the box when asked, and ends
    /// itself only after every process of the box.
    void unplug() {
        unplugged = true;
        if (ending != Ending::Running)
            return;
        kill(pid, SIGTERM);
        awaitEnd();
    }

    std::size_t frameBytes() const { return sizeof(std::uint32_t) * width * height; }

    const int width;
    const int height;
    std::optional<Descriptor> socket;
    Channel channel{-1};
    void* pixels = MAP_FAILED;
    std::atomic<Ending> ending = Ending::Running;

private:
    /// Ends the box, whose reply was no message or not the one asked for, and says so.
    Failure malformed(const Malformed& why) {
        unplug();
        return Failure(std::string("the box's reply was malformed: ") + why.what());
    }

    pid_t pid = -1;
    std::optional<Descriptor> ended; ///< box-start's pidfd.
    std::mutex ends;                 ///< Held while the end is awaited.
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
    auto view = link->ask({{"do", "dump"}}, [](const Reply& reply) {
        const Reply dump = reply.object("dump");
        View view{dump.text("screen"), dump.text("title"), {}, {}, reply.text("frontPanel"), {}};
        const Reply widgets = dump.object("widgets");
        for (const auto& [name, text] : widgets.fields()) {
            if (text)
                view.texts[name] = *text;
            else
                view.lists[name] = {widgets.object(name.c_str()).texts("rows"),
                                    widgets.object(name.c_str()).number("selected")};
        }
        view.json = toLine(dump.whole());
        return view;
    });
    if (!view)
        throw Failure("the box has ended");
    return std::move(*view);
}

ShellResult Receiver::sh(const std::string& command) {
    return link
        ->ask({{"do", "sh"}, {"text", command}},
              [](const Reply& reply) {
                  return ShellResult{reply.number("status"), reply.text("output")};
              })
        .value_or(ShellResult{});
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
    return link->awaitLine();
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
