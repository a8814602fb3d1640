#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace newfirms {

/// The updater log, which lies beside the archive. The updater starts it, and the restore wizard of the new image
/// reads and continues it. Each write tells whether it succeeded.
class UpdaterLog {
public:
    explicit UpdaterLog(const std::string& backupFolder) : file(backupFolder + "TalvoronewFirms.log") {}

    const std::string& path() const { return file; }

    /// Starts the log anew with the date and `summary`, and in one step, keeping the folders that it or the log of any
    /// other device remembers: the memory of an armed stick outlasts any run of the updater until that stick is
    /// disarmed.
    bool start(const std::string& summary) const;
    /// Appends the text as it is, and waits until it has reached the device.
    bool append(std::string_view text) const;
    bool appendLine(const std::string& text) const { return append(text + '\n'); }
    bool appendError(const std::string& text) const { return appendLine("->ERROR [" + text + ']'); }

    /// Where the updater left the force markers: the values of the first marks "USB[" and "PATH[".
    struct Stick {
        std::string usb;  ///< The stick's mount folder; empty when there was no stick.
        std::string path; ///< The image folder below it.

        /// Both together; `noDevice` when the log names neither.
        std::string folder() const;
    };
    Stick stick() const;
    /// The block marks that `stick` reads back, each beginning with a line feed.
    static std::string stickMarks(const Stick& stick);

    /// A folder that the updater signed and may have armed, and that no one has released since.
    struct Signed {
        std::string id;
        std::string path; ///< The image folder below the stick's mount folder.
    };
    std::vector<Signed> unreleasedForce() const;
    /// Those of this log, and then those that the logs of every other device remember: a stick that was armed is
    /// known on each device that a backup went to since.
    std::vector<Signed> rememberedForce() const;
    /// Says that the folder at `path` below a mount folder, signed with `id`, may be armed. Comes before it is.
    bool signForce(const std::string& id, const std::string& path) const {
        return append("\n" + signedMark({id, path}));
    }
    /// Says that the folder signed with `id` is disarmed. Comes before its signature goes.
    bool releaseForce(const std::string& id) const;
    /// Says that the folder signed last is armed now, and whether that turned its "noforce" into "force".
    bool recordArmed(bool renamed) const;
    /// Whether an update armed a folder without signing it, as an earlier version of the updater did.
    bool armedUnsigned() const;
    /// Appends a line feed unless the log is empty or ends with one.
    bool startLine() const;

private:
    static std::string signedMark(const Signed& folder);

    std::string file;
};

/// What the command `date` prints, with its line feed.
std::string dateLine();

} // namespace newfirms
