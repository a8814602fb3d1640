#pragma once

#include "gui/screen.h"

/// What descargasplug.so exports to the menu suite, which looks these names up after loading it.
extern "C" {

/// Exported as `main`: opens the catalogue.
void descargasMain(gui::Session& session) __asm__("main");

/// Called at every start with reason 0. `session` may be null.
void autostart(int reason, gui::Session* session);

/// Called with reason 0 when the network is up. `session` may be null.
void netStart(int reason, gui::Session* session);

/// Opens the news window.
void openChkUpdates(gui::Session& session);

/// Adds a listener to `updates_event`; it is told whether news are waiting.
void addUpdatesListener(const std::function<void(bool)>& listener);
}
