#include "common/files.h"
#include "common/text.h"
#include "system/archive.h"
#include "system/log.h"
#include "system/markers.h"
#include "updater/updater.h"

namespace newfirms {
namespace {

std::string optionSummary() {
    std::vector<std::string> parts;
    const auto add = [&](const std::string& caption, const gui::ConfigYesNo& option) {
        parts.push_back(caption + ": " + (option.value ? _("Yes") : _("No")));
    };
    add(_("Channels"), state().copychannels);
    add(_("Picon files a other images"), state().copyfiles);
    add(_("Scripts and camd files"), state().copycam);
    add(_("Common settings"), state().copysettings);
    if (common::fileExists(staffFile)) {
        add(_("Plugins and Skins"), state().copyplugins);
        add(_("Extra files of .xml"), state().copyxml);
    }
    return "-> " + common::join(parts, " | ");
}

} // namespace

void zelNewFirms::drawBuild() {
    // The choice travels in the settings file. If it can't be saved, the backup fails for lacking it.
    if (gui::config::isChanged(skinDefaultKey))
        static_cast<void>(gui::config::save(skinDefaultKey));
    const std::string summary = optionSummary();

    showHeader();
    config.hide();
    ckfile.hide();
    file.setText(summary);
    file.show();
    texto.setText(_("Creating backup file... Please wait") + "\n-> " + state().archive());
    texto.show();
    key_red.setText(_("Cancel"));
    showGreenKey(false);
    key_blue.hide();

    const UpdaterLog log(state().backuppath);
    if (const auto stuck = ForceMarkers::takeBack(log, rutausb)) {
        bloquear = false;
        TimerTemp.stop();
        halt(stuckWarning(*stuck), stuckWarning(*stuck));
        return;
    }
    log.start(summary);
    textotxt.clear();
    bloquear = true;
    TimerTemp.start(std::chrono::seconds(1));
}

void zelNewFirms::creacopia() {
    const std::string archive = state().archive();
    const bool built = buildBackup(archive);
    bloquear = false;
    if (built) {
        avanza();
        return;
    }
    const std::string failure = _("ERROR creating copy. See /tmp/zelnewfirm.log for more info") + " - " + archive;
    halt(failure, failure);
}

} // namespace newfirms
