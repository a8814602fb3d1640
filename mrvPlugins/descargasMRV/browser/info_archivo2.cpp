#include "browser/info_archivo2.h"

#include "skins.h"

namespace descargas {

InfoArchivo2::InfoArchivo2(gui::Session& session, std::string titulo, std::string textoinfo, bool esds,
                           const std::string& /*textoinfo0*/)
    : TextScreen(session, "InfoArchivo2", skins::InfoArchivo2.choose(_("Talvoro Downloads")),
                 {{"green", [this] { exit(); }},
                  {"red", [this] { exit(); }},
                  {"yellow", [this] { cksat(); }},
                  {"back", [this] { exit(); }},
                  {"info", [this] { exit(); }},
                  {"ok", [this] { exit(); }}}),
      titulo(std::move(titulo)), texto(std::move(textoinfo)), sids(esds) {
    onLayoutFinish.emplace_back([this] { cargapregunta(); });
}

void InfoArchivo2::cargapregunta() {
    key_red.setVisible(sids);
    img_yellow.setVisible(sids);
    key_mode.setText(_("Close"));
    showText(std::string(7, ' ') + titulo, texto);
}

void InfoArchivo2::cksat() {
    if (sids)
        close(true);
}

} // namespace descargas
