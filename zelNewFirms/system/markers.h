#pragma once

#include "system/device_folder.h"
#include "system/log.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace newfirms {

/// The files that make a folder pass for an image. They arrive only once all its other files are there, and go first.
inline constexpr std::array imageSeals{"imageversion", "noforce", "noforce.update", "force", "force.update"};
/// The file that says that the updater armed a folder.
inline constexpr const char* signatureFile = "Talvoroforce";

/// A name as a stick's file system compares it: a stick is FAT or exFAT, which take capitals for small letters, and FAT
/// drops the dots and spaces at a name's end.
std::string foldedName(const std::string& name);
/// The marker, one of the `imageSeals` or the signature, that a stick takes `name` for.
std::optional<std::string> markerFor(const std::string& name);

/// Arms and disarms an image folder on the stick; nothing else touches its markers. The folder is armed, and flashed at
/// the next start, while it holds "force" or "force.update". "noforce" and "noforce.update" are their inactive names,
/// and "Talvoroforce" says that the updater armed it. A flash wipes the receiver, so at every instant:
///
/// 1. We arm a folder only when its image is whole, an archive waits under a name that the restore wizard looks for,
///    and the log beside that archive tells the wizard which folder to disarm.
/// 2. A restored archive loses that name only when the folder is disarmed: when `turnBack` gives nothing.
///
/// The third rule, that what was backed up reads the same after the restore, is kept by `procesacopia` and
/// `restoreBackup`. An update goes: `takeBack`, back up, `unseal`, unpack and verify, `seal`, write the log, `arm`,
/// flash, restore, `turnBack`, rename the archive. A change that is reported as done has reached the device.
///
/// Every marker is a plain file, and each is read, written, renamed and removed as it stands in the folder, which is
/// reached without following a link: nothing that a zip or a computer put on the stick leads a change elsewhere.
///
/// The stick is known by what was written on it, never by its path: after the flash another stick, or none, can stand
/// at that path. So "Talvoroforce" holds an id, which the log records before the folder is armed and again once it is
/// disarmed. Each new log keeps the ids that are not released yet, so a later run of the updater, with the stick out
/// or another in, can't make the wizard forget one.
class ForceMarkers {
public:
    /// Opens the folder once: every question and change goes to the folder found now, whatever stands at its path
    /// later.
    explicit ForceMarkers(std::string imageFolder)
        : folder(std::move(imageFolder)), opened(DeviceFolder::open(folder)) {}

    static bool isActiveName(const std::string& name) { return name == "force" || name == "force.update"; }
    /// A name that a stick takes for one of the `imageSeals` or the signature (`markerFor`). Each is a plain file: a
    /// folder or a link of that name is no marker.
    static bool isMarkerName(const std::string& name) { return markerFor(name).has_value(); }

    /// Disarms what earlier runs armed, on any device: in the model's folder, and wherever a log points. Comes before
    /// their archive or log is replaced. Gives a folder that stays armed, if any.
    [[nodiscard]] static std::optional<std::string> takeBack(const UpdaterLog& log, const std::string& modelFolder);

    /// Whether the folder holds this marker, as a plain file.
    bool has(const char* name) const;
    /// Deactivates the markers but keeps the signature, for a folder whose log is out of reach: the restore wizard or
    /// a later run finds the folder by it. False when the folder may still be armed.
    bool renameToInactive() const;
    /// False when the folder may still be armed.
    bool disarm() const;
    /// Disarms a folder that is about to change, and removes its `imageSeals`.
    [[nodiscard]] bool unseal() const;
    /// Writes one of the `imageSeals` beside a whole image; a marker under its inactive name.
    [[nodiscard]] bool seal(const std::string& name, const std::string& content) const;

    enum class Armed {
        No,  ///< The folder doesn't flash by itself, or the stick can't be made to: the receiver is flashed by hand.
        Yes, ///< The next start flashes by itself.
        Refused, ///< The first rule forbids it, or the folder can't be disarmed. Not to be flashed at all.
        Failed,  ///< The folder would flash by itself, but couldn't be armed, and is disarmed: flashed by hand only.
    };
    /// Activates "noforce", and with `withUpdate` "noforce.update" too, if the first rule allows it for the archive and
    /// the log in `backupFolder`. Logs what it did.
    [[nodiscard]] Armed arm(const std::string& backupFolder, bool withUpdate) const;

    /// A folder that may still flash the receiver.
    struct Unsettled {
        std::string folder;
        bool away; ///< The folder that the log's update armed is on no device now, so it may still be armed.
    };
    /// The image folder of a stick that the updater armed, that no log has released since, and that is on no device
    /// now: it may still flash the receiver. `log` and the logs of every device remember a signed one; an update of
    /// an earlier version, which didn't sign, is known by `log` alone.
    [[nodiscard]] static std::optional<std::string> away(const UpdaterLog& log);

    /// The folders that would flash the receiver at its next start: at `path` on any device, or at one that the log of
    /// any device names or remembers.
    [[nodiscard]] static std::vector<std::string> armedFolders(const UpdaterLog& log, const std::string& path);

    /// After a flash: disarms the folder that `log` signed, wherever it is mounted now, and any other that the updater
    /// armed or that stands at the log's path. Adds what it did to `marks`, for the log.
    [[nodiscard]] static std::optional<Unsettled> turnBack(const UpdaterLog& log, std::string& marks);

private:
    bool active() const { return has("force") || has("force.update"); }
    std::optional<std::string> id() const;

    std::string folder;
    std::optional<DeviceFolder> opened; ///< Reached without following a link; nothing when it wasn't there.
};

/// Tells the user that this folder can't be disarmed.
std::string stuckWarning(const std::string& folder);
/// Tells the user that a stick which may still flash the receiver isn't plugged in.
std::string awayWarning();
/// What to do about it, from a text that names its image folder, below its mount folder, as "%s".
std::string awayAdvice(const std::string& imageFolder, const char* advice);

} // namespace newfirms
