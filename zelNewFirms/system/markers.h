#pragma once

#include <string>

namespace newfirms {

/// The files in an image folder that decide whether the receiver flashes that image at its next start: "force" and
/// "force.update" do, "noforce" and "noforce.update" are their inactive names, and "Talvoroforce" says that the
/// updater put the folder into force mode. Every change has reached the device when it returns.
class ForceMarkers {
public:
    explicit ForceMarkers(std::string imageFolder) : folder(std::move(imageFolder)) {}

    bool has(const char* name) const;
    /// Whether the next start flashes.
    bool active() const { return has("force") || has("force.update"); }
    bool setByUpdater() const { return has("Talvoroforce"); }

    /// Renames "noforce" to "force". False when it isn't there or can't be renamed.
    bool activate() const;
    /// Writes "Talvoroforce".
    void sign() const;
    /// Gives the active markers their inactive names. False when one stays active.
    bool renameToInactive() const;
    /// The same, and then removes "Talvoroforce".
    bool deactivate() const;

private:
    std::string pathOf(const char* name) const { return folder + '/' + name; }

    std::string folder;
};

} // namespace newfirms
