#include "catalogue/memory.h"

#include "catalogue/format.h"
#include "common/files.h"
#include "common/text.h"
#include "common/unpacking.h"
#include "state.h"

#include <algorithm>
#include <stdexcept>

namespace descargas {
namespace {

constexpr const char* votesFile = "/etc/dszv";
constexpr const char* installedFile =
    "/usr/lib/enigma2/python/Plugins/Extensions/morvoMenu/mrvPlugins/descargasMRV/updated.txt";

bool storable(std::string_view code) {
    return !code.empty() && code.find(',') == std::string_view::npos;
}

void store(const std::string& path, std::string_view content) {
    if (!common::replaceFile(path, content))
        wlog("can't write " + path);
}

} // namespace

VoteMemory VoteMemory::load() {
    const auto stored = common::readFileOrEmpty(votesFile);
    if (!stored)
        throw std::runtime_error(std::string("can't read ") + votesFile);
    VoteMemory memory;
    memory.codes = common::trim(*stored);
    if (!memory.codes.empty() && !memory.codes.ends_with(','))
        memory.codes += ',';
    return memory;
}

bool VoteMemory::contains(std::string_view code) const {
    if (!storable(code))
        return !code.empty() && std::find(unstorable.begin(), unstorable.end(), code) != unstorable.end();
    const std::string item = std::string(code) + ',';
    for (std::size_t at = codes.find(item); at != std::string::npos; at = codes.find(item, at + 1)) {
        // A file that was edited by hand may have a line break in front of a code.
        if (at == 0 || codes[at - 1] == ',' || codes[at - 1] == '\n')
            return true;
    }
    return false;
}

void VoteMemory::add(const std::string& code) {
    if (code.empty())
        return;
    if (!storable(code))
        return unstorable.push_back(code);
    codes += code + ',';
    store(votesFile, codes);
}

InstalledList InstalledList::load() {
    const auto stored = common::readFileOrEmpty(installedFile);
    InstalledList list;
    list.unreadable = !stored;
    for (std::string& name : common::split(stored.value_or(""), "\n")) {
        std::erase(name, '\r');
        if (common::charCount(name) >= 3)
            list.names.push_back(std::move(name));
    }
    return list;
}

bool InstalledList::contains(const std::string& fileName) const {
    return std::find(names.begin(), names.end(), quitaextension(fileName)) != names.end();
}

bool InstalledList::add(const std::string& fileName, common::Unpacking* job) {
    if (contains(fileName))
        return true;
    names.push_back(quitaextension(fileName));
    if (unreadable)
        return true;
    const std::string content = common::join(names, "\n") + '\n';
    if (!job) {
        store(installedFile, content);
        return true;
    }
    if (job->write(installedFile, content))
        return true;
    names.pop_back();
    return false;
}

} // namespace descargas
