/*
 * Offers the old image's packages and installs the chosen ones one after another. offerPackages()
 * fills the list and waits for a key; startInstalling() copies the choice to ipklist and refreshes
 * the feeds, with ipkindex still at -1. After that ipkgCallback() keeps things going: the end of a
 * command leads to installNext(), which moves ipkindex on, until endInstalling() hands over to
 * finaliza(). A package that fails doesn't stop the others, but a failed refresh ends the run with
 * the whole choice counted as failed.
 */
#include "common/files.h"
#include "common/image.h"
#include "common/process.h"
#include "common/text.h"
#include "restore/first_update.h"
#include "system/packages.h"

#include <algorithm>

namespace newfirms {
namespace {

using gui::OpkgComponent;

constexpr const char* failureMark = " ERROR Installing ";

/// One driver is left out of our own backups, yet offered when an archive lists it.
bool isOffered(const std::string& package) {
    return !isTunerDriver(package) || package == "enigma2-plugin-drivers-dvb-usb-turbo";
}

/// The packages of the old image's plugin list that this image lacks, in the list's order.
std::vector<std::string> missingPackages(const std::string& pluginList) {
    // While forceWizardFile exists nothing counts as installed, so packages that this image
    // already has are offered too.
    const auto installed =
        common::fileExists(forceWizardFile) ? std::vector<std::string>() : common::installedPackages();
    std::vector<std::string> missing;
    for (const std::string& line : common::split(pluginList, "\n")) {
        std::string package = common::trim(line);
        if (!package.empty() && std::ranges::count(installed, package) == 0 && isOffered(package))
            missing.push_back(std::move(package));
    }
    return missing;
}

std::string failureText(const std::string& packages) {
    return common::replaceAll(_("ERROR installing %s"), "%s", packages);
}

/// The first names, as many as the wizard's page has room for, and how many more there are.
std::string namesThatFit(const std::vector<std::string>& names) {
    // Counted in characters, not bytes, and the note about the rest comes on top. With names of
    // 40, 45 and 10 characters, 40 + 2 + 45 = 87 fits but 87 + 2 + 10 = 99 doesn't, so two are
    // shown and the note says 1 more. The names mustn't be empty, as the first is read unchecked.
    constexpr std::size_t room = 90;
    std::string text = common::firstChars(names.front(), room);
    std::size_t shown = 1;
    for (; shown < names.size() && common::charCount(text + ", " + names[shown]) <= room; ++shown)
        text += ", " + names[shown];
    if (shown < names.size())
        text += ' ' + common::replaceAll(_("and %s more"), "%s", std::to_string(names.size() - shown));
    return text;
}

} // namespace

void FirstUpdate::offerPackages() {
    paso = RestoreStep::Install;
    const auto pluginList = common::readFile(pluginListFile);
    if (!pluginList) {
        // A missing list passes without a word in the log; one that exists but can't be read is
        // logged. Both go straight on to the extra plugins.
        if (common::fileExists(pluginListFile))
            log.appendError(std::string("can't read ") + pluginListFile);
        return Talvoroplug(true);
    }
    for (const std::string& package : missingPackages(*pluginList))
        list.addSelection(common::replaceAll(package, "enigma2-plugin-", ""), package, list.count());
    if (list.count() == 0) {
        text.setText(mensaje + "\n\n" + stickWarning().value_or(_("Completed. Sytem will be restarted.")));
        return finaliza();
    }

    text2.setText(_("Detected the following plugins and drivers installed in the previous image. Keep selected those "
                    "you wish to install now."));
    key_red.setText(_("Toggle All"));
    key_green.setText(_("Continue"));
    text.hide();
    showPackageList(true);
}

void FirstUpdate::showPackageList(bool shown) {
    text2.setVisible(shown);
    list.setVisible(shown);
    showKeys(shown);
    fondoupdating.setVisible(!shown);
    flecha.setVisible(!shown);
    infoNet.setVisible(!shown || common::esHD()); // In the small layout it lies across the list.
}

void FirstUpdate::startInstalling() {
    // Set first, as it makes choosingPackages() false: a second green then does nothing, and EXIT
    // gives up a package instead of toggling the list.
    installing = true;
    ipklist = list.getSelectionsList();
    showPackageList(false);
    if (ipklist.empty()) {
        text.show();
        return finaliza();
    }

    showProgress(true);
    // Integer division, so a row that would fit only in part isn't counted.
    errors.len = errors.size().height / errors.getItemHeight();
    fondoupdating.setPixmapFromFile(pluginFile("img/updating-plugins.png"));
    log.appendLine("\n **** INSTALLING PLUGINS ****");
    ipkg.startCmd(OpkgComponent::CMD_UPDATE);
}

void FirstUpdate::showProgress(bool shown) {
    progreso.setVisible(shown);
    percent.setVisible(shown);
    process.setVisible(shown);
    errors.setVisible(shown);
}

void FirstUpdate::ipkgCallback(OpkgComponent::Event event) {
    if (!installing || ipklist.empty())
        return;
    if (event == OpkgComponent::EVENT_ERROR) {
        if (ipkindex < 0)
            return giveUpFeeds();
        // giveUpPackage() has reported this package already, so a late error for it isn't logged
        // and counted again.
        if (ipkindex == lastindex)
            return;
        reportFailedPackage();
    }
    installNext();
}

void FirstUpdate::installNext() {
    // The refresh ran at -1, so the first call takes the index to 0, the first package.
    if (++ipkindex >= std::ssize(ipklist)) {
        log.appendLine(" **** PLUGINS INSTALLED ****");
        return endInstalling();
    }

    // The package being started counts as done: with three packages the bar shows 33, 66 and 100,
    // the last while the third is still installing.
    const auto share = static_cast<int>((ipkindex + 1) / static_cast<double>(ipklist.size()) * 100.0);
    progreso.setValue(share);
    percent.setText(std::to_string(share) + '%');
    const auto& package = currentPackage();
    process.setText(common::replaceAll(_("Installing %s"), "%s", package.description));
    log.appendLine(" Installing " + package.value);
    // The double dash ends the options, so a name that begins with a dash is still read as a name,
    // and the quoting keeps the shell from splitting it.
    ipkg.startCmd(OpkgComponent::CMD_INSTALL,
                  {{"package", "--force-overwrite -- " + common::shellQuote(package.value)}});
}

// Needs a package under way: at -1 the cast gives a huge index and at() throws.
const gui::SelectionList::Selection& FirstUpdate::currentPackage() const {
    return ipklist.at(static_cast<std::size_t>(ipkindex));
}

void FirstUpdate::reportFailedPackage() {
    lastindex = ipkindex;
    log.appendLine(failureMark + currentPackage().value);
    errors.addItem(failureText(currentPackage().description));
    notInstalled.push_back(currentPackage().description);
}

void FirstUpdate::giveUpPackage() {
    ipkg.stop();
    if (ipkindex < 0)
        return giveUpFeeds();
    // Comes before cmdFinished(), while ipkindex still names the package that was given up.
    reportFailedPackage();
    ipkg.cmdFinished(-1);
}

void FirstUpdate::giveUpFeeds() {
    std::string lines = " OPKG UPDATE ERROR\n";
    for (const auto& package : ipklist) {
        lines += failureMark + package.value + '\n';
        notInstalled.push_back(package.description);
    }
    log.append(lines);
    endInstalling();
}

void FirstUpdate::endInstalling() {
    showProgress(false);
    text.show();
    // Cleared before finaliza(), so that late events from the package manager are ignored and EXIT
    // no longer tries to give up a package.
    installing = false;
    if (notInstalled.empty())
        return finaliza();
    const std::string failures = failureText(namesThatFit(notInstalled));
    mensaje += "\n\n" + failures;
    text.setText(mensaje);
    finaliza(failures + "\n\n"); // The question covers the text.
}

} // namespace newfirms
