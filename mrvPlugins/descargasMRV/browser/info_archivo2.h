#pragma once

#include "browser/text_screen.h"
#include "state.h"

namespace descargas {

/// Shows a long text: the catalogue's news.
class InfoArchivo2 : public TextScreen<bool> {
public:
    /// With `esds` the yellow key is offered, and closes the viewer with true. `textoinfo0` is ignored.
    explicit InfoArchivo2(gui::Session& session, std::string titulo = _("Talvoro Downloads"),
                          std::string textoinfo = {}, bool esds = false, const std::string& textoinfo0 = {});

private:
    void cargapregunta(); ///< Fills the window once it is laid out.
    void cksat();         ///< The yellow key.
    void exit() { close(false); }

    gui::Pixmap& img_yellow = add<gui::Pixmap>("img_yellow");
    std::string titulo;
    std::string texto;
    bool sids; ///< The yellow key is offered.
};

} // namespace descargas
