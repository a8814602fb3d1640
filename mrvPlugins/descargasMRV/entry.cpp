#include "suite/downloads.h"

#include "state.h"

void addUpdatesListener(const std::function<void(bool)>& listener) {
    descargas::state().updates_event.push_back(listener);
}
