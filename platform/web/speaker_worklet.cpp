// The speaker synthesizer as a wasm module of its own, for the page's
// AudioWorklet: the changes come stamped in seconds of the audio clock, the
// samples go out at the audio device's rate.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/common/speaker_synth.h"

namespace {

std::optional<klackk::common::SpeakerSynth> synth;
std::array<float, klackk::common::SpeakerSynth::chunkFrames> samples{};

std::int64_t toNanoseconds(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1e9)); }

}  // namespace

extern "C" {

// A fresh synthesizer at this rate, its next sample due at this time.
__attribute__((export_name("speaker_start"))) void speaker_start(int sampleRateHz, double nextSampleSeconds) {
    synth.emplace(sampleRateHz);
    synth->setNextSampleNs(toNanoseconds(nextSampleSeconds));
}

// The audio clock as the device runs it: the wave goes on unbroken.
__attribute__((export_name("speaker_clock"))) void speaker_clock(double nextSampleSeconds) {
    if (synth) synth->setNextSampleNs(toNanoseconds(nextSampleSeconds));
}

__attribute__((export_name("speaker_change"))) void speaker_change(double atSeconds, int divisor, int on) {
    if (synth) synth->schedule({toNanoseconds(atSeconds), static_cast<std::uint16_t>(divisor), on != 0});
}

// The next `frames` samples (at most 256); where they are in the module's memory.
__attribute__((export_name("speaker_render"))) const float* speaker_render(int frames) {
    const std::span<float> out(samples.data(), std::min<std::size_t>(static_cast<std::size_t>(frames), samples.size()));
    if (synth) {
        synth->render(out);
    } else {
        std::fill(out.begin(), out.end(), 0.0f);
    }
    return samples.data();
}
}
