#pragma once

#include "common/text.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

/// Each benchmark ends in a figure that is held against its target. A program fails when one is missed.
namespace bench {

inline std::vector<std::string> verdicts;
inline bool allMet = true;

inline void judge(const std::string& what, double figure, double atMost) {
    const bool met = figure <= atMost;
    allMet = allMet && met;
    verdicts.push_back((met ? "met     " : "MISSED  ") + what + ": " + std::to_string(figure) + ", at most " +
                       std::to_string(atMost));
}

template <class Work>
double millisecondsOf(const Work& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

/// The sample that `fraction` of the samples don't exceed.
inline double quantile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    return samples.at(static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1)));
}

/// Times `base` and `measured` in turn, so that both meet the same machine, and judges the ratio of their fastest runs.
/// A busy machine only ever adds time, so the fastest run of each is the one that it disturbed least. Each gives the
/// milliseconds that it took.
template <class Base, class Measured>
void compare(benchmark::State& state, const std::string& what, double atMost, const Base& base,
             const Measured& measured) {
    std::vector<double> baseTimes;
    std::vector<double> measuredTimes;
    while (state.KeepRunning()) {
        baseTimes.push_back(base());
        measuredTimes.push_back(measured());
        state.SetIterationTime(measuredTimes.back() / 1000);
    }
    state.counters["base_ms"] = quantile(baseTimes, 0.5);
    state.counters["median_ms"] = quantile(measuredTimes, 0.5);
    judge(what, quantile(measuredTimes, 0) / quantile(baseTimes, 0), atMost);
}

/// A reply that lists a folder of so many entries, each with likes and a date.
inline std::string listingOf(int entries) {
    const std::string line =
        "\n.id:|:#:|:.nlikes:|:#:|:.nombre:|:Skin number #:|:.carpeta:|:Skins:|:.archivo:|:skin-#.tar:|:"
        ".fecha:|:14-03-2025:|:.ndescargas:|:#:|:.tamano:|:204800:|:.idcat:|:5:|:";
    std::string reply = ".categorias:|:\n.id:|:5:|:.nombre:|:Skins:|:.numero:|:12:|:.categoriasfin:|:";
    for (int entry = 1; entry <= entries; ++entry)
        reply += common::replaceAll(line, "#", std::to_string(entry));
    return reply + ".categoriasfin2:|:\n[*ok*]";
}

inline int runAll(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    for (const std::string& verdict : verdicts)
        std::puts(verdict.c_str());
    return allMet ? 0 : 1;
}

} // namespace bench
