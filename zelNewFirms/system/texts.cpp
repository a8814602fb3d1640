#include "system/texts.h"

#include "common/files.h"
#include "common/image.h"
#include "common/process.h"
#include "common/text.h"
#include "gui/timer.h"
#include "system/state.h"

#include <algorithm>
#include <sys/stat.h>

namespace newfirms {

std::string getsoversion() {
    return common::imageVersion().value_or("NA");
}

std::string getInfoNet() {
    const common::RunResult route = common::run({"ip", "route", "get", "1.2.3.4"});
    const std::vector<std::string> words = common::splitWords(route.output);
    const auto source = std::ranges::find(words, "src");
    return route.ok() && words.end() - source > 1 ? source[1] : "NA";
}

std::string formateafecha(std::optional<std::time_t> lafecha, bool sicorta, const std::string& sepa) {
    const std::time_t moment = lafecha.value_or(gui::wallTime());
    const auto name = [&](const char* pattern) {
        const std::string english = common::formatTime(moment, pattern);
        return _(sicorta ? common::firstChars(english, 3) + '.' : english);
    };
    return name("%A") + (sicorta ? " " : ", ") + common::formatTime(moment, "%d") + sepa + name("%B") + sepa +
           common::formatTime(moment, "%Y %H:%M");
}

std::string gettam(const std::string& ruta) {
    const auto size = common::fileSize(ruta);
    return size ? common::Humanizer(*size) : "NA";
}

std::string withSize(const std::string& path) {
    return path + " (" + gettam(path) + ')';
}

std::string getfecha(const std::string& ruta, bool corta) {
    struct stat status {};
    return stat(ruta.c_str(), &status) == 0 ? formateafecha(status.st_mtime, corta) : "";
}

} // namespace newfirms
