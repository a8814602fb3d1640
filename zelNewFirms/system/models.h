#pragma once

#include <string>

namespace newfirms {

/// What the model table, configbox.conf, knows of a receiver. Each text is empty when the table doesn't say.
struct ModelEntry {
    std::string rutausb; ///< The image folder, relative to the stick's mount folder.
    std::string infobox; ///< How to flash the receiver, translated.
};

/// Looks a model number up in the model table.
ModelEntry infoboxnum(const std::string& xnumero);

} // namespace newfirms
