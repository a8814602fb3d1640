#pragma once

#include "box/server/demo_server.h"
#include "support/scenario.h"

/// A box and the demo server, at 1280x720.
class Catalogue : public Scenario {
protected:
    static inline const std::string plugins = "/usr/lib/enigma2/python/Plugins/Extensions/";
    static inline const std::string installedList = plugins + "morvoMenu/mrvPlugins/descargasMRV/updated.txt";

    Catalogue() { options.server = server.address(); }

    /// Boots into the catalogue, with nothing in /tmp.
    void open() {
        boot("catalogue");
        sh("rm -f /tmp/*.log");
    }

    /// Presses OK on the first row that holds `name`.
    void enter(const std::string& name) {
        select(name);
        press("ok");
    }

    void search(const std::string& term) {
        press("0");
        type(term);
    }

    /// The first text of each row of the catalogue's list.
    std::vector<std::string> names() {
        std::vector<std::string> found = rows("listaA");
        for (std::string& row : found)
            row = row.substr(0, row.find('\t'));
        return found;
    }

    int selected() { return view().lists.at("listaA").selected; }

    /// Makes the server answer every listing with these lines of folders and of entries.
    void serveListing(const std::string& folders, const std::string& files) {
        server.setReply("datosg.php", {200, ".categorias:|:\n" + folders + "\n:|:.categoriasfin:|:\n" + files +
                                                "\n.categoriasfin2:|:\n[*ok*]"});
    }

    struct Area {
        int x, y, width, height;
    };

    int pixels(Area area, std::uint32_t colour) {
        const std::uint32_t* frame = receiver().frame();
        int count = 0;
        for (int y = area.y; y < area.y + area.height; ++y) {
            for (int x = area.x; x < area.x + area.width; ++x)
                count += (frame[y * options.width + x] & 0xffffff) == colour ? 1 : 0;
        }
        return count;
    }

    /// Whether the selected row shows the green mark of an installed entry, or the red one of a liked entry.
    bool markedInstalled() { return pixels(inSelectedRow(5, 5), 0x3fb25a) > 0; }
    bool markedLiked() { return pixels(inSelectedRow(907, 26), 0xe0483e) > 0; }

    box::DemoServer server;

private:
    Area inSelectedRow(int x, int y) { return {148 + x, 195 + selected() % 9 * 50 + y, 20, 20}; }
};
