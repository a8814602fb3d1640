#include "browser/descargas_mrv.h"

#include "common/files.h"
#include "common/text.h"
#include "install/report.h"

#include <utility>

namespace descargas {
namespace {

constexpr const char* noOutputYet = "*";

/// A report of more characters than this takes no further output. No more is shown of one chunk, or kept unshown.
constexpr std::size_t fullReport = 5500;

/// How much of what tar says while it reads through is kept: enough for the complaint it ends with.
constexpr std::size_t verdictTail = 400;

/// With its line feed.
std::string lastLine(const std::string& output) {
    const std::string text = common::validUtf8(output.substr(0, output.find_last_not_of('\n') + 1));
    return text.empty() ? text : text.substr(text.rfind('\n') + 1) + '\n';
}

} // namespace

void descargasMRV::startCommand(const std::vector<std::string>& command, InstallStep waiting,
                                gui::eConsoleAppContainer::Streams streams) {
    pinfo_cmd = noOutputYet;
    t1 = gui::monotonicTime();
    terminado = false;
    paso = waiting;
    if (command.empty() || container.execute(command, streams) != 0)
        runFinished(-1);
}

/// Stops a command that has run for more than `maxtiempo`, as one that failed.
bool descargasMRV::commandHasEnded(std::chrono::seconds maxtiempo) {
    if (!terminado && std::chrono::floor<std::chrono::seconds>(gui::monotonicTime() - t1) > maxtiempo) {
        container.kill();
        showReportEnd(textoinfo.getText() + timeoutMark);
        runFinished(-1);
    }
    return terminado;
}

void descargasMRV::dataAvail(std::string_view chunk) {
    if (tarVerdict) {
        *tarVerdict = common::lastChars(*tarVerdict + std::string(chunk), verdictTail);
        return;
    }
    if (tarCheck)
        return tarCheck->feed(chunk);
    const std::string bytes = partialCharacter + std::string(chunk);
    const std::size_t whole = bytes.size() - common::incompleteTail(bytes);
    partialCharacter = bytes.substr(whole);
    takeOutput(common::validUtf8(bytes.substr(0, whole)));
}

void descargasMRV::takeOutput(const std::string& text) {
    if (text.empty())
        return;
    const auto collect = [this](const std::string& unshown) {
        pinfo_cmd = common::lastChars(pinfo_cmd + indented(unshown), fullReport);
    };
    if (paso == InstallStep::Downloading)
        return collect(text);
    std::string output = common::replaceAll(text, scriptInArchive, std::string(22, '-'));
    common::appendFile(installLog, output);

    if (std::string report = textoinfo.getText(); common::charCount(report) <= fullReport) {
        if (pinfo_cmd == noOutputYet) {
            pinfo_cmd.clear();
            report += "   ";
        }
        const std::string shown = common::firstChars(output, fullReport);
        showReportEnd(advanceInstallMark(report) + indented(shown));
        output.erase(0, shown.size());
    }
    if (!output.empty()) {
        showReportEnd(advanceWaitingLine(textoinfo.getText()) + (pinfo_cmd.empty() ? waitingLine() : ""));
        collect(output);
    }
}

void descargasMRV::runFinished(int retval) {
    const auto verdict = std::exchange(tarVerdict, std::nullopt);
    const auto check = std::exchange(tarCheck, std::nullopt);
    if (verdict && retval == 0) {
        tarCheck.emplace();
        return startCommand(printTarCommand(plan.source), InstallStep::Installing);
    }
    if (check && retval == 0 && check->isWhole())
        return runInstallCommand(&*check);
    if (verdict)
        takeOutput(lastLine(*verdict));
    else if (check)
        takeOutput(_("The archive is incomplete.") + '\n');
    else
        takeOutput(common::validUtf8(std::exchange(partialCharacter, {})));
    terminado = true;
    succeeded = retval == 0 && !check && !verdict;
    if (!succeeded && paso == InstallStep::Downloading) {
        common::removeFile(plan.download);
        pinfo += '\n' + pinfo_cmd;
        paso = InstallStep::CheckDownload;
        return;
    }
    takeOutput(endUnpacking());
    pinfo_cmd += '\n' + (succeeded ? _("Process finished") : _("Process finished with some ERRORS"));
}

} // namespace descargas
