/*
 * Drives the tuner screen: scans the devices, lists them and runs package commands for the
 * selected row in a console. readall takes a new scan and drawList makes rows from it, filling
 * list and the menu in the same order, so that one index serves both. When the console closes,
 * endcommand scans again and the list shows what the commands really changed. ok and yellow note
 * in needrestart what their change calls for, and exit asks about it before the screen goes.
 */
#include "screen.h"

#include "commands.h"
#include "common/files.h"
#include "common/process.h"
#include "gui/dialogs.h"
#include "skins.h"

namespace usbdevices {
namespace {

/// While this file exists the image installs no drivers by itself.
constexpr const char* autoInstallOff = "/etc/.noautozeldvb";
constexpr const char* removalLog = "/tmp/prueba";

} // namespace

UsbDevices::UsbDevices(gui::Session& session) : Screen(session, "UsbDevices", skins::UsbDevices.choose()) {
    menu.onSelectionChanged.emplace_back([this] { selectionChanged(); });
    readall();
}

void UsbDevices::readall() {
    scan = Scan::take();
    drawList();
}

void UsbDevices::drawList() {
    list = scan.rows(allview);
    std::vector<gui::ListRow> drawn;
    drawn.reserve(list.size());
    for (const DeviceListRow& row : list)
        drawn.push_back(TunerEntry(row));
    showAutoInstall();
    menu.setList(std::move(drawn));
    // The captions follow the row's state, which can differ after a scan even where the selected
    // index is the same.
    selectionChanged();
}

const DeviceListRow* UsbDevices::selectedRow() const {
    // Null for an empty list, where the index would name no row. The pointer leads into list, so
    // it holds only until drawList replaces that.
    return list.empty() ? nullptr : &list[menu.getSelectedIndex()];
}

void UsbDevices::selectionChanged() {
    const DeviceListRow* const row = selectedRow();
    if (!row)
        return;
    const DriverState state = row->status.state;
    key_green.setText(state == DriverState::NotInstalled ? _("Install")
                      : state == DriverState::NotLoaded  ? _("Load")
                                                         : "");
    key_yellow.setText(isRemovable(state) ? _("Uninstall") : "");
}

void UsbDevices::showAutoInstall() {
    key_red.setText(_("AutoIns:") + " " + (common::fileExists(autoInstallOff) ? _("Off") : _("On")));
}

void UsbDevices::ok() {
    const DeviceListRow* const row = selectedRow();
    // The key stays bound while its caption is empty, so the state is checked here again.
    if (!row || (row->status.state != DriverState::NotInstalled && row->status.state != DriverState::NotLoaded))
        return;
    needrestart = Restart::Gui;
    runInConsole(_("Installing Driver"), setUpCommands(*row));
}

void UsbDevices::yellow() {
    const DeviceListRow* const row = selectedRow();
    if (!row || !isRemovable(row->status.state))
        return;
    const auto installed = installedPackages();
    if (!installed) {
        session.open<gui::MessageBox>(_("The package manager can't tell what else needs this driver."),
                                      gui::MessageBox::TYPE_ERROR);
        return;
    }
    // Packages that other installed tuners need are passed along with the row. Without a command
    // nothing is removed, and the user is told why.
    const auto command = removeCommand(*row, scan.neededByOthers(*row, list, *installed), *installed);
    if (!command) {
        session.open<gui::MessageBox>(_("Another installed tuner or package needs this driver."),
                                      gui::MessageBox::TYPE_INFO);
        return;
    }
    // Removing a driver that isn't loaded leaves needrestart alone, so an earlier install in the
    // same visit still asks for its GUI restart.
    if (isLoaded(row->status.state))
        needrestart = Restart::Receiver;
    common::appendFile(removalLog, *command + "\n");
    runInConsole(_("Uninstalling Driver"), {*command});
}

void UsbDevices::runInConsole(const std::string& heading, const std::vector<std::string>& commands) {
    session.openWithCallback<gui::Console>([this] { endcommand(); }, heading, commands);
}

void UsbDevices::endcommand() {
    readall();
}

void UsbDevices::blue() {
    // Only the filter changes, so the last scan is listed again. The caption names the view that
    // the next press brings.
    allview = !allview;
    drawList();
    key_blue.setText(allview ? _("View Supported") : _("View All"));
}

void UsbDevices::red() {
    // The marker's presence means off, so removing it switches the automatic installation on. The
    // caption is then read from the disk again, not assumed.
    if (common::fileExists(autoInstallOff))
        common::removeFile(autoInstallOff);
    else
        common::run({"touch", autoInstallOff});
    showAutoInstall();
}

void UsbDevices::exit() {
    if (needrestart == Restart::Nothing)
        return close();
    const std::string question = needrestart == Restart::Gui ? _("Need restart GUI to apply changes\n Restart now?")
                                                             : _("Need reboot to apply changes\n Reboot now?");
    session.openWithCallback<gui::MessageBox>([this](bool ret) { confirm(ret); }, question, gui::MessageBox::TYPE_YESNO,
                                              gui::MessageOptions{.timeout = 15});
}

void UsbDevices::confirm(bool ret) {
    using gui::TryQuitMainloop;
    // exit doesn't ask when needrestart is Nothing, so here whatever isn't Gui means a reboot. A
    // refusal just closes the screen.
    if (ret)
        session.open<TryQuitMainloop>(needrestart == Restart::Gui ? TryQuitMainloop::RestartGui
                                                                  : TryQuitMainloop::Reboot);
    else
        close();
}

} // namespace usbdevices
