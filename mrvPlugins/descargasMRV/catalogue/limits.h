#pragma once

#include <cstddef>

/// A reply beyond these limits is no answer. They bound the GUI's memory, which holds several listings at once and pays
/// for every line of a text; the benchmark measures what they add up to.
namespace descargas {

/// In bytes, both as the reply arrives and as UTF-8.
inline constexpr std::size_t largestListing = std::size_t{4} << 20U;
inline constexpr std::size_t largestText = std::size_t{128} << 10U; ///< Any other reply.

inline constexpr std::size_t mostRows = 11000;    ///< A listing's folders and entries together.
inline constexpr std::size_t longestLine = 32768; ///< The bytes of one of them.

} // namespace descargas
