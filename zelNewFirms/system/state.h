#pragma once

#include "common/layout.h"
#include "gui/config.h"
#include "system/unpacking.h"

#include <optional>
#include <string>

namespace newfirms {

/// Values of `mediapath` that name no folder.
inline constexpr const char* noDevice = "/NA/NA/";
inline constexpr const char* deviceNotChosen = "Try device";

/// A plain list of further paths to back up. While it exists, the staff options are offered.
inline constexpr const char* staffFile = "/etc/TalvoroNewFirms.xml";
/// While it exists, the restore wizard runs at every start.
inline constexpr const char* forceWizardFile = "/etc/forzar-Talvoro.info";

inline constexpr const char* skinDefaultKey = "config.misc.zelnewfirms_skin_default";

/// The image versions, separated by commas, onto which no backup is restored.
inline constexpr const char* excluidosFW = "7.2.001";

/// What the plugin remembers for as long as the GUI runs. Making it is the plugin's set-up.
struct State {
    State();

    /// Where the updater writes its archive.
    std::string archive() const { return backuppath + backupfile; }

    std::string mediapath = "/media/hdd/";         ///< The backup device's mount folder.
    std::string backuppath = "/media/hdd/backup/"; ///< Its folder for the archive and the updater log.
    const std::string backupfile;                  ///< The name of the archive that this receiver writes.
    bool selectdevice = false;                     ///< Several devices were seen, so the user may choose one.
    bool net = false;                              ///< No partition is mounted at /media/hdd/.
    int mont = 0;                                  ///< How many mounted partitions have a block device.
    std::optional<WaitingRestore> waitingRestore;  ///< A restore that is still to be finished, as this start found it.

    std::optional<gui::ConfigSelection> selusbs; ///< Where the new image comes from, once the first page is drawn.
    bool verde = true;                           ///< The green key leads on; otherwise it closes the updater.
    const std::string glenguaje;                 ///< The GUI's language, in two letters.

    /// What the next backup holds. These are never saved.
    gui::ConfigYesNo copychannels{true}; ///< Channel lists.
    gui::ConfigYesNo copyfiles{true};    ///< Picons and the EPG cache.
    gui::ConfigYesNo copycam{true};      ///< Softcams and scripts.
    gui::ConfigYesNo copysettings{true}; ///< Settings and system files.
    gui::ConfigYesNo copyplugins{false}; ///< Plugin and skin folders that the image doesn't bring.
    gui::ConfigYesNo copyxml{false};     ///< The paths in the staff file.

    gui::ConfigYesNo& skinDefault; ///< The new image keeps its own skin.
    gui::ConfigBoolean& firstrun;  ///< This is the image's first start.
};

State& state();

/// The text in the GUI's language.
std::string _(const std::string& text);

/// The path of one of the plugin's own files.
std::string pluginFile(const std::string& name);

/// The skin that applies, with its title and with the plugin's picture folder in place of "imagenestmp/".
std::string skinWithPictures(const common::SkinPair& skins, const std::string& title);

} // namespace newfirms
