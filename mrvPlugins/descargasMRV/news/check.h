#pragma once

#include <chrono>

/// The news check that runs in the background. It repeats itself until it finds news; from then on the ticker comes
/// back until the user has dealt with them, which arms the next check.
namespace descargas {

/// Checks for news now, and arms whichever timer has to follow.
void revisasiupdates();

/// Arms `TimerMirar` for the next check, in place of any that was pending.
void armNextCheck(std::chrono::seconds delay = std::chrono::hours(12));

/// Arms `TimerGoUpdates` to bring the ticker up after `tiempo`, in place of any time that was pending.
void retardaabrir(std::chrono::seconds tiempo = std::chrono::seconds(400));

/// Has the GUI open the ticker, if the news setting asks for it. Throws when the GUI refuses. Defined with the ticker.
void mostrarNotificacion();

} // namespace descargas
