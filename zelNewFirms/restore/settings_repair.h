#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The text of a settings file that came back from an older image. It is treated as bytes: whatever an edit doesn't
/// name stays as it is, in any encoding.
namespace newfirms {

/// The text with the skins that the new image can't use commented out, and with `language` as the GUI's language.
/// Nothing when the old skin's information file is there but can't be read.
std::optional<std::string> repairedSettings(std::string settings, const std::string& language);

/// The text with its first-run line saying whether the image's start-up wizards run. Without such a line they do, so
/// one is added only to turn them off.
std::string withFirstRun(std::string settings, bool runWizards);

struct Setting {
    std::string key;
    std::string value;
    bool operator==(const Setting&) const = default;
};

/// The plugins' settings that mention a skin, in file order.
std::vector<Setting> pluginSkinSettings(std::string_view settings);

} // namespace newfirms
