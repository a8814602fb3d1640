/*
 * Looks texts up with gettext, in a plugin's domain first and then in the default one, which
 * `useGuiLanguage` sets for the whole process together with the language.
 */
#include "common/translation.h"

#include "gui/system.h"

#include <cstdlib>
#include <libintl.h>

namespace common {
namespace {

constexpr const char* guiDomain = "enigma2";

void bind(const char* domain, const std::string& folder) {
    bindtextdomain(domain, folder.c_str());
    bind_textdomain_codeset(domain, "UTF-8");
}

std::string lookUp(const char* domain, const std::string& text) {
    // gettext answers the empty text with the catalogue's header.
    if (text.empty())
        return text;
    const char* found = dgettext(domain, text.c_str());
    // gettext hands back the very pointer it was given when it has no translation, so comparing
    // addresses is enough.
    return found == text.c_str() ? text : found;
}

} // namespace

void useGuiLanguage() {
    // Replaces any value already set; "de_DE" would become "de".
    setenv("LANGUAGE", gui::getLanguage().substr(0, 2).c_str(), 1);
    bind(guiDomain, gui::resolveFilename(gui::SCOPE_LANGUAGE));
    textdomain(guiDomain);
}

void bindDomain(const char* domain, const std::string& folder) {
    useGuiLanguage();
    bind(domain, folder);
}

std::string translate(const std::string& text) {
    return lookUp(nullptr, text);
}

std::string translate(const char* domain, const std::string& text) {
    std::string own = lookUp(domain, text);
    // A translation that equals the text counts as none.
    return own == text ? translate(text) : own;
}

} // namespace common
