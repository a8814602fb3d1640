#pragma once

namespace descargas {

/// Holds the pictures of the GUI's busy animation, whose names begin with "wait".
inline constexpr const char* spinnerFolder = "/usr/share/enigma2/skin_default/spinner/";

/// Takes the spinner's pictures out of the way of new ones. Destroying it puts them back, in place of whatever has
/// arrived meanwhile, unless they were discarded.
class SpinnerBackup {
public:
    SpinnerBackup();
    ~SpinnerBackup();
    SpinnerBackup(const SpinnerBackup&) = delete;
    SpinnerBackup& operator=(const SpinnerBackup&) = delete;

    /// The new pictures are complete: deletes the old ones.
    void discard();

    /// Puts back pictures that are still set aside, as after a power cut during an install, in place of any new ones.
    static void recover();

private:
    bool setAside = false;
};

} // namespace descargas
