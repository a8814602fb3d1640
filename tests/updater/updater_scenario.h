#pragma once

#include "support/scenario.h"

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

    /// A member that `writeStoredZip` stores as it is. Its kind is in `mode`, and a link's target is its content.
    struct StoredMember {
        std::string name; ///< A folder's ends in "/".
        std::string content;
        unsigned mode = 0100644;
        bool damaged = false; ///< One byte differs from what the zip's checksum says.
    };
    static constexpr unsigned linkMode = 0120777;
    static constexpr unsigned folderMode = 0040755;

    /// Writes a zip, made on a Unix system, that stores these members uncompressed.
    void writeStoredZip(const std::string& path, const std::vector<StoredMember>& members) {
        const auto bytes = [](std::uint64_t value, int count) {
            std::string text;
            for (; count-- > 0; value >>= 8U)
                text += static_cast<char>(value & 0xFFU);
            return text;
        };
        const auto checksum = [](const std::string& data) {
            std::uint32_t crc = 0xFFFFFFFFU;
            for (const char byte : data) {
                crc ^= static_cast<unsigned char>(byte);
                for (int bit = 0; bit < 8; ++bit)
                    crc = (crc & 1U) != 0 ? 0xEDB88320U ^ (crc >> 1U) : crc >> 1U;
            }
            return ~crc;
        };
        std::string files;
        std::string directory;
        for (const StoredMember& member : members) {
            std::string data = member.content;
            const std::string facts = bytes(10, 2) + bytes(0, 8) + bytes(checksum(data), 4) + bytes(data.size(), 4) +
                                      bytes(data.size(), 4) + bytes(member.name.size(), 2) + bytes(0, 2);
            if (member.damaged)
                data.back() ^= 1;
            directory += "PK\1\2" + bytes(0x0314, 2) + facts + bytes(0, 6) +
                         bytes(std::uint64_t{member.mode} << 16U, 4) + bytes(files.size(), 4) + member.name;
            files += "PK\3\4" + facts + member.name + data;
        }
        write(path, files + directory + "PK\5\6" + bytes(0, 4) + bytes(members.size(), 2) + bytes(members.size(), 2) +
                        bytes(directory.size(), 4) + bytes(files.size(), 4) + bytes(0, 2));
    }

    const std::string archive = "/media/hdd/backup/Talvorobackup_demobox.tar.gz";
    const std::string log = "/media/hdd/backup/TalvoronewFirms.log";
    const std::string zip = "/media/usb/Talvoro-7.4.002-demobox_usb.zip";
    const std::string imageFolder = "/media/usb/update/demobox/";
    const std::string flashOnline = "/usr/lib/enigma2/python/Plugins/SystemPlugins/SoftwareManager/Flash_online.pyc";
    const std::string instructions = "Switch the receiver off, then hold [POWER] while you switch it on again.";
};
