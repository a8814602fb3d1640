#pragma once

#include <string>

/// Marks a text that reaches `_` through a variable, so that the build asks for its translation too.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define N_(text) text

namespace common {

/// Makes gettext answer in the GUI's language, with the GUI's own catalogue as the default domain.
void useGuiLanguage();

/// The same, and binds a plugin's domain to the folder of its catalogues.
void bindDomain(const char* domain, const std::string& folder);

/// The text in the GUI's own catalogue, or the text itself.
std::string translate(const std::string& text);

/// The text in a plugin's domain, else in the GUI's catalogue, else the text itself.
std::string translate(const char* domain, const std::string& text);

} // namespace common
