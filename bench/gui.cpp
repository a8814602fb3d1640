// The whole GUI at 1920x1080, driven from outside the box.

#include "bench/targets.h"
#include "box/box.h"
#include "box/server/demo_server.h"
#include "common/text.h"
#include "mrvPlugins/descargasMRV/catalogue/limits.h"

namespace {

/// A fresh box with the catalogue open.
struct Catalogue {
    Catalogue() { expect("descargasMRV"); }

    void expect(const std::string& screen) {
        if (const box::View view = receiver.dump(); view.screen != screen)
            throw box::Failure("expected " + screen + " but see " + view.json);
    }

    /// Presses keys, drawing the picture after each as a window would.
    void press(const std::string& keys) {
        for (const std::string& key : common::splitWords(keys)) {
            receiver.key(key);
            receiver.frame();
        }
    }

    /// The home menu lists the catalogue first, the updater third and the tuner manager last.
    void visitAllThree() {
        press("exit ok down down ok");
        expect("zelNewFirms");
        press("exit up up up ok");
        expect("UsbDevices");
        press("exit down ok");
        expect("descargasMRV");
    }

    /// A line of the GUI process's status, such as "VmRSS", in KiB.
    double kibibytes(const std::string& field) {
        return std::stod(common::devStrTm(receiver.sh("cat /proc/2/status").output, field + ":", "kB"));
    }

    box::ScratchFolder scratch;
    box::Folder folder{scratch.path / "box"};
    box::DemoServer server;
    box::Receiver receiver{folder, {.server = server.address(), .open = "catalogue"}};
};

void keyToFrame(benchmark::State& state) {
    Catalogue box;
    box.receiver.frame();
    std::vector<double> times;
    while (state.KeepRunning()) {
        times.push_back(bench::millisecondsOf([&] { box.press(times.size() % 4 == 3 ? "right" : "down"); }));
        if (times.size() % 20 == 0)
            box.receiver.key("left");
        state.SetIterationTime(times.back() / 1000);
    }
    box.expect("descargasMRV");
    state.counters["median_ms"] = bench::quantile(times, 0.5);
    state.counters["slowest_ms"] = bench::quantile(times, 1);
    bench::judge("key press to finished frame, ms (99th percentile)", bench::quantile(times, 0.99), 16);
}

/// How often the separator of a reply's fields occurs in it: the least that reading the reply takes.
std::size_t fieldMarkers(std::string_view reply) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = reply.find(":|:", at)) != std::string_view::npos; at += 3)
        ++count;
    return count;
}

/// The folder is fetched each time, since only Home, the categories and one step back are cached.
void bigFolder(benchmark::State& state) {
    constexpr int entries = 10'000;
    Catalogue box;
    const std::string reply = bench::listingOf(entries);
    box.server.computeReply("datosg.php", [&](const box::DemoServer::Query& query) {
        return query.contains("categoria") ? box::DemoServer::Reply{200, reply}
                                           : box.server.usualReply("datosg.php", query);
    });
    std::size_t markers = 0;
    const auto scan = [&] {
        return bench::millisecondsOf([&] { benchmark::DoNotOptimize(markers = fieldMarkers(reply)); });
    };
    const auto open = [&] {
        box.press("3 down");
        return bench::millisecondsOf([&] { box.press("ok"); });
    };
    bench::compare(state, "opening a folder of 10,000 entries against scanning its reply, times", 30, scan, open);
    // Home, Back and the one folder come first.
    if (const box::View view = box.receiver.dump(); view.lists.at("listaA").rows.size() != entries + 3 || markers == 0)
        throw box::Failure("the folder isn't shown whole: " + view.json);
}

/// A leak grows the heap in each stretch of rounds. What settles, or a page that the allocator takes once, shows in one
/// stretch only, and so does a busy machine's effect on when the allocator gets what. Pages of files aren't counted:
/// the system drops them and reads them again as it needs the memory.
void memory(benchmark::State& state) {
    constexpr int stretches = 3;
    Catalogue box;
    for (int warmUp = 0; warmUp < 20; ++warmUp)
        box.visitAllThree();
    std::vector<double> heap{box.kibibytes("RssAnon")};
    for (int round = 1; state.KeepRunning(); ++round) {
        box.visitAllThree();
        if (round % (state.max_iterations / stretches) == 0)
            heap.push_back(box.kibibytes("RssAnon"));
    }
    std::vector<double> growth;
    for (std::size_t stretch = 1; stretch < heap.size(); ++stretch) {
        growth.push_back(heap[stretch] - heap[stretch - 1]);
        state.counters["stretch" + std::to_string(stretch) + "_KiB"] = growth.back();
    }
    if (growth.size() != stretches)
        throw box::Failure("the rounds don't make " + std::to_string(stretches) + " stretches");
    bench::judge("peak resident memory, MiB", box.kibibytes("VmHWM") / 1024, 64);
    bench::judge("growth over 300 openings of each plugin, the least of 3 stretches in a row, KiB",
                 *std::min_element(growth.begin(), growth.end()), 0);
}

