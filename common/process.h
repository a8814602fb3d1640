#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace common {

/// The text as one word of a shell command; unchanged when it needs no quotes.
std::string shellQuote(std::string_view word);

/// The program and arguments that run `command` through the shell.
std::vector<std::string> shellCommand(std::string command);

struct RunOptions {
    bool withErrors = false;                            ///< Collect standard error too, instead of passing it on.
    std::optional<std::chrono::milliseconds> timeout{}; ///< Stop the program, and all it started, after this long.
    std::size_t lastBytes = std::string::npos;          ///< Keep only so much of the output's end.
};

struct RunResult {
    /// The exit status; 128 plus the signal for a program that was killed; -1 when it couldn't start.
    int status = -1;
    std::string output{};
    bool timedOut = false;

    bool ok() const { return status == 0; }
};

/// Runs a program, found on the search path, without a shell and with no input. Returns when the program itself has
/// ended, even if something it started still holds its output.
RunResult run(const std::vector<std::string>& arguments, const RunOptions& options = {});

/// The same for programs that run side by side, each reading the output of the one before. The result is the last
/// one's.
RunResult runPipeline(const std::vector<std::vector<std::string>>& stages, const RunOptions& options = {});

/// The same for a shell command. Everything that goes into it from outside must pass through `shellQuote`.
RunResult runShell(std::string command, const RunOptions& options = {});

/// Which of a program's streams go into its pipe. Standard error that doesn't is passed on; standard output is dropped.
enum class Streams { Output, OutputAndErrors, Errors };

/// A running program in a process group of its own, with its output in a pipe. Destroying it before the program has
/// ended kills the group.
class Child {
public:
    /// With a `source`, the program takes over that one's output as its input.
    Child(const std::vector<std::string>& arguments, Streams streams, Child* source = nullptr);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid > 0; }
    /// The pipe, to wait on; -1 once the output has ended.
    int outputFd() const { return output; }
    /// The output that has arrived, without waiting. After the program's end one call gives all that it still wrote.
    std::string read();
    /// The exit status once the program has ended, without waiting.
    std::optional<int> status();
    /// Kills the process group and waits for the program.
    void kill();

private:
    void reap(int flags);

    pid_t pid = -1;
    int output = -1;
    std::optional<int> exitStatus;
};

} // namespace common
