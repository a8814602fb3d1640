#pragma once

#include "gui/plugin.h"

namespace newfirms {

/// Adds the updater's entries for the plugin list and the "extended" menu, and the restore wizard when this is a first
/// start with an archive at hand.
void addDescriptors(std::vector<gui::PluginDescriptor>& descriptors);

/// The restore wizard's place among the start-up wizards: late on a receiver with little flash, else first.
int WizardPriority();

} // namespace newfirms
