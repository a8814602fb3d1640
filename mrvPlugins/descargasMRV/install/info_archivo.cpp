#include "install/info_archivo.h"

#include "boxes.h"
#include "catalogue/client.h"
#include "catalogue/commands.h"
#include "catalogue/format.h"
#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "install/plan.h"
#include "skins.h"

namespace descargas {
namespace {

std::optional<std::string> requestDetails(const std::string& code) {
    std::optional<std::string> reply;
    for (int attempt = 0; attempt < 3 && common::charCount(reply.value_or("")) <= 2; ++attempt)
        reply = execurlext("datosg.php", userField() + queryField("plugin", code));
    return reply;
}

std::string line(const std::string& label, const std::string& value) {
    return label + ": " + value + '\n';
}

std::string describe(const ListadoItem& entry, const std::optional<std::string>& reply) {
    const std::string known =
        line(_("Size of file"), common::Humanizer(entry.size, true)) +
        line(_("Upload Date"), formateafecha(parseDate(entry.date), {.corta = false}).value_or("")) +
        line(_("Number of Downloads"), FormatWithCommas(entry.downloads)) +
        line(_("File name"), quitaextension(entry.file));
    const std::string rule = std::string(91, '-') + '\n';
    if (!reply)
        return known + rule + noAnswerText();

    const auto field = [&](const char* key) { return devDato(*reply, key); };
    const std::string version = field("version");
    return line(_("Category"), field("categoria")) + known + (version.empty() ? "" : line(_("Version"), version)) +
           line(_("Languages"), _(field("idioma"))) + line(_("Compatibility") + " talvoro", _(field("versionzel"))) +
           line(_("Models"), field("modelos")) + rule + field("descripcion");
}

} // namespace

InfoArchivo::InfoArchivo(gui::Session& session, const VoteMemory& votados, ListadoItem lalista)
    : TextScreen(session, "InfoArchivo", skins::InfoArchivo.choose(_("Talvoro Downloads") + " - " + getVersion()),
                 {{"green", [this] { gexit(); }},
                  {"red", [this] { rexit(); }},
                  {"yellow", [this] { instalar(); }},
                  {"back", [this] { exit(); }},
                  {"info", [this] { exit(); }},
                  {"ok", [this] { exit(); }}}),
      listado(std::move(lalista)), titulo(formateatexto(listado.name)) {
    add<gui::Label>("key_ok", _("Close"));
    add<gui::Label>("key_yellow", _("INSTALL"));
    if (const std::int64_t likes = countOf(listado.likes); likes > 0)
        key_totg.setText(devLikes(likes, "") + ' ' + _("likes"));
    if (votados.contains(listado.code)) {
        key_pos.setText(_("Rating") + " - " + _("You like it"));
        key_green.hide();
    }

    const ServerWait action;
    opening = action.deadline();
    const auto reply = requestDetails(listado.code);
    texto = describe(listado, reply);
    imgdes = common::replaceAll(devDato(reply.value_or(""), "imagen"), ",", "");
    onLayoutFinish.emplace_back([this] { cargapregunta(); });
}

void InfoArchivo::cargapregunta() {
    linroj.setBackgroundColor(gui::parseColor("#575757"));
    key_mode.setText(" ");
    showText(std::string(8, ' ') + titulo, texto);
    muestrastat();
    ver_img();
}

void InfoArchivo::muestrastat() {
    const std::int64_t likes = countOf(listado.likes);
    if (likes > 0)
        linver.resize({static_cast<int>(std::min<std::int64_t>(likes, 300)), linver.size().height});
    else
        linver.hide();
}

void InfoArchivo::ver_img() {
    if (downloadPath(imgdes))
        descargaPrevia();
    else
        showNoPreview();
}

void InfoArchivo::showNoPreview() {
    textodescarga.setText(_("No preview image"));
}

void InfoArchivo::descargaPrevia() {
    textodescarga.setText(_("Downloading") + ' ' + _("Image preview") + '\n' + _("Wait..."));
    TimerDescarga.start(std::chrono::milliseconds(200));
}

void InfoArchivo::DescargaTimer() {
    const auto fail = [this](const char* mark) {
        textodescarga.setText(_("Error downloading") + mark + ":  " + imgdes + '\n' +
                              _("Press [OK] or [EXIT] key to back."));
    };
    const std::string file = downloadPath(imgdes).value();
    common::removeFile(file);
    const ServerWait action(opening);
    if (!fetchBlocking(wgetCommand("capturas/", imgdes, file, gui::largestPictureFile)).ok() ||
        !common::run({"chmod", "755", file}).ok()) {
        common::removeFile(file);
        fail("");
        return;
    }
    try {
        showIcon(imagen, file);
        textodescarga.setText(" ");
    } catch (const std::exception&) {
        fail("(2)");
    }
}

void InfoArchivo::showIcon(ImagenDescarga& widget, const std::string& filename) {
    widget.updateIcon(filename);
    widget.show();
}

void InfoArchivo::instalar() {
    ask(session, _("Do you want to install?") + '\n' + titulo, [this](bool yes) { cbinstalar(yes); });
}

void InfoArchivo::cbinstalar(bool yes) {
    if (yes)
        exit(DetailAnswer::Install);
}

void InfoArchivo::exit(DetailAnswer valor) {
    TimerDescarga.stop();
    if (const auto file = downloadPath(imgdes))
        common::removeFile(*file);
    close(valor);
}

} // namespace descargas
