#pragma once

#include "gui/dialogs.h"
#include "state.h"

/// Message boxes with the plugin's titles.
namespace descargas {

/// Shows a message; with a `timeout`, for that many seconds at most.
inline void tell(gui::Session& session, const std::string& text, gui::MessageBox::Type type, int timeout = 0,
                 const std::string& title = _("Talvoro Downloads")) {
    session.open<gui::MessageBox>(text, type, gui::MessageOptions{.timeout = timeout}).setTitle(title);
}

/// Asks for yes or no; with a `timeout`, the answer is yes after that many seconds.
inline void ask(gui::Session& session, const std::string& question, const std::function<void(bool)>& answered,
                int timeout = 0) {
    const gui::MessageOptions options{.timeout = timeout};
    session.openWithCallback<gui::MessageBox>(answered, question, gui::MessageBox::TYPE_YESNO, options)
        .setTitle(_("Talvoro Downloads"));
}

} // namespace descargas
