#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {
class Unpacking;
}

/// What the receiver remembers of the catalogue between visits. Each object reads its file once, and is the authority
/// from then on: what can't be written is still remembered for as long as the object lives.
namespace descargas {

/// The entries that this receiver has liked. /etc/dszv holds their codes, each followed by a comma. A code that the
/// file can't hold apart from the others, an empty one or one with a comma, is remembered here alone.
class VoteMemory {
public:
    /// Throws when the file is there but can't be read, since the next vote would replace it. A last code that
    /// lacks its comma gets one.
    static VoteMemory load();

    bool contains(std::string_view code) const;
    void add(const std::string& code);

private:
    std::string codes;
    std::vector<std::string> unstorable;
};

/// The entries that were installed from the catalogue. updated.txt holds their file names, without the extension, one
/// a line.
class InstalledList {
public:
    static InstalledList load();

    bool contains(const std::string& fileName) const;
    /// With a job, the file changes as a part of it, and so stays as it was unless the job is done. False when it
    /// can't be written so.
    bool add(const std::string& fileName, common::Unpacking* job = nullptr);

private:
    std::vector<std::string> names;
    bool unreadable = false; ///< The file holds names that aren't known here, so it must not be replaced.
};

} // namespace descargas
