// The whole GUI at 1920x1080, driven from outside the box.

#include "bench/targets.h"
#include "box/box.h"
#include "box/server/demo_server.h"
#include "common/text.h"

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

void memory(benchmark::State& state) {
    Catalogue box;
    // The home menu lists the catalogue first, the updater third and the tuner manager last.
    const auto visitAllThree = [&] {
        box.press("exit ok down down ok");
        box.expect("zelNewFirms");
        box.press("exit up up up ok");
        box.expect("UsbDevices");
        box.press("exit down ok");
        box.expect("descargasMRV");
    };
    for (int warmUp = 0; warmUp < 20; ++warmUp)
        visitAllThree();
    const double before = box.kibibytes("VmRSS");
    while (state.KeepRunning())
        visitAllThree();
    const double after = box.kibibytes("VmRSS");
    state.counters["before_KiB"] = before;
    state.counters["after_KiB"] = after;
    bench::judge("peak resident memory, MiB", box.kibibytes("VmHWM") / 1024, 64);
    bench::judge("growth over 500 openings of each plugin, KiB", after - before, 0);
}

BENCHMARK(keyToFrame)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(memory)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runAll(argc, argv);
}
