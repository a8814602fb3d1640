#pragma once

#include <string>
#include <vector>

/// Where picons can go.
namespace descargas {

/// The folder for trying a set out: it is emptied before each install.
inline constexpr const char* trialPiconFolder = "/tmp/picon/";

/// The folder that holds the receiver's picons; empty when none of the usual ones does.
std::string findPicon();

/// The folders to offer for a picon set, the likeliest first.
std::vector<std::string> piconFolders();

/// Creates the folder if its parent exists, and empties the trial folder.
void preparePiconFolder(const std::string& folder);

} // namespace descargas
