// The speaker synthesizer's cost for one device block: what the audio
// callback spends every 10 ms or so at 48 kHz.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "platform/common/speaker_synth.h"

namespace {

using klackk::common::SpeakerChange;
using klackk::common::SpeakerSynth;

constexpr int rateHz = 48000;
constexpr std::size_t blockFrames = 512;

// A steady tone; divisor 1 leaves the speaker gated on but silent.
void renderBlockOfTone(benchmark::State& state) {
    SpeakerSynth synth(rateHz);
    synth.schedule(SpeakerChange{0, static_cast<std::uint16_t>(state.range(0)), true});
    std::array<float, blockFrames> block{};
    for (auto _ : state) {
        synth.render(block);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * blockFrames));
}
BENCHMARK(renderBlockOfTone)->Arg(1)->Arg(9121)->Arg(1024)->Arg(570)->Arg(60);

// The worst the game does: the tone switching at every block, gate edges included.
void renderBlockWithChanges(benchmark::State& state) {
    SpeakerSynth synth(rateHz);
    std::array<float, blockFrames> block{};
    bool high = false;
    for (auto _ : state) {
        const std::int64_t atNs = synth.nextSampleNs() + 1'000'000;
        synth.schedule(SpeakerChange{atNs, high ? std::uint16_t{1024} : std::uint16_t{2048}, true});
        synth.schedule(SpeakerChange{atNs + 4'000'000, 1024, false});
        high = !high;
        synth.render(block);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * blockFrames));
}
BENCHMARK(renderBlockWithChanges);

}  // namespace
