#pragma once

#include "support/scenario.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// A box at the first start of a new image, with what an old image left on its devices.
class Restore : public Scenario {
protected:
    static inline const std::string backups = "/media/hdd/backup/";
    static inline const std::string ownArchive = backups + "Talvorobackup_demobox.tar.gz";
    static inline const std::string genericArchive = backups + "Talvorobackup.tar.gz";
    static inline const std::string logFile = backups + "TalvoronewFirms.log";
    static inline const std::string imageFolder = "/media/usb/update/demobox/";
    static inline const std::string settings = "/etc/enigma2/settings";
    static inline const std::string channels = "/etc/enigma2/userbouquet.mine.tv";

    Restore() {
        backUp(channels, "#NAME Mine\n");
        backUp(settings, "config.misc.firstrun=false\n");
        backUp("/etc/plugins", "");
    }

    /// Adds a file to what `pack` packs.
    void backUp(const std::string& path, const std::string& content, unsigned mode = 0644) const {
        const std::filesystem::path file = oldImage() / path.substr(1);
        create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        permissions(file, std::filesystem::perms(mode));
    }
    std::filesystem::path oldImage() const { return scratch / "old"; }

    /// Packs with the development machine's GNU tar, as a user who isn't root on the receiver.
    void pack(const std::string& archive = ownArchive) const {
        create_directories(outside(archive).parent_path());
        const std::string command = "cd '" + oldImage().string() + "' && tar --owner=1000 --group=1000 -czf '" +
                                    outside(archive).string() + "' *";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    /// Boots with the updater's marks in the log. The stick is forced only afterwards, or this boot would flash. A
    /// signature comes with its id, in the log too.
    void firstStart(const std::vector<std::string>& forced = {"force", "Talvoroforce"}) {
        const bool signs = std::count(forced.begin(), forced.end(), "Talvoroforce") > 0;
        write(logFile, "-> USB[/media/usb/]\n-> PATH[update/demobox]\n-> SOURCE USB[7.4.002]" +
                           std::string(signs ? "\n-> FORCE ID[" + forceId + "]\n-> FORCE MODE ENABLED" : "") +
                           "\n-> WAIT FOR REBOOT");
        boot();
        remove(imageFolder);
        for (const std::string& name : forced)
            write(imageFolder + name, name == "Talvoroforce" ? "Talvoroforce\n" + forceId + "\n" : "");
    }
    static inline const std::string forceId = "0123456789abcdef0123456789abcdef";

    /// Takes a device out, or plugs it in again, between two starts: "usb", the stick, or "hdd", the disk.
    void takeOut(const std::string& device) const { rename(outside("/media/" + device), scratch / device); }
    void plugIn(const std::string& device) const {
        remove("/media/" + device);
        rename(scratch / device, outside("/media/" + device));
    }
    void takeOutStick() const { takeOut("usb"); }
    void plugInStick() const { plugIn("usb"); }

    /// Mounts the armed stick while the box runs, under another name: /media/sdb1.
    void plugInSignedStickWhileRunning() {
        sh("mkdir -p /media/sdb1/update/demobox && cd /media/sdb1/update/demobox && touch force && "
           "printf 'Talvoroforce\\n" +
           forceId + "\\n' >Talvoroforce");
    }

    /// The names in the stick's image folder, sorted.
    std::vector<std::string> markers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(outside(imageFolder)))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string log() const { return read(logFile); }

    void restoreUntil(const std::string& shown) {
        press("green");
        until(shown);
    }

    /// From the question about the extra plugins to the last one.
    void declineExtras() {
        until("Extra Plugins?");
        press("ok");
        until("run the installation wizards?");
    }

    /// From the first page to the reboot, when no package is missing.
    void restoreAndReboot() {
        press("green");
        declineExtras();
        press("ok");
        EXPECT_EQ(ending(), box::Ending::Reboot);
    }
};
