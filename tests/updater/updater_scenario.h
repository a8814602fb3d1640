#pragma once

#include "support/scenario.h"
#include "zips.h"

#include <fstream>

/// A box for the updater's tests, with the demo content's paths.
class UpdaterScenario : public Scenario {
protected:
    /// From the first page through the backup to whatever follows it.
    void runBackup() {
        press("green green");
        wait(1.5);
    }

    /// Steps through the sources of the first page until the one that holds `part`.
    void chooseSource(const std::string& part) {
        for (int tries = 0; rows("config").at(0).find(part) == std::string::npos; ++tries) {
            ASSERT_LT(tries, 10) << "no source " << part;
            press("right");
        }
    }

    /// Checks and closes the error box of a halted updater, whose page says the same.
    void expectHalt(const testing::Matcher<std::string>& message) {
        ASSERT_EQ(screen(), "MessageBox") << view().json;
        const std::string shown = text("text");
        EXPECT_THAT(shown, message);
        press("ok");
        EXPECT_EQ(text("texto"), shown);
        EXPECT_FALSE(view().visible("key_green"));
    }

    /// The names in a folder of the running box, separated by blanks.
    std::string names(const std::string& path) { return sh("cd \"" + path + "\" && printf %s \"$(echo *)\""); }

    /// Writes a zip that holds these links to folders and then these files, in this order. A name that ends in "/" is
    /// an empty folder.
    void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files,
                  const std::vector<std::pair<std::string, std::string>>& links = {}) {
        const std::filesystem::path content = scratch / "zip";
        std::filesystem::remove_all(content);
        std::string list;
        for (const auto& [name, target] : links) {
            std::filesystem::create_directories((content / name).parent_path() / target);
            std::filesystem::create_symlink(target, content / name);
            list += name + '\n';
        }
        for (const auto& [name, bytes] : files) {
            std::filesystem::create_directories((content / name).parent_path());
            if (!name.ends_with('/'))
                std::ofstream(content / name) << bytes;
            list += name + '\n';
        }
        std::ofstream(content / "list") << list;
        const std::string command = "cd '" + content.string() +
                                    "' && LC_ALL=C.UTF-8 '" CMAKE_PROGRAM
                                    "' -E tar cf made --format=zip --files-from=list";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream made(content / "made");
        write(path, {std::istreambuf_iterator<char>(made), {}});
    }

    using StoredMember = zips::Member;
    static constexpr unsigned linkMode = zips::linkMode;
    static constexpr unsigned folderMode = zips::folderMode;

    /// Writes a zip, made on a Unix system, that stores these members uncompressed.
    void writeStoredZip(const std::string& path, const std::vector<StoredMember>& members) {
        write(path, zips::zip(members));
    }

    const std::string archive = "/media/hdd/backup/Talvorobackup_demobox.tar.gz";
    const std::string log = "/media/hdd/backup/TalvoronewFirms.log";
    const std::string zip = "/media/usb/Talvoro-7.4.002-demobox_usb.zip";
    const std::string imageFolder = "/media/usb/update/demobox/";
    const std::string flashOnline = "/usr/lib/enigma2/python/Plugins/SystemPlugins/SoftwareManager/Flash_online.pyc";
    const std::string instructions = "Switch the receiver off, then hold [POWER] while you switch it on again.";
};
