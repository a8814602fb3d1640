#pragma once

#include "common/translation.h"

namespace usbdevices {

/// The tuner manager's texts are in the GUI's own catalogue.
inline std::string _(const std::string& text) {
    return common::translate(text);
}

} // namespace usbdevices
