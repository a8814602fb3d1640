#include "catalogue/commands.h"

#include "catalogue/client.h"
#include "catalogue/limits.h"
#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "state.h"

#include <algorithm>
#include <utility>

namespace descargas {
namespace {

using Words = std::vector<std::string>;

/// Splits one command into words by the shell's quoting. Nothing for an open quote or a backslash at the end.
std::optional<Words> splitCommand(std::string_view command) {
    Words words;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char byte = command[i];
        if (quote == 0 && common::contains(" \t\r\n", {&byte, 1})) {
            inWord = false;
            continue;
        }
        if (!std::exchange(inWord, true))
            words.emplace_back();
        if (quote == 0 && (byte == '\'' || byte == '"')) {
            quote = byte;
        } else if (quote != 0 && byte == quote) {
            quote = 0;
        } else if (byte != '\\' || quote == '\'') {
            words.back() += byte;
        } else if (++i == command.size()) {
            return std::nullopt;
        } else {
            if (quote == '"' && command[i] != '"' && command[i] != '\\')
                words.back() += byte;
            words.back() += command[i];
        }
    }
    return quote == 0 ? std::optional(words) : std::nullopt;
}

/// What the last of the commands printed; nothing when one of them can't be read or started.
std::optional<std::string> outputOf(const std::string& commandLine) {
    std::vector<Words> stages;
    for (const std::string& stage : common::split(common::trim(commandLine), "| ")) {
        auto words = splitCommand(common::trim(stage));
        if (!words || words->empty())
            return std::nullopt;
        stages.push_back(std::move(*words));
    }
    common::RunResult result = common::runPipeline(stages);
    return result.status < 0 ? std::nullopt : std::optional(std::move(result.output));
}

constexpr std::string_view backupPrefix = "skin_list.back.";

/// Removes the replaced skin lists in `folder` but the newest, by the time in their names, so that `keptSkinLists` stay
/// with `made`, the one just made, among them. Names that don't end in a time are left alone.
void pruneSkinLists(const std::string& folder, const std::string& made) {
    std::vector<std::pair<std::int64_t, std::string>> others;
    for (const std::string& name : common::listFolder(folder)) {
        const std::string_view time = std::string_view(name).substr(std::min(name.size(), backupPrefix.size()));
        const bool timed = name.starts_with(backupPrefix) && !time.empty() &&
                           std::ranges::all_of(time, [](char byte) { return byte >= '0' && byte <= '9'; });
        const auto seconds = timed && name != made ? common::parseInteger(time) : std::nullopt;
        if (seconds)
            others.emplace_back(*seconds, name);
    }
    std::ranges::sort(others, std::greater());
    for (std::size_t index = made.empty() ? keptSkinLists : keptSkinLists - 1; index < others.size(); ++index)
        common::removeFile(folder + others[index].second);
}

} // namespace

std::string cargaosinfo(const std::string& orden, bool nulo) {
    const auto output = outputOf(orden);
    bool failed = !output;
    std::string text;
    for (const std::string& line : common::split(output.value_or(""), "\n")) {
        failed = failed || common::validUtf8(line) != line;
        if (failed)
            break;
        text += line + '\n';
    }
    if (failed && !nulo)
        return _("Error 501");
    return withoutFinalLineFeeds(text);
}

std::string withoutFinalLineFeeds(const std::string& output) {
    return output.substr(0, output.find_last_not_of('\n') + 1);
}

std::string commandWord(std::string_view text) {
    // A bar and a blank part two commands even inside quotes, so an empty pair of quotes goes between them.
    return common::replaceAll(common::shellQuote(text), "| ", "|'' ");
}

void makeExecutable(const std::string& path) {
    cargaosinfo("chmod 755 " + commandWord(path), true);
}

std::vector<std::string> wgetCommand(const std::string& folder, const std::string& name, const std::string& path,
                                     std::uint64_t bound) {
    // The shell only sets the limit, in blocks of 512 bytes, and hands the arguments on untouched. With the signal
    // ignored, a write past the limit fails and wget says why, instead of ending without a word.
    const std::string limit = "trap '' XFSZ; ulimit -f " + std::to_string(bound / 512) + " && exec \"$0\" \"$@\"";
    std::vector<std::string> command = common::shellCommand(limit);
    command.insert(command.end(), {"wget", URLXML() + folder + percentEncode(name), "-O", path});
    // Outside a UTF-8 locale wget first tries the address decoded once more, which names another file.
    if (name.find('%') != std::string::npos)
        command.emplace_back("--no-iri");
    return command;
}

common::RunResult fetchBlocking(std::vector<std::string> wget) {
    const std::chrono::milliseconds left = ServerWait::left();
    if (left <= std::chrono::milliseconds::zero())
        return {};
    wget.insert(wget.end(), {"-T", std::to_string(waitLimit.count()), "-t", "1"});
    return common::run(wget, {.timeout = left});
}

void descargaArchivo() {
    const std::string download = "/tmp/skin_list.conf";
    const std::string suite = "/usr/lib/enigma2/python/Plugins/Extensions/morvoMenu/";
    const std::string list = suite + "skin_list.conf";

    common::removeFile(download);
    const ServerWait share(waitLimit);
    const auto fetched = fetchBlocking(wgetCommand("screenshd/", "skin_list.conf", download, largestListing));
    makeExecutable(download);
    const auto fresh = fetched.ok() ? common::readFile(download) : std::nullopt;
    if (!fresh || !common::contains(*fresh, "#end")) {
        common::removeFile(download);
        return;
    }

    // The flash is small and the list is fetched at every opening, so only a list that changes leaves a copy.
    std::string backup;
    if (common::fileExists(list)) {
        const auto old = common::readFile(list);
        if (old == fresh) {
            pruneSkinLists(suite, "");
            return;
        }
        backup = std::string(backupPrefix) + std::to_string(gui::wallTime());
        if (!old || !common::replaceFile(suite + backup, *old))
            return;
    }
    if (!common::replaceFile(list, *fresh))
        wlog("can't replace the skin list");
    pruneSkinLists(suite, backup);
}

} // namespace descargas
