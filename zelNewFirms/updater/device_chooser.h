#pragma once

#include "gui/lists.h"
#include "gui/screen.h"
#include "system/state.h"

namespace newfirms {

/// Lets the user choose the backup device. Answers with its mount folder, or with `deviceNotChosen`.
class getDevices : public gui::Dialog<std::string> {
public:
    explicit getDevices(gui::Session& session);

private:
    void getList();
    void ok();
    void green(); ///< Opens the GUI's device manager.
    void quit();

    std::vector<std::string> mounts; ///< The mount folder of each row.
    gui::Button& key_green = add<gui::Button>("key_green", _("Check mounts"));
    gui::MenuList& deviceList = add<gui::MenuList>("deviceList");
    gui::ActionMap actions;
};

} // namespace newfirms
