/*
 * Refuses to run outside the box, then starts the GUI before GoogleMock's tests.
 */
#include "box/inside.h"
#include "host/src/host.h"

#include <gmock/gmock.h>

int main(int argc, char** argv) {
    box::refuseOutsideBox();
    gui::initialise({1280, 720}, {});
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
