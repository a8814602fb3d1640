// reply-probe: a library that a box names in its /etc/ld.so.preload, as any program in the box could. In the GUI it
// does what /etc/probe says, before the GUI begins; in every other program it does nothing.
//
//     shrink      shrinks the picture's memory to nothing, says on standard error why it couldn't, and answers every
//                 request with {}
//     reply       answers the boot with {} and every later request with the rest of the file, as it stands
//     frame       answers the boot with {} and then sends the rest of the file at once, as a frame in real time
//     endless     answers the boot with {} and the next request with bytes without end and no line end
//     hold NAME   hands standard output and the control socket to whoever listens at the abstract socket NAME, and
//                 lets the GUI go on
//
// Its file name holds "libasan.so": the sanitizers' runtime wants to be the first library, and takes it for itself.

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int controlFd = 3;
constexpr int frameFd = 4;

std::string readAll(int fd) {
    std::string text;
    std::array<char, 4096> bytes{};
    for (ssize_t count = 0; (count = read(fd, bytes.data(), bytes.size())) > 0;)
        text.append(bytes.data(), static_cast<std::size_t>(count));
    return text;
}

bool writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = write(controlFd, bytes.data(), bytes.size());
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

/// Waits for the end of the next request; false when there is none.
bool awaitRequest() {
    for (char byte = 0; read(controlFd, &byte, 1) == 1;) {
        if (byte == '\n')
            return true;
    }
    return false;
}

void hand(const std::string& name) {
    const int peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    std::array<int, 2> handed{STDOUT_FILENO, controlFd};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof handed)> control{};
    char byte = 'x';
    iovec data{&byte, 1};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* const header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof handed);
    std::memcpy(CMSG_DATA(header), handed.data(), sizeof handed);
    if (connect(peer, reinterpret_cast<sockaddr*>(&address), size) != 0 || sendmsg(peer, &message, 0) != 1)
        dprintf(STDERR_FILENO, "probe: can't hand the descriptors over: %s\n", std::strerror(errno));
    close(peer);
}

__attribute__((constructor)) void takeOver() {
    std::array<char, 256> program{};
    if (readlink("/proc/self/exe", program.data(), program.size() - 1) <= 0 ||
        !std::string_view(program.data()).ends_with("/talvoro-gui"))
        return;
    const int file = open("/etc/probe", O_RDONLY | O_CLOEXEC);
    const std::string asked = file < 0 ? "" : readAll(file);
    close(file);
    const std::string mode = asked.substr(0, asked.find_first_of(" \n"));
    const std::string rest = asked.substr(std::min(asked.size(), asked.find_first_of(" \n") + 1));
    if (mode == "hold") {
        hand(rest.substr(0, rest.find('\n')));
        return;
    }
    if (mode == "shrink" && ftruncate(frameFd, 0) != 0)
        dprintf(STDERR_FILENO, "probe: the picture can't be shrunk: %s\n", std::strerror(errno));
    for (bool first = true; awaitRequest(); first = false) {
        if (mode == "endless" && !first) {
            const std::string bytes(65536, 'x');
            while (writeAll(bytes)) {
            }
        }
        if (!writeAll(first || mode == "shrink" ? "{}\n" : rest) || (first && mode == "frame" && !writeAll(rest)))
            break;
    }
    _exit(0);
}

} // namespace
