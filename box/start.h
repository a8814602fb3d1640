#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

/// How the launcher asks box-start to run bubblewrap as the box's user, when root starts a box:
///
///     box-start USER GROUP PARENT KEPT FD... -- PROGRAM [ARGUMENT...]
///
/// PARENT is the launcher, which started box-start and holds each FD open. box-start shows what each FD holds at
/// `shownAt(0)`, `shownAt(1)` and so on, in that order, and hands PROGRAM only the descriptors below KEPT: standard
/// input, output and error, and those that the launcher has set up for the box above them.
namespace box::start {

struct Arguments {
    unsigned user = 0;
    unsigned group = 0;
    pid_t parent = 0;
    int kept = 3;
    std::vector<int> shown{};
};

/// Where box-start shows the descriptor at `index` among those that it was given.
inline std::string shownAt(std::size_t index) {
    return "/mnt/" + std::to_string(index);
}

/// The words that go before "--".
inline std::vector<std::string> words(const Arguments& arguments) {
    std::vector<std::string> words{std::to_string(arguments.user), std::to_string(arguments.group),
                                   std::to_string(arguments.parent), std::to_string(arguments.kept)};
    for (const int fd : arguments.shown)
        words.push_back(std::to_string(fd));
    return words;
}

/// The arguments in `words`, the ones before "--"; nothing unless each is a number, none of user, group and parent is
/// 0, and at least the three standard descriptors are kept.
inline std::optional<Arguments> parse(const std::vector<std::string_view>& words) {
    std::vector<unsigned> numbers;
    for (const std::string_view word : words) {
        unsigned value = 0;
        if (std::from_chars(word.data(), word.data() + word.size(), value).ptr != word.data() + word.size() ||
            word.empty() || value > 1U << 30)
            return std::nullopt;
        numbers.push_back(value);
    }
    if (numbers.size() < 4 || numbers[0] == 0 || numbers[1] == 0 || numbers[2] == 0 || numbers[3] < 3)
        return std::nullopt;
    Arguments arguments{numbers[0], numbers[1], static_cast<pid_t>(numbers[2]), static_cast<int>(numbers[3])};
    for (std::size_t index = 4; index < numbers.size(); ++index)
        arguments.shown.push_back(static_cast<int>(numbers[index]));
    return arguments;
}

} // namespace box::start
