#include "install/report.h"

#include "catalogue/commands.h"
#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "state.h"

namespace descargas {
namespace {

/// The forms of a moving mark, longest first, since the shorter ones may be found inside it.
using Forms = std::vector<std::string>;

Forms installMarks() {
    const std::string text = _("Installing...");
    return {text + ">>>", text + ">>", text + '>'};
}

Forms waitingLines() {
    const std::string text = "...\n   " + _("Wait");
    return {text + "...\n", text + "..\n", text + ".\n", text + '\n'};
}

/// Makes the mark one longer; the longest form starts over.
std::string advance(const std::string& report, const Forms& forms) {
    const std::string* next = &forms.back();
    for (const std::string& form : forms) {
        if (common::contains(report, form))
            return common::replaceAll(report, form, *next);
        next = &form;
    }
    return report;
}

} // namespace

std::string completedMark() {
    return '[' + _("COMPLETED") + ']';
}

std::string indented(const std::string& output) {
    return common::replaceAll(output, "\n", "\n   ");
}

std::string progressLine(std::int64_t done, std::int64_t total, std::int64_t percent) {
    return "\n   -> " + common::Humanizer(done) + ' ' + _("of") + ' ' + common::Humanizer(total) + " (" +
           std::to_string(percent) + "%)";
}

std::string installMark() {
    return installMarks().front();
}

std::string advanceInstallMark(const std::string& report) {
    return advance(report, installMarks());
}

std::string waitingLine() {
    return waitingLines().front();
}

std::string advanceWaitingLine(const std::string& report) {
    return advance(report, waitingLines());
}

std::string settleMarks(std::string report) {
    for (const std::string& form : installMarks())
        report = common::replaceAll(report, form, _("Installing...") + completedMark());
    for (const std::string& form : waitingLines())
        report = common::replaceAll(report, form, "...\n   ...\n   ...");
    return report;
}

ScriptResult runPostInstall(const std::string& script, std::chrono::milliseconds limit) {
    if (!common::fileExists(script))
        return {};
    makeExecutable(script);
    const common::RunResult result = common::run({"sh", script}, {.timeout = limit, .lastBytes = 32768});
    common::removeFile(script);
    const std::string output = common::validUtf8(withoutFinalLineFeeds(result.output));
    return {'\n' + output + (result.timedOut ? timeoutMark : "\n"), result.timedOut};
}

} // namespace descargas
