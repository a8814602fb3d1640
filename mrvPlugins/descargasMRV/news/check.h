#pragma once

#include <chrono>

/// The news check that runs in the background.
namespace descargas {

/// Checks for news now, and arms whichever timer has to follow.
void revisasiupdates();

/// Arms `TimerMirar` for the next check, in place of any that was pending.
void armNextCheck(std::chrono::seconds delay = std::chrono::hours(12));

} // namespace descargas
