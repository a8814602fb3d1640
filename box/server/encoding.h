#pragma once

#include <string>

namespace box {

/// A UTF-8 text in windows-1252, with "?" for each character that the code page lacks.
std::string toWindows1252(std::string text);

/// A UTF-8 text in lower case and without accents, for searching and sorting.
std::string folded(const std::string& text);

} // namespace box
