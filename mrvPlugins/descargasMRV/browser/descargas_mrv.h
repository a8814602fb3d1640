#pragma once

#include "boxes.h"
#include "browser/breadcrumb.h"
#include "catalogue/client.h"
#include "catalogue/format.h"
#include "catalogue/memory.h"
#include "catalogue/rows.h"
#include "common/unpacking.h"
#include "gui/dialogs.h"
#include "gui/process.h"
#include "install/plan.h"
#include "install/tar_check.h"
#include "state.h"

namespace descargas {

enum class DetailAnswer;

/// The catalogue screen. It shows either a listing or, in the same place, the report of an install. While it is open
/// the news check rests. It closes with true.
class descargasMRV : public gui::Dialog<bool> {
public:
    /// With a `categoria`, the first listing is that category's instead of Home.
    explicit descargasMRV(gui::Session& session, std::optional<std::string> categoria = std::nullopt,
                          const std::string& nombrecategoria = {});

    /// Asks whether to install the entry in row `numero`, which must be the selected one.
    void instalar(int numero);

private:
    /// A listing is the same only for the same way in the same order.
    using Place = std::pair<Breadcrumb, SortOrder>;

    /// Where an install stands. Each tick of `TimerTemp` runs one step.
    enum class InstallStep {
        Idle = 0,
        DownloadHeader = 1,
        StartDownload = 2,
        Downloading = 20,
        CheckDownload = 21,
        InstallHeader = 3,
        StartInstall = 4,
        Installing = 41,
        TidyReport = 42,
        Finish = 5,
    };

    // descargas_mrv.cpp
    void pontitulo();                           ///< Names the receiver's model in the window's title.
    void mostrar();                             ///< Runs each time the screen comes to the front.
    void actualizaScrolls(bool eninfo = false); ///< Shows the list's scroll marks, or with `eninfo` the text view's.
    void info_ini(bool forzar = false);         ///< Fetches and acknowledges the news; shows them if new or forced.
    void exit();                                ///< Closes the screen and lets the news check go on.
    const ListadoItem* selectedRow() const;     ///< Null before the first listing.
    const ListadoItem* selectedEntry() const;   ///< Null unless the row is a catalogue entry.

    // navigation.cpp
    /// Shows another place: see `Breadcrumb::open`. `forzar` asks the server again for what is cached.
    void buildList(const std::string& folder = {}, const std::string& title = {}, bool forzar = false);
    void showPlace(const std::string& folder, const std::string& title, bool forzar);
    void showStartCategory(bool forzar);
    void showNoAnswer();
    void tellAboutMatches(std::size_t rows);
    void keepListing(ContenidoCarpeta listing, bool forzar);
    std::string titleLine() const;
    void crealistado(); ///< Fills the list from `listado`.
    void muevesel();    ///< Fits the help line and the key captions to the selected row.

    // keys.cpp
    void bkey_ok();
    void key_up();
    void key_down();
    void key_left();
    void key_right();
    void volver(); ///< Leaves the install view, or asks whether to leave the screen.
    void callbackSetSalir(bool respuesta);
    void key_inicio();     ///< Goes Home.
    void key_categorias(); ///< Goes to the list of categories.
    void key_reload();
    void key_ayuda();                                          ///< Opens the help.
    static void cbhelp() {}                                    ///< A key chosen in the help runs nothing.
    void key_buscar();                                         ///< Asks for a search term.
    void nuevaBcb(const std::optional<std::string>& ernombre); ///< Searches for it.
    void chkprivado2(); ///< The yellow key: restarts the GUI after an install, else reloads.
    void chkprivado3(); ///< The blue key: shows the news.
    void key_info();    ///< Opens the selected entry's details.
    void cbinfo(DetailAnswer respuesta);
    void abreopenpli(const std::string& cual); ///< Opens the GUI's own tool with that row code.
    bool takenByInstall(); ///< Whether the install view has the key, which then closes it if it may.

    // menu.cpp
    void key_menu();
    void cbkmenu(const std::optional<gui::Choice>& answer);
    std::string dev_valorOrdenar(SortOrder order) const; ///< "(*)" for the order in force.

    // votes.cpp
    enum class Counter { Likes, Dislikes, Downloads };
    void votopositivo(); ///< Asks whether to like the selected entry.
    void cbvotopositivo(bool respuesta);
    const ListadoItem* entryToLike();
    /// Adds one to an entry's counter, on the screen and in the cached Home listing.
    void actualizadatolista(Counter nombre, const std::string& id);

    // install/view.cpp
    void callbackInstall(bool respuesta); ///< Installs the selected entry; for picons it asks for the folder first.
    void callbackInstallPicon(const std::optional<gui::Choice>& respuesta);
    void openInstallView(const ListadoItem& entry);
    void desins(); ///< Brings the list back, unless an install still runs.
    void showReport(const std::string& text);
    void showReportEnd(const std::string& text);

    // install/console.cpp
    void startCommand(const std::vector<std::string>& command, InstallStep waiting,
                      gui::eConsoleAppContainer::Streams streams = gui::eConsoleAppContainer::Streams::OutputAndErrors);
    bool commandHasEnded(std::chrono::seconds maxtiempo);
    void dataAvail(std::string_view chunk);
    void takeOutput(const std::string& text);
    void runFinished(int retval);

