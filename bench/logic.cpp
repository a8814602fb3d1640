// The plugins' own work, called directly. Runs inside a box.

#include "bench/targets.h"
#include "box/inside.h"
#include "catalogue/client.h"
#include "catalogue/listing.h"
#include "catalogue/rows.h"
#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "common/unpacking.h"
#include "host/src/host.h"
#include "system/archive.h"
#include "system/devices.h"

#include <filesystem>
#include <malloc.h>
#include <stdexcept>

namespace {

using bench::millisecondsOf;

// A failure ends the whole program, not just its benchmark: bench::runAll catches the exception,
// prints it and returns 1 before any verdict is printed.
void require(bool condition, const std::string& what) {
    if (!condition)
        throw std::runtime_error("failed: " + what);
}

void shell(const std::string& command) {
    require(common::runShell(command, {.withErrors = true}).ok(), command);
}

// Ten times the entries may take at most 12 times as long, which leaves room for work that grows
// in step with the reply. Work that grew with its square would come near 100 times.
void listing(benchmark::State& state) {
    const auto timed = [](int entries) {
        // The reply is built once, when the closure is made, so building it is never timed.
        return [entries, reply = bench::listingOf(entries)] {
            // Each starts on a heap that has given back what it freed, as a small listing's heap doesn't by itself.
            malloc_trim(0);
            return millisecondsOf([&] {
                const std::string text = descargas::acceptReply(reply, descargas::largestListing).value();
                const auto rows = descargas::buildRows(descargas::parseListing(text, true).value().files);
                require(std::ssize(rows) == entries, "a row for each entry");
            });
        };
    };
    bench::compare(state, "10,000 entries against 1,000, times", 12, timed(1000), timed(10000));
}

void backup(benchmark::State& state) {
    // 400 files of 250,000 bytes make the 100 MB. Random bytes don't compress, so gzip has to
    // carry them all, and the size check at the end can expect more than 100,000,000 bytes.
    shell("mkdir -p /media/hdd/backup; cd /usr/share/enigma2/picon; "
          "for i in $(seq 400); do head -c 250000 /dev/urandom >$i.png; done; sync");
    // Read back from the device, as the backup is.
    const auto bare = [] {
        return millisecondsOf([] {
            const std::string bareArchive = "/media/hdd/backup/bare.tar.gz";
            shell("tar -czf " + bareArchive + " /usr/share/enigma2/picon /etc/enigma2");
            // The kernel can drop only pages that are already written out, so the sync has to come
            // before the drop.
            require(common::syncPath(bareArchive), "syncing the bare archive");
            common::dropFromCache(bareArchive);
            require(common::run({"tar", "-tzf", bareArchive}).ok(), "reading the bare archive back");
        });
    };
    const std::string archive = "/media/hdd/backup/archive.tar.gz";
    bench::compare(state, "backing up 100 MB against bare tar, times", 1.15, bare,
                   [&] { return millisecondsOf([&] { require(newfirms::buildBackup(archive), "the backup"); }); });
    require(common::fileSize(archive) > 100'000'000, "an archive that holds the 100 MB");
    // The search benchmark runs after this one and fails if it finds an archive, so none is left
    // behind.
    shell("rm -r /media/hdd/backup");
}

/// With no archive anywhere, which is when the search looks furthest.
void archiveSearch(benchmark::State& state) {
    const auto medianSearch = [] {
        // Folders that were just made are written out first, so that this work doesn't run into
        // the timed searches.
        shell("sync");
        std::vector<double> times(20'000);
        for (double& time : times)
            time = millisecondsOf([] { require(!newfirms::getRutaRes(), "finding no archive"); });
        return bench::quantile(times, 0.5);
    };
    const std::filesystem::path films = "/media/hdd/films";
    while (state.KeepRunning()) {
        // The base has to be taken before the folders exist. They stay afterwards, so a second
        // pass would have no base without them, hence the single iteration.
        state.counters["base_ms"] = medianSearch();
        // A thousand folders go into each of 100 parents: number 12345 becomes films/12/12345.
        for (int folder = 0; folder < 100'000; ++folder)
            std::filesystem::create_directories(films / std::to_string(folder / 1000) / std::to_string(folder));
        state.counters["median_ms"] = medianSearch();
        state.SetIterationTime(state.counters["median_ms"] / 1000);
    }
    bench::judge("archive search with 100,000 folders against none, times",
                 state.counters["median_ms"] / state.counters["base_ms"], 1.2);
}

/// Unpacks `archive` into `folder` over the old files as an install does, against a bare `tar -x` followed by a sync
/// of the device. Before each run the old files are laid out again from `old`.
void unpackOver(benchmark::State& state, const std::string& what, double atMost, const std::string& archive,
                const std::string& folder, const std::string& old) {
    // The folder is removed first because cp would otherwise put the old files in a subfolder of
    // it. The sync keeps the writing of this copy out of the time that follows.
    const auto layOut = [&] { shell("rm -rf " + folder + " && cp -a " + old + ' ' + folder + " && sync"); };
    const auto bare = [&] {
        layOut();
        return millisecondsOf([&] {
            shell("tar -xf " + archive + " -C " + folder);
            require(common::syncFileSystem(folder), "syncing the device");
        });
    };
    const auto install = [&] {
        layOut();
        return millisecondsOf([&] {
            // Reading the member list and the journal's work count towards the install's time, as
            // does the end of the job, which is destroyed inside the timed call.
            const auto members = common::readTarMembers(archive);
            common::Unpacking job("/etc/TalvoroInstall.journal");
            // The order matters: the list is checked before it is dereferenced, and the job begins
            // before it prepares. Both calls, like finish below, give something that tests false
            // on success.
            require(members && !job.begin("bench.tar") && !job.prepare(*members, folder), "readying the job");
            require(common::run({"tar", "-xf", archive, "-C", folder}).ok(), "unpacking");
            job.keepFolderModes();
            require(!job.finish(), "finishing the job");
        });
    };
    bench::compare(state, what, atMost, bare, install);
    shell("rm -rf " + folder + ' ' + old + ' ' + archive);
}

void picons(benchmark::State& state) {
    // Old and new picons share their names, so each unpacked file replaces one. Packing from
    // inside the folder as "." puts the files straight into the target.
    shell("mkdir -p /media/hdd/old /media/hdd/new && cd /media/hdd && for i in $(seq 10000); do "
          "echo old $i >old/$i.png; echo new picon $i >new/$i.png; done && cd new && tar -cf /media/hdd/picons.tar . "
          "&& cd .. && rm -r new");
    unpackOver(state, "installing 10,000 picons over older ones against bare tar, times", 1.3, "/media/hdd/picons.tar",
               "/media/hdd/picon", "/media/hdd/old");
}

void largeFile(benchmark::State& state) {
    // The archive holds etc/large.bin, the same path as in the old root, so the unpacked file
    // meets an old one of equal size.
    shell("mkdir -p /tmp/large/etc /media/hdd/oldroot && head -c 52428800 /dev/urandom >/tmp/large/etc/large.bin && "
          "tar -C /tmp/large -cf /tmp/large.tar etc && rm -r /tmp/large && mkdir -p /media/hdd/oldroot/etc && "
          "head -c 52428800 /dev/urandom >/media/hdd/oldroot/etc/large.bin");
    unpackOver(state, "installing a 50 MiB file over an old one against bare tar and a sync, times", 1.7,
               "/tmp/large.tar", "/media/hdd/root", "/media/hdd/oldroot");
}

BENCHMARK(listing)->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(backup)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(archiveSearch)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(picons)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(largeFile)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // This comes first because the benchmarks write to system folders and delete whole trees under
    // /media/hdd.
    box::refuseOutsideBox();
    gui::initialise({1920, 1080}, {});
    return bench::runAll(argc, argv);
}
