/*
 * Hands the plugin's descriptors to whoever calls the unmangled symbol Plugins.
 */
#include "gui/plugin.h"
#include "registration.h"

extern "C" void Plugins(std::vector<gui::PluginDescriptor>& descriptors) {
    newfirms::addDescriptors(descriptors);
}