    // install/steps.cpp
    void instalarok(); ///< One tick of an install.
    void runStep();
    void announceDownload();
    void startDownload();
    void watchDownload();
    void checkDownload();
    void announceInstall();
    void startInstall(); ///< Has a tar archive checked first, within the same step.
    /// The first thing that changes the receiver's files. An archive comes with the `walk` that checked it.
    void runInstallCommand(const common::TarWalk* walk = nullptr);
    /// Readies the unpacking of an archive as one job, with the members that its walk found, or refuses it and says
    /// why. The job takes the spinner's old pictures away too.
    void beginUnpacking(const common::TarWalk& walk);
    /// Ends it with the command: as done when the command went well and the install list could be written with it,
    /// and otherwise put back. Gives what the user must know of it.
    std::string endUnpacking();
    void tidyReport();
    void finishInstall();
    void showSummary(bool errors);
    void failDownload(const std::string& shownName);
    void abandonInstall(const std::string& heading, const std::string& reported, const std::string& told);

    IniciaSelListArchivo& listaA = add<IniciaSelListArchivo>("listaA");
    gui::ScrollLabel& textoinfo = add<gui::ScrollLabel>("textoinfo");
    gui::Label& modo = add<gui::Label>("modo");
    gui::Label& key_help = add<gui::Label>("key_help");
    gui::Label& key_mode = add<gui::Label>("key_mode");
    gui::Pixmap& img_fondo = add<gui::Pixmap>("img_fondo");
    gui::Pixmap& img_red = add<gui::Pixmap>("img_red");
    gui::Pixmap& img_green = add<gui::Pixmap>("img_green");
    gui::Pixmap& img_yellow = add<gui::Pixmap>("img_yellow");
    gui::Pixmap& img_ok = add<gui::Pixmap>("img_ok");
    gui::Label& key_red = add<gui::Label>("key_red", _("You like it"));
    gui::Label& key_green = add<gui::Label>("key_green", _("Like"));
    gui::Label& key_yellow = add<gui::Label>("key_yellow", _("(Restart GUI)"));
    gui::Label& key_blue = add<gui::Label>("key_blue", _("Talvoro News"));
    gui::Label& key_ok = add<gui::Label>("key_ok", _("View Details/Install"));
    gui::Label& key_options = add<gui::Label>("key_options", _("Options/Search") + "...");
    gui::Pixmap& barrapix_arr = add<gui::Pixmap>("barrapix_arr");
    gui::Pixmap& barrapix_abj = add<gui::Pixmap>("barrapix_abj");
    gui::Pixmap& barrapix3_arr = add<gui::Pixmap>("barrapix3_arr");
    gui::Pixmap& barrapix3_abj = add<gui::Pixmap>("barrapix3_abj");

    // The yellow key is in the first two maps: the first takes it, and the second gives its line of help.
    gui::ActionMap setupActions;
    gui::HelpableActionMap coloractions;
    gui::HelpableActionMap menuactions;
    gui::HelpableActionMap directionactions;
    gui::HelpableActionMap numberactions;

    std::optional<std::string> categoria_ini;  ///< The start category, until the first listing has opened it.
    std::optional<std::string> categoria_ini2; ///< The start category, for the options menu.
    std::string categoria_ini_nombre;          ///< Its name.

    Breadcrumb lugar;                 ///< The way to the place shown.
    std::string carpeta = "/";        ///< That place's id or search term; empty at Home.
    std::string titulo;               ///< The title line of the last listing that arrived.
    std::vector<ListadoItem> listado; ///< The rows of `listaA`, in the same order.
    int numcar = 0;                   ///< How many folders that listing holds.
    int numarc = 0;                   ///< How many entries it holds.
    std::optional<Place> shownPlace;  ///< What `listado` lists; nothing while it offers to retry.
    std::optional<Place> cachedPlace; ///< What `anteriorlistado` lists.
    bool modoarchivo = false;         ///< A listing has been asked for.
    bool infomostrado = false;        ///< The news have been fetched.
    /// Until when the opening waits for the server, up to the first show: it fetches the listing and the news in one
    /// wait.
    std::optional<ServerWait::Deadline> opening;
    std::string busqueda; ///< The last search term.
    InstalledList instalados = InstalledList::load();
    VoteMemory votados = VoteMemory::load();
    gui::eTimer timerReload{[this] { key_reload(); }};

    bool instalando = false; ///< The install view stands in the list's place.
    bool bloqueado = false;  ///< An install runs, and the keys are locked.
    InstallStep paso = InstallStep::Idle;
    InstallPlan plan;
    std::string picon;              ///< The folder chosen for a picon set.
    std::string pinfo;              ///< The install's report.
    std::string pinfo_cmd;          ///< The end of the command's output that the view doesn't show; "*" at its start.
    std::string partialCharacter;   ///< The bytes that the last chunk of output ended in.
    std::chrono::milliseconds t1{}; ///< When the command started.
    bool terminado = false;         ///< The command has ended.
    bool succeeded = false;         ///< It has ended well.
    /// An archive is checked before anything is unpacked: the tar that unpacks it reads it through, leaving the end of
    /// what it complains of here, and then `tarCheck` follows it to its end.
    std::optional<std::string> tarVerdict;
    std::optional<common::TarWalk> tarCheck; ///< Takes the command's output while that is the archive to be followed.
    /// The archive's unpacking, which stands before `container`, so that it outlives the command.
    std::optional<common::Unpacking> unpacking;
    std::string refusal; ///< Why the unpacking couldn't start, if it couldn't.
    gui::eConsoleAppContainer container{[this](std::string_view chunk) { dataAvail(chunk); },
                                        [this](int status) { runFinished(status); }};
    gui::eTimer TimerTemp{[this] { instalarok(); }};
    static constexpr std::chrono::milliseconds tiempotimer{600}; ///< The time between two ticks.
};

/// Shows or hides several widgets at once.
inline void setVisible(bool visible, std::initializer_list<gui::Widget*> widgets) {
    for (gui::Widget* widget : widgets)
        widget->setVisible(visible);
}

} // namespace descargas
