#pragma once

#include "box/server/demo_server.h"
#include "common/text.h"
#include "support/scenario.h"

/// A box and the demo server, at 1280x720.
class Catalogue : public Scenario {
protected:
    static inline const std::string plugins = "/usr/lib/enigma2/python/Plugins/Extensions/";
    static inline const std::string installedList = plugins + "morvoMenu/mrvPlugins/descargasMRV/updated.txt";
    static constexpr std::uint64_t mebibyte = 1 << 20;
    /// Where a reply without end breaks off: far beyond what any download may take.
    static constexpr std::size_t endlessCap = 64 * mebibyte;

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

    /// Has wget note the largest size that `file` reaches while it runs. `largestDownload` gives it once wget has
    /// ended.
    void sampleDownloads(const std::string& file) const {
        replaceProgram("/usr/bin/wget", common::replaceAll(R"(
            /run/box/bin/wget "$@" & fetching=$!
            largest=0
            sample() { size=$(stat -c %s FILE 2>/dev/null) && [ "$size" -gt "$largest" ] && largest=$size; }
            while kill -0 $fetching 2>/dev/null; do sample; done
            wait $fetching; status=$?
            sample
            echo $largest >/etc/largest
            exit $status)",
                                                           "FILE", file));
    }

    std::uint64_t largestDownload() const { return std::stoull(read("/etc/largest")); }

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
