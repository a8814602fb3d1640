#include "updater/preparation.h"

#include "common/files.h"
#include "common/process.h"
#include "common/text.h"
#include "system/devices.h"
#include "system/markers.h"
#include "system/runners.h"
#include "system/state.h"
#include "system/zip.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace newfirms {
namespace {

/// The shortest decimal form that reads back to the same value, with at least one decimal.
std::string decimalText(double value) {
    std::array<char, 64> digits{};
    const std::string text(digits.data(),
                           std::to_chars(digits.begin(), digits.end(), value, std::chars_format::fixed).ptr);
    return common::contains(text, ".") ? text : text + ".0";
}

/// A mount folder holds the user's own files, and is never taken for an image folder.
void clearImageFolder(const ImageOnStick& image, const UpdaterLog& log) {
    const std::string folder = image.mediausb + image.rutausb + '/';
    const std::string plain = common::trim(common::replaceAll(common::replaceAll(folder, "///", "/"), "//", "/"));
    constexpr std::array mounts{"/", "/media/hdd/", "/media/", "/media/usb/", "/media/mmcblk0p1/", "/media/sda1/"};
    if (!common::isFolder(folder) || image.rutausb.find_first_not_of('/') == std::string::npos ||
        std::ranges::find(mounts, plain) != mounts.end())
        return;
    log.appendLine("->DELETED FOLDER [" + image.mediausb + "][" + image.rutausb + ']');
    common::removeFilesIn(folder);
}

std::optional<PreparationFailure> checkRoom(const ImageOnStick& image) {
    const double freeMegabytes = Freespace(image.mediausb) / 1024;
    const double zipMegabytes = static_cast<double>(common::fileSize(image.zip).value_or(0)) / 1024 / 1024;
    const double needed = zipMegabytes + zipMegabytes * 40 / 100;
    if (freeMegabytes >= needed)
        return std::nullopt;
    const std::string headline = _("Not free space avaiable in usb device");
    const std::string figures = image.mediausb + ' ' + decimalText(freeMegabytes) + "Mb " + _("free") + ", " +
                                _("need at least") + ' ' + decimalText(needed) + "Mb";
    return PreparationFailure{headline + ": \n" + figures, headline + ':' + figures};
}

std::vector<ZipEntry> activeMarkersIn(const std::string& zip) {
    std::vector<ZipEntry> entries = devzip(zip);
    std::erase_if(entries, [](const ZipEntry& entry) { return entry.name != "force" && entry.name != "force.update"; });
    return entries;
}

/// Active markers in the zip come last, so that a power cut can't leave one beside half an image.
bool unzip(const ImageOnStick& image) {
    const auto unpack = [&](const std::string& selection) {
        return cargaosinfo2("unzip -o -d " + common::shellQuote(image.mediausb) + ' ' + common::shellQuote(image.zip) +
                            selection) &&
               common::syncFileSystem(image.mediausb);
    };
    std::string markers;
    for (const ZipEntry& marker : activeMarkersIn(image.zip))
        markers += ' ' + common::shellQuote(marker.folder + marker.name);
    return markers.empty() ? unpack("") : unpack(" -x" + markers) && unpack(markers);
}

PreparationFailure mismatch(const ImageOnStick& image) {
    std::string text = _("ERROR decompresing ZIP File") + '\n' +
                       _("The unzipped files do not match the contents of the zip file!") + '\n' + _("File") + ": " +
                       image.zip + '\n' + _("Install Path") + ": " + image.mediausb;
    const std::string detail = common::replaceAll(common::readFile(zipMismatchFile).value_or(""), "\n", "");
    if (!detail.empty())
        text += ":\n->" + detail;
    return {text, "* " + text + " - "};
}

std::optional<PreparationFailure> prepare(const ImageOnStick& image, const UpdaterLog& log) {
    const auto failure = [](const std::string& ending) {
        const std::string text = "* " + _("ERROR decompresing ZIP File") + ending;
        return PreparationFailure{text, text};
    };
    if (!common::fileExists(image.zip))
        return failure(" -> " + image.zip);
    clearImageFolder(image, log);
    if (auto noRoom = checkRoom(image))
        return noRoom;
    const bool unpacked = unzip(image);
    if (!verificaDes(image.zip, image.mediausb))
        return mismatch(image);
    if (!unpacked)
        return failure(" - ");
    return std::nullopt;
}

} // namespace

std::optional<PreparationFailure> unpackImage(const ImageOnStick& image, const UpdaterLog& log) {
    auto failure = prepare(image, log);
    if (failure)
        deactivateMarkers(image);
    return failure;
}

void deactivateMarkers(const ImageOnStick& image) {
    ForceMarkers(image.mediausb + image.rutausb).deactivate();
    if (!isImageZip(image.zip))
        return;
    for (const ZipEntry& marker : activeMarkersIn(image.zip))
        ForceMarkers(image.mediausb + marker.folder).deactivate();
}

} // namespace newfirms
