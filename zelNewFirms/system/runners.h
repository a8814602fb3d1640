#pragma once

#include <string>

/// The updater's long shell commands. Both runners block until the command has ended, and the caller quotes its paths.
namespace newfirms {

struct CaptureOptions {
    bool nulo = false;        ///< Output that is empty or speaks of an error gives no text, instead of "Error".
    std::string guardarlog{}; ///< A plain file name: the whole output stays in /tmp under it.
    bool corto = false;       ///< A line's folder is shortened when it is that of the line before.
};

struct Capture {
    std::string text; ///< The standard output, fit to be shown: at most 9000 characters and its last lines.
    bool succeeded;   ///< Every command ended with status 0.
};

/// Runs the commands between the unquoted semicolons of `orden`, one after the other, and captures their output.
Capture cargaosinfo(const std::string& orden, const CaptureOptions& options = {});

/// Runs a command line and tells whether it succeeded. With `guardarlog`, that is also added to this file in /tmp.
[[nodiscard]] bool cargaosinfo2(const std::string& orden, const std::string& guardarlog = {});

/// The last four lines of a text; one blank when it has fewer.
std::string ulineas(const std::string& deque);

} // namespace newfirms
