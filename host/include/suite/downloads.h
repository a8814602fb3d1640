#pragma once

#include "gui/screen.h"

#include <array>
#include <cstdint>

/// What descargasplug.so exports to the menu suite, which looks these names up after loading it.
extern "C" {

/// Exported as `main`: opens the catalogue.
void descargasMain(gui::Session& session) __asm__("main");

/// Opens the catalogue inside the category with that id and name.
void openCategory(gui::Session& session, const std::string& categoria, const std::string& nombrecategoria);

/// Called at every start with reason 0. `session` may be null.
void autostart(int reason, gui::Session* session);

/// Called with reason 0 when the network is up. `session` may be null.
void netStart(int reason, gui::Session* session);

/// Opens the news window.
void openChkUpdates(gui::Session& session);

/// Adds a listener to `updates_event`; it is told whether news are waiting.
void addUpdatesListener(const std::function<void(bool)>& listener);

/// A file's name without its extension, translated.
void formateatextoEx(const std::string& extexto, std::string& result);

/// The number of a month, "01" to "12", from its three English letters; "01" for anything else.
void nunmes(const std::string& cmes, std::string& result);

/// The digits with "#" between the thousands.
void _commafy(const std::string& s, std::string& result);

/// Asks the server for an entry's likes, dislikes and downloads; all are 0 without a usable answer.
void devvotosarchivos(const std::string& pcarpeta, const std::string& archivo, std::array<std::int64_t, 3>& result);
}
