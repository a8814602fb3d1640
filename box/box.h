#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/// The simulated receiver, seen from outside. Nothing of the plugins runs in the process that uses this.
namespace box {

struct BootOptions {
    int width = 1920;
    int height = 1080;
    std::string language{}; ///< Such as "es_ES"; empty for the one in the box's settings.
    std::string server{};   ///< Such as "http://127.0.0.1:8080"; empty for the one in the box's settings.
    std::string open{};     ///< "catalogue", "updater", "tuners", or empty for the home menu alone.
    /// Paths in the box, such as "/media/hdd" or "/tmp", that are an empty file system of so many bytes for this boot.
    std::map<std::string, std::uint64_t> smallDevices{};
    std::optional<std::time_t> date{}; ///< What the calendar clock reads at boot, if not the real time.
    bool realTime = false;             ///< The clock runs by itself and the GUI announces its frames.
};

/// Whom a box runs as on the host: the user who starts it. Root starts only its own boxes, and a folder of root's is
/// given to this user and group of the box's own at its first start, so that what the box does grants nothing on the
/// host.
inline constexpr unsigned boxUser = 70000;

/// How many levels below a box's folder root goes, started by root: a folder deeper than this is refused. Each level
/// that is open holds a descriptor.
inline constexpr int deepestLevel = 256;

class Place;

/// An open file descriptor, closed when this ends; -1 for none.
class Handle {
public:
    explicit Handle(int opened = -1) : fd(opened) {}
    ~Handle();
    Handle(Handle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }

    int get() const { return fd; }

private:
    int fd;
};

/// The folder that a box is: root/ is its "/", media/NAME/ are its devices and lsusb.txt is what is plugged in.
///
/// Everything here works from the folder that it opened at the start, and follows no link inside it. Started by root,
/// the box's first process is bubblewrap as the box's user, on the folder and the devices as they were opened here; it
/// alone reaches into the folder by path.
class Folder {
public:
    /// A folder that is missing or empty gets the demo content. Throws for any other that was never made a box. Started
    /// by root, a link on the way to the folder is followed only when root owns it, and it throws for a folder that
    /// neither root nor the box's user owns, before anything in it changes.
    explicit Folder(const std::filesystem::path& location);

    const std::filesystem::path& path() const { return folder; }
    /// Whom the box runs as on the host, as a user and a group: see `boxUser`.
    std::pair<unsigned, unsigned> runsAs() const { return {user, group}; }

    /// Keeps other runs off the box for as long as this lives. Throws if another run has it.
    void claim() const;

    /// Readies the folder for a boot: makes root/ anew if it is missing, or if an image folder on a device is in force
    /// mode, and keeps the folder to its owner alone. Run by root, it gives the box's user what root owns in the
    /// folder: folders, files with one name and links, but no device node. Root's work stays on the folder's own file
    /// system: what is mounted in it, a device under media/ or anything in root/, is neither given nor emptied by a
    /// flash, and is named on standard error. Started by root, a folder more than `deepestLevel` levels deep is refused
    /// (box/place.h).
    void flashIfDue() const;

    /// Gives what root owns of `path` in the folder, of the folders on the way to it and of all that it holds to the
    /// box's user, as each boot does. Nothing happens for a path elsewhere, or unless root runs this.
    void giveToBox(const std::filesystem::path& path) const;

    /// The command that starts the box and runs `program`, a file outside it, as its main program, with standard
    /// input, output and error and the descriptors below `kept`. Good while this lives, until the next boot or flash
    /// is readied. Started by root, the box gets the very folder and devices that this has opened, whatever stands at
    /// their paths by then, and nothing else of root's: see box/start.cpp.
    std::vector<std::string> command(const std::filesystem::path& program, const BootOptions& options = {},
                                     int kept = 3) const;
    /// Lets go of what the last command handed to box-start, once the box that it started has ended: a device that is
    /// held open here can't be unmounted.
    void letGo() const { shown.clear(); }

private:
    Handle held; ///< The folder, opened once.
    std::filesystem::path folder;
    unsigned user = 0; ///< Whom the box runs as: see `boxUser`.
    unsigned group = 0;
    mutable std::vector<Handle> shown; ///< What the last command hands to box-start, which takes it at its start.

