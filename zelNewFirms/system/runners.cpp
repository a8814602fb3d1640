#include "system/runners.h"

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "system/state.h"

namespace newfirms {
namespace {

constexpr std::size_t longestCapture = 9000;

std::vector<std::string> splitCommands(const std::string& line) {
    std::vector<std::string> commands(1);
    char quote = 0;
    bool escaped = false;
    for (const char character : line) {
        if (escaped) {
            escaped = false;
        } else if (character == '\\' && quote != '\'') {
            escaped = true;
        } else if (character == quote) {
            quote = 0;
        } else if (quote == 0 && (character == '\'' || character == '"')) {
            quote = character;
        } else if (quote == 0 && character == ';') {
            commands.emplace_back();
            continue;
        }
        commands.back() += character;
    }
    return commands;
}

std::string shortenFolders(const std::string& text) {
    std::vector<std::string> lines = common::split(text, "\n");
    std::string previous;
    for (std::string& line : lines) {
        std::string folder = line.substr(0, line.rfind('/') + 1);
        if (folder == previous && common::charCount(folder) >= 4)
            line = common::replaceAll(line, folder, " .../");
        previous = std::move(folder);
    }
    return common::join(lines, "\n");
}

std::string forDisplay(const std::string& output, const CaptureOptions& options) {
    std::string text = options.corto ? shortenFolders(output) : output;
    const std::size_t length = common::charCount(text);
    if (length < 2 || common::contains(text, "error"))
        return options.nulo ? "" : _("Error");
    if (length <= longestCapture)
        return text;
    return common::firstChars(text, longestCapture) + "...\n...\n" + ulineas(text) + "\n*** " +
           _("Log file to long. Truncated. See file /tmp/zelnewfirm.log for complete view") + " ***";
}

} // namespace

Capture cargaosinfo(const std::string& orden, const CaptureOptions& options) {
    const std::string file = "/tmp/" + (options.guardarlog.empty() ? "tempcopy" : options.guardarlog);
    bool succeeded = true;
    const char* redirection = " >";
    for (const std::string& command : splitCommands(orden)) {
        succeeded = common::runShell(command + redirection + common::shellQuote(file)).ok() && succeeded;
        redirection = " >>";
    }
    const std::string output = common::readFile(file).value_or("");
    if (options.guardarlog.empty())
        common::removeFile(file);
    return {.text = forDisplay(output, options), .succeeded = succeeded};
}

bool cargaosinfo2(const std::string& orden, const std::string& guardarlog) {
    const common::RunResult result = common::runShell(orden);
    if (!guardarlog.empty()) {
        const std::string outcome = result.ok() ? "0" : "error 101 exit status " + std::to_string(result.status);
        common::appendFile("/tmp/" + guardarlog, "\n** " + orden + " **\n" + outcome + '\n');
    }
    return result.ok();
}

std::string ulineas(const std::string& deque) {
    const std::vector<std::string> lines = common::split(deque, "\n");
    return lines.size() < 4 ? " " : common::join({lines.end() - 4, lines.end()}, "\n");
}

} // namespace newfirms
