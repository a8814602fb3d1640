#pragma once

#include <chrono>
#include <cstdint>
#include <string>

/// The pieces of an install's report.
namespace descargas {

inline constexpr const char* timeoutMark = "\n*************** TIMEOUT!!! *****************\n";

/// "[COMPLETED]", which ends the line of each phase.
std::string completedMark();

/// A command's output as the report shows it: every line after the first is indented.
std::string indented(const std::string& output);

/// The line under the download's header, such as "-> 1.00 Kb of 2.00 Kb (50%)".
std::string progressLine(std::int64_t done, std::int64_t total, std::int64_t percent);

/// "Installing...>>>", whose arrows move while output arrives.
std::string installMark();
std::string advanceInstallMark(const std::string& report);

/// Stands in for the output that no longer fits, and its dots move instead.
std::string waitingLine();
std::string advanceWaitingLine(const std::string& report);

/// The report with both of those brought to rest.
std::string settleMarks(std::string report);

struct ScriptResult {
    std::string report{}; ///< What the script adds to the report; empty when there is no script.
    bool timedOut = false;
};

/// Runs a post-install script, if there is one, until it ends or `limit` has passed, and deletes it. Its exit status
/// and its error output are ignored, and of a very long output only the end is reported.
ScriptResult runPostInstall(const std::string& script, std::chrono::milliseconds limit);

} // namespace descargas