    /// The folder, as a place of its own: see box/place.h.
    Place place() const;
    /// When a device is in force mode, empties root/ and gives the image's version; else the empty text.
    std::string emptyIfForced(const Place& top) const;
    void keepToOwner(const Place& top) const;
    /// Flashes the image into root/ unless it has been flashed already.
    void layImage(const Place& top, const std::string& version) const;
};

/// Removes a folder with all that is in it, whatever the modes. Follows no link in it.
void removeTree(const std::filesystem::path& folder);

/// A new, empty folder among the temporary files, removed with all that is in it when this ends.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path path;
};

/// A step that failed, and why. Where the system refused, its own words follow: "can't open /root/x: Permission
/// denied".
struct Failure : std::runtime_error {
    explicit Failure(const std::string& what) : std::runtime_error(what) {}
    /// `what`, the system's words for the error number `error`, and then `mend`, if any, which says what to do.
    Failure(const std::string& what, int error, const std::string& mend = {})
        : std::runtime_error(what + ": " + strerrordesc_np(error) + (mend.empty() ? "" : ". " + mend)) {}
};

/// What the box prints, made fit for a terminal, which would take control characters as orders and may answer them:
/// each one but the line feed and the tab, and each byte that is no part of a character, is shown as \xHH. What the box
/// prints comes in pieces, so a character that a piece cuts short is held back until the next one.
class TerminalText {
public:
    /// For a terminal at `fd`; passes everything through unchanged otherwise.
    explicit TerminalText(int fd);

    std::string pass(std::string_view bytes);
    /// Whatever is still held back, at the end.
    std::string end();

private:
    bool terminal;
    std::string held;
};

/// A whole text of the box's, or one that may hold some, as `TerminalText` shows it on `fd`.
std::string shownOn(int fd, std::string_view text);

/// What the top screen shows: its visible widgets.
struct View {
    struct List {
        std::vector<std::string> rows; ///< A row's texts are joined by tabs.
        int selected = 0;
    };

    std::string screen;
    std::string title;
    std::map<std::string, std::string> texts; ///< A picture or a bar that is visible has the empty text.
    std::map<std::string, List> lists;
    std::string frontPanel;
    std::string json; ///< The line that the script command `dump` prints.

    bool visible(const std::string& widget) const { return texts.contains(widget) || lists.contains(widget); }
};

struct ShellResult {
    int status = 0;
    std::string output;
};

enum class Ending { Running, PowerOff, Reboot, Restart, Crash };

/// One boot of a box, driven by its remote control. Unless it runs in real time, the box's clock stands still between
/// calls. A call during which the box reboots or restarts returns normally, and `ending` tells. Anything that goes
/// wrong, a crash of the GUI included, throws `Failure`.
class Receiver {
public:
    Receiver(const Folder& folder, const BootOptions& options);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    void key(const std::string& name);
    /// Replaces the on-screen keyboard's text and confirms it.
    void type(const std::string& text);
    /// Lets box time pass. The clock jumps to the next timer while no child process runs, else it runs in real time.
    void wait(double seconds);
    /// As `wait`, until the top screen shows `text`; fails after 60 real seconds or a day of box time.
    void until(const std::string& text);
    /// As `wait`, but the clock jumps even while a child process runs: for time-outs.
    void skip(double seconds);
    /// Sets the calendar clock, as the broadcast would.
    void setDate(std::time_t date);
    View dump();
    ShellResult sh(const std::string& command);

    /// Draws the picture: 0xffRRGGBB pixels, row by row, good until the next call.
    const std::uint32_t* frame();
    /// Writes the picture as a PNG file.
    void shot(const std::filesystem::path& file);

    /// Shuts the GUI down in good order, so that the sanitizers get their say.
    void powerOff();
    Ending ending() const;

    /// For a box in real time. `awaitFrame` blocks, on any one thread, until the GUI has drawn a new picture into
    /// `pixels`, and is false once the box has ended; it throws when the box sends a line that is no message. The GUI
    /// draws no further one before `frameShown`.
    bool awaitFrame();
    const std::uint32_t* pixels() const;
    void frameShown();
    void sendKey(const std::string& name);
    /// Cuts the power, whatever the GUI is doing.
    void unplug();

private:
    class Link;
    std::unique_ptr<Link> link;
};

} // namespace box
