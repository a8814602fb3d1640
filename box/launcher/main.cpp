// What ./run starts once everything is built.

#include "box/launcher/modes.h"
#include "box/server/demo_server.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <regex>
#include <unistd.h>

namespace {

CLI::Validator matching(const std::string& pattern, const std::string& form) {
    return {[=](const std::string& value) {
                return std::regex_match(value, std::regex(pattern)) ? "" : value + " is not of the form " + form;
            },
            form};
}

int run(int argc, char** argv) {
    const std::filesystem::path build = BOX_BUILD_FOLDER;
    std::string location = build / "demo-box";
    std::string size = "1920x1080";
    std::string script;
    box::BootOptions options;

    CLI::App app("Boots the Talvoro demo receiver.", "./run");
    app.add_option("--box", location, "The box's folder; a new or empty one gets the demo content")->type_name("DIR");
    app.add_option("--size", size, "The picture's size")->check(CLI::IsMember({"1920x1080", "1280x720"}));
    app.add_option("--lang", options.language, "The GUI's language")->check(CLI::IsMember({"en_GB", "es_ES"}));
    app.add_option("--server", options.server, "A catalogue server instead of the demo one")
        ->check(matching("https?://[^/ ]+/?", "http://HOST:PORT"));
    app.add_option("--open", options.open, "Opens a plugin after the boot")
        ->check(CLI::IsMember({"catalogue", "updater", "tuners"}));
    app.add_option("--script", script, "Runs without a window, one command a line; - is standard input")
        ->type_name("FILE");
    // Only the call for help is handled here. Other parse errors go on to `main`, which prints
    // them and returns 1.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    }

    std::ifstream scriptFile;
    // Checked before the box's folder is claimed, so a bad script name leaves the box alone.
    // Opening a folder as a stream can succeed, hence the second test.
    if (app.count("--script") > 0 && script != "-") {
        scriptFile.open(script);
        if (!scriptFile || std::filesystem::is_directory(script))
            throw box::Failure("can't read the script " + script);
    }
    // `stoi` stops at the "x": "1920x1080" gives 1920, and what follows the "x" gives 1080.
    options.width = std::stoi(size);
    options.height = std::stoi(size.substr(size.find('x') + 1));
    std::optional<box::DemoServer> server;
    if (options.server.empty())
        options.server = server.emplace().address();
    else if (options.server.ends_with('/'))
        options.server.pop_back();

    const box::Folder folder(location);
    folder.claim();
    if (!script.empty())
        return box::runScript(folder, options, script == "-" ? std::cin : scriptFile);
    // Holds a value when there is no display: the reason, which the tour prints.
    const auto noWindow = box::openDisplay();
    return noWindow ? box::runTour(folder, options, build / "tour", *noWindow) : box::runWindow(folder, options);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << box::shownOn(STDERR_FILENO, "run: " + std::string(error.what()) + '\n');
        return 1;
    }
}
