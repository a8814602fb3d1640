/*
 * Finds the plugin libraries below a folder, asks each for its descriptors and gathers them in one
 * list for the whole process. A library that fails to load is logged and the others still load.
 */
#include "common/files.h"
#include "host.h"

#include <cstdio>
#include <dlfcn.h>
#include <set>
#include <stdexcept>

namespace gui {
namespace {

std::vector<PluginDescriptor> descriptors;
// A path enters before its library is loaded, so reading the folders again neither doubles a
// plugin nor retries a failed one.
std::set<std::string> seenLibraries;

void loadPluginsIn(const std::string& folder) {
    for (const std::string& name : common::listFolder(folder)) {
        const std::string library = folder + name;
        if (!name.ends_with(".so") || !seenLibraries.insert(library).second)
            continue;
        try {
            std::vector<PluginDescriptor> offered;
            reinterpret_cast<decltype(&Plugins)>(pluginSymbol(library, "Plugins"))(offered);
            for (PluginDescriptor& descriptor : offered) {
                // Icons are given relative to the plugin's folder; an empty one stays empty.
                if (!descriptor.icon.empty())
                    descriptor.icon.insert(0, folder);
                descriptors.push_back(std::move(descriptor));
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Plugin %s is not available: %s\n", library.c_str(), error.what());
        }
    }
}

} // namespace

void* pluginSymbol(const std::string& library, const char* name) {
    // RTLD_NOW makes an unresolved symbol fail here, as an exception, and not in a later call. The
    // handle stays open.
    void* const handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* const symbol = handle ? dlsym(handle, name) : nullptr;
    if (!symbol)
        throw std::runtime_error(dlerror());
    return symbol;
}

void plugins::readPluginList(const std::string& folder) {
    for (const char* group : {"Extensions/", "SystemPlugins/"}) {
        const std::string parent = folder + group;
        for (const std::string& plugin : common::listFolder(parent))
            loadPluginsIn(parent + plugin + "/");
    }
}

const std::vector<PluginDescriptor>& pluginDescriptors() {
    return descriptors;
}

} // namespace gui
