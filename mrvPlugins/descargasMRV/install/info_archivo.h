#pragma once

#include "browser/text_screen.h"
#include "catalogue/client.h"
#include "catalogue/item.h"
#include "catalogue/memory.h"
#include "catalogue/preview.h"
#include "state.h"

namespace descargas {

struct ImagenDescargaItem;

/// How the user left an entry's details.
enum class DetailAnswer { Red = -1, Close = 0, Like = 1, Install = 2 };

/// The details of one entry, with its likes and its preview picture. Opening it asks the server for them.
class InfoArchivo : public TextScreen<DetailAnswer> {
public:
    InfoArchivo(gui::Session& session, const VoteMemory& votados, ListadoItem lalista);

    /// The two ends of a download that someone else runs in the background.
    void finishedIconDownload(const std::string& result, const ImagenDescargaItem& item);
    void errorIconDownload(const std::string& message, ImagenDescargaItem& item);
    /// Shows a message in the picture's place.
    void error(const std::string& message);

private:
    void cargapregunta();  ///< Fills the window once it is laid out.
    void muestrastat();    ///< Sizes the likes bar.
    void ver_img();        ///< Starts the preview, or says that there is none.
    void descargaPrevia(); ///< Announces the download, which begins once that has been drawn.
    void DescargaTimer();  ///< Downloads the preview and shows it.
    static void showIcon(ImagenDescarga& widget, const std::string& filename);
    void showNoPreview();
    void instalar(); ///< Asks whether to install.
    void cbinstalar(bool yes);
    void gexit() { exit(DetailAnswer::Like); } ///< The green key.
    void rexit() { exit(DetailAnswer::Red); }  ///< The red key.
    void exit(DetailAnswer valor = DetailAnswer::Close);

    gui::Label& textodescarga = add<gui::Label>("textodescarga", " ");
    gui::Label& linver = add<gui::Label>("linver", " ");
    gui::Label& linroj = add<gui::Label>("linroj", " ");
    gui::Label& key_green = add<gui::Label>("key_green", _("Like"));
    gui::Label& key_totg = add<gui::Label>("key_totg", _("(Unrated)"));
    gui::Label& key_pos = add<gui::Label>("key_pos", _("Rating"));
    ImagenDescarga& imagen = add<ImagenDescarga>("imagen", [this] { showNoPreview(); });

    ListadoItem listado; ///< The entry.
    std::string titulo;  ///< Its name.
    std::string texto;   ///< Its details.
    std::string imgdes;  ///< The name of its preview picture on the server, if any.
    /// Until when its opening waits for the server: the details and the preview share one wait.
    ServerWait::Deadline opening;
    gui::eTimer TimerDescarga{[this] { DescargaTimer(); }};
};

} // namespace descargas
