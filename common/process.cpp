/*
 * Starts programs and gathers what they write. The run functions all end in runPipeline, which
 * makes a Child for each stage, hands it the pipe of the stage before, and then watches the last
 * one in turns of waiting, reading and asking for its status. A Child owns its process and the
 * reading end of its pipe; reap is where its exit status gets recorded, once.
 */
#include "common/process.h"

#include "common/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <list>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace common {
namespace {

/// No pipe holds more, so one `read` empties it, while a program that never stops writing can't hold the caller.
constexpr std::size_t largestPipe = 1 << 20;

/// Starts a program in a new process group; -1 for `input` or `output` means /dev/null. Gives its id, or -1.
pid_t spawn(const std::vector<std::string>& arguments, int input, int output, Streams streams) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos)
            return -1;
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    if (argv.empty())
        return -1;
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const bool onlyErrors = streams == Streams::Errors;
    for (const auto& [from, to] :
         {std::pair{input, STDIN_FILENO}, std::pair{onlyErrors ? -1 : output, STDOUT_FILENO}}) {
        if (from < 0)
            posix_spawn_file_actions_addopen(&files, to, "/dev/null", O_RDWR, 0);
        else
            posix_spawn_file_actions_adddup2(&files, from, to);
    }
    // File actions run in order, so standard error copies the standard output that was set just
    // above.
    if (streams == Streams::OutputAndErrors)
        posix_spawn_file_actions_adddup2(&files, STDOUT_FILENO, STDERR_FILENO);
    else if (onlyErrors && output >= 0)
        posix_spawn_file_actions_adddup2(&files, output, STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigfillset(&signals);
    // Ignored and blocked signals would be inherited by the new program, so all go back to their
    // defaults and the mask is emptied.
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    // The group takes the program's own id as its number, which Child::kill relies on when it
    // signals -pid.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv.front(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return error == 0 ? pid : -1;
}

/// Leaves a pipe to a reader of its own. A service that a script started would die at its next write otherwise.
void drainInBackground(int pipe) {
    // Back to blocking reads, or cat would fail as soon as the pipe was empty.
    fcntl(pipe, F_SETFL, 0);
    // A shell may give a background command /dev/null as its input, so the pipe is kept as
    // descriptor 3 for cat. The shell itself ends at once, which keeps the wait below short.
    const pid_t shell = spawn(shellCommand("exec 3<&0; cat <&3 &"), pipe, -1, Streams::OutputAndErrors);
    if (shell > 0)
        TEMP_FAILURE_RETRY(waitpid(shell, nullptr, 0));
}

} // namespace

std::string shellQuote(std::string_view word) {
    constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-._:/@%=,";
    // An empty word has no character to object to, yet needs quotes to remain a word.
    if (!word.empty() && word.find_first_not_of(plain) == std::string_view::npos)
        return std::string(word);
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    return '\'' + replaceAll(word, "'", "'\\''") + '\'';
}

std::vector<std::string> shellCommand(std::string command) {
    return {"/bin/sh", "-c", std::move(command)};
}

RunResult run(const std::vector<std::string>& arguments, const RunOptions& options) {
    return runPipeline({arguments}, options);
}

RunResult runPipeline(const std::vector<std::vector<std::string>>& stages, const RunOptions& options) {
    const auto start = std::chrono::steady_clock::now();
    RunResult result;
    // A list, because a Child can be neither copied nor moved.
    std::list<Child> children;
    for (const auto& arguments : stages) {
        Child* source = children.empty() ? nullptr : &children.back();
        const Streams streams = options.withErrors ? Streams::OutputAndErrors : Streams::Output;
        // Leaving here destroys the stages already started, which kills those still running.
        if (!children.emplace_back(arguments, streams, source).started())
            return result;
    }
    if (children.empty())
        return result;
    Child& child = children.back();
    const auto collect = [&] {
        result.output += child.read();
        // With 10 bytes collected and lastBytes at 4, the first 6 go. The default, npos, removes
        // nothing.
        result.output.erase(0, result.output.size() - std::min(result.output.size(), options.lastBytes));
    };
    // The end of the output nearly always means the end of the program, so the looks begin again in quick succession.
    int pause = 1;
    while (!child.status()) {
        if (options.timeout && std::chrono::steady_clock::now() - start > *options.timeout) {
            result.timedOut = true;
            child.kill();
            break;
        }
        pollfd pipe{.fd = child.outputFd(), .events = POLLIN, .revents = 0};
        // Waits grow from 1 to 2, 4, 8 and 16 ms while nothing comes. Once the output has ended,
        // the descriptor is -1, which poll skips, so this merely sleeps.
        pause = poll(&pipe, 1, pause) > 0 ? 1 : std::min(pause * 2, 16);
        collect();
    }
    collect();
    // After a timeout this is normally 137: 128 plus 9 for SIGKILL.
    result.status = child.status().value_or(-1);
    return result;
}

RunResult runShell(std::string command, const RunOptions& options) {
    return run(shellCommand(std::move(command)), options);
}

Child::Child(const std::vector<std::string>& arguments, Streams streams, Child* source) {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0)
        return;
    // Takes the pipe away from the source, whose own read and destructor then leave it alone.
    const int input = source ? std::exchange(source->output, -1) : -1;
    if (input >= 0)
        fcntl(input, F_SETFL, 0);
    pid = spawn(arguments, input, ends[1], streams);
    if (input >= 0)
        close(input);
    // The pipe ends only when every writing end is closed, this copy included.
    close(ends[1]);
    output = ends[0];
    fcntl(output, F_SETFL, O_NONBLOCK);
}

Child::~Child() {
    // Asked before kill(), which would record a status itself.
    const bool endedByItself = started() && status();
    kill();
    // Closes the pipe if nobody holds its writing end any more; one still open after this belongs
    // to something the program started.
    read();
    if (output < 0)
        return;
    if (endedByItself)
        drainInBackground(output);
    close(output);
}

std::string Child::read() {
    std::string bytes;
    std::array<char, 16384> buffer{};
    while (output >= 0 && bytes.size() < largestPipe) {
        const ssize_t count = TEMP_FAILURE_RETRY(::read(output, buffer.data(), buffer.size()));
        if (count > 0) {
            bytes.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EAGAIN) {
            break;
        } else {
            // Reached when all writers have closed the pipe, or on an error. The -1 tells callers
            // to stop waiting for output.
            close(output);
            output = -1;
        }
    }
    return bytes;
}

std::optional<int> Child::status() {
    reap(WNOHANG);
    return exitStatus;
}

void Child::kill() {
    // Once the program has been waited for, the system may give its id to another process, which
    // must not be signalled.
    if (!started() || exitStatus)
        return;
    ::kill(-pid, SIGKILL);
    reap(0);
}

void Child::reap(int flags) {
    if (!started() || exitStatus)
        return;
    int raw = 0;
    // With WNOHANG a running program gives 0, which leaves the status unset. A failed wait records
    // -1, so that callers looping on status() come to an end.
    const auto ended = TEMP_FAILURE_RETRY(waitpid(pid, &raw, flags));
    if (ended == pid)
        exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    else if (ended < 0)
        exitStatus = -1;
}

} // namespace common
