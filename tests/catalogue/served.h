#pragma once

#include "box/server/demo_server.h"
#include "state.h"

#include <gmock/gmock.h>

/// Plugin code that is called directly, and talks to the demo server.
class Served : public testing::Test {
protected:
    Served() { descargas::state().server.value = server.address(); }

    /// The script and the query of the last request, with "NOW" for its time stamp.
    std::string lastRequest() const {
        std::string target = server.requests().back();
        target.erase(0, target.rfind('/') + 1);
        if (const std::size_t stamp = target.find("stamp="); stamp != std::string::npos) {
            const std::size_t value = stamp + 6;
            const std::size_t length = target.find('&', value) - value;
            EXPECT_LE(std::abs(std::stoll(target.substr(value, length)) - gui::wallTime()), 60);
            target.replace(value, length, "NOW");
        }
        return target;
    }

    box::DemoServer server;
};