/// As many rows as a listing may have, in nearly as many bytes. Each has likes and a date, and so all that a row can
/// draw, and its bytes are in the field `padded`.
std::string fullestListing(const std::string& padded) {
    std::string reply = ".categorias:|:\n.id:|:5:|:.nombre:|:Skins:|:.categoriasfin:|:";
    for (std::size_t row = 1; row < descargas::mostRows; ++row) {
        std::string line = "\n.id:|:" + std::to_string(1'000'000'000'000'000 + row) +
                           ":|:.nlikes:|:1000:|:.fecha:|:14-03-2025:|:." + padded + ":|:";
        line.resize(descargas::largestListing / descargas::mostRows - 3, 'x');
        reply += line + ":|:";
    }
    return reply + ".categoriasfin2:|:\n[*ok*]";
}

/// A progressive JPEG with four channels and as many pixels and bytes as are decoded. The decoder fills in the missing
/// data.
std::string costliestPicture() {
    using namespace std::string_literals;
    std::string jpeg = "\xff\xd8\xff\xdb\0\x43\0"s + std::string(64, 1) +
                       "\xff\xc2\0\x14\x08\x04\xb0\x07\x80\4\1\x11\0\2\x11\0\3\x11\0\4\x11\0"s + // 1200 by 1920.
                       "\xff\xc4\0\x14\0\1"s + std::string(16, 0);
    for (const char channel : {'\1', '\2', '\3', '\4'})
        jpeg += "\xff\xda\0\x08\1"s + channel + std::string(5000, 0);
    jpeg += "\xff\xd9";
    jpeg.resize(std::size_t{16} << 20U);
    return jpeg;
}

/// Every reply is the costliest that is still taken, and all are held at once.
void memoryAtWorst(benchmark::State& state) {
    Catalogue box;
    box.visitAllThree();
    const std::string lineFeeds(descargas::largestText - 64, '\n');
    box.server.setReply("updates.php", {200, lineFeeds + ".lastupdate[*01-01-2099 00:00:00*]\n[*ok*]"});
    box.server.setReply("capturas/a.jpg", {200, costliestPicture()});
    box.server.computeReply("datosg.php", [=](const box::DemoServer::Query& query) -> box::DemoServer::Reply {
        if (query.contains("plugin"))
            return {200, ".imagen:|:a.jpg:|:.descripcion:|:" + lineFeeds + ":|:\n[*ok*]"};
        return {200, fullestListing(query.contains("categoria") ? "nombre" : "carpeta")};
    });
    // The next check brings the news, whose window then stays open under the catalogue.
    box.press("exit ok");
    box.receiver.wait(12 * 3600 + 1);
    box.press("down ok");
    box.expect("chkUpdates");
    box.press("green exit");
    std::string toNextEntry;
    while (state.KeepRunning()) {
        // Home, a folder and Home again fill every cache. Then come the news, a like and the details.
        box.press("2 yellow 3 down ok 2 blue");
        box.expect("InfoArchivo2");
        toNextEntry += " right";
        box.press("exit" + toNextEntry + " green ok ok ok");
        constexpr int inPreview = 700 * 1920 + 1000;
        const std::uint32_t blank = box.receiver.frame()[inPreview];
        box.receiver.wait(1);
        if (box.receiver.frame()[inPreview] == blank ||
            box.receiver.dump().texts["respuesta"].size() < lineFeeds.size())
            throw box::Failure("the costliest replies weren't taken");
        box.press("exit");
    }
    bench::judge("peak resident memory with the costliest replies, MiB", box.kibibytes("VmHWM") / 1024, 128);
}

BENCHMARK(keyToFrame)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(bigFolder)->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(memory)->Iterations(900)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(memoryAtWorst)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runAll(argc, argv);
}
