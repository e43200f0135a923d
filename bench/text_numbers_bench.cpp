// formatReal runs on every pass of the game loop, for the lap time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "text/number_format.h"
#include "text/real48.h"

namespace klackk {
namespace {

// The same six bytes as the constant in app/game_loop.h; both must change together for the
// benchmark to match the game.
const Real48 secondsPerTick{{0x7C, 0x88, 0xD1, 0x8D, 0xF9, 0x60}};

void lapTimeText(benchmark::State& state) {
    std::uint16_t ticks = 0;
    for (auto _ : state) {
        const Real48 lapSeconds = real48Product(toReal48(ticks), secondsPerTick);
        benchmark::DoNotOptimize(formatReal(toDouble(lapSeconds), 5, 2));
        // 1100 ticks of about 0.0549 seconds make 60.4 seconds, so the texts cover the lap times
        // of a 60-second game.
        ticks = static_cast<std::uint16_t>((ticks + 1) % 1100);
    }
}
BENCHMARK(lapTimeText);

void missRateText(benchmark::State& state) {
    double missRate = 18.75;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatReal(missRate, 4, 1));
        // The compiler must assume the value may have changed, so it cannot work out the text once
        // and reuse it.
        benchmark::DoNotOptimize(missRate);
    }
}
BENCHMARK(missRateText);

void recentAverageText(benchmark::State& state) {
    // 243.333... never ends, so the 17 asked for are not filled with plain zeros.
    double recent = 730.0 / 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatRealSci(recent, 17));
        benchmark::DoNotOptimize(recent);
    }
}
BENCHMARK(recentAverageText);

void tinyValueText(benchmark::State& state) {
    // About 2.9E-39, far too small to show in two decimals.
    double tiny = 0x1p-128;
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatReal(tiny, 6, 2));
        benchmark::DoNotOptimize(tiny);
    }
}
BENCHMARK(tinyValueText);

}  // namespace
}  // namespace klackk
