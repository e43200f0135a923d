// The square wave is built from band-limited steps taken from a table of a
// Kaiser-windowed sinc, laid down at each edge's exact sub-sample time and
// integrated on the way out; a short raised ramp on the gate keeps the
// switching itself from clicking.
#include "platform/common/speaker_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/pc_facts.h"

namespace klackk::common {
namespace {

constexpr int halfTaps = SpeakerSynth::kernelHalfTaps;
constexpr int kernelTaps = 2 * halfTaps;
constexpr int kernelPhases = 64;
// Cutoff in cycles per sample: flat to about 0.38, well down by 0.55, so
// whatever folds back lands above 0.45 of the rate, out of hearing.
constexpr double kernelCutoff = 0.45;
constexpr double kaiserBeta = 9.0;

double besselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 40; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

// sin(pi * y), by its series over the quarter turn that y folds into: the
// page's audio thread then runs the synthesizer with no sine of a library's,
// whose reduction of large arguments would be most of its wasm.
double sinOfPiTimes(double y) {
    y -= 2.0 * std::floor(y / 2.0 + 0.5);  // [-1, 1]
    if (y > 0.5) y = 1.0 - y;
    if (y < -0.5) y = -1.0 - y;
    const double x = std::numbers::pi * y;
    const double xx = x * x;
    double term = x;
    double sum = x;
    for (int k = 1; k <= 11; ++k) {
        term *= -xx / ((2.0 * k) * (2.0 * k + 1.0));
        sum += term;
    }
    return sum;
}

double windowedSinc(double x) {
    if (std::fabs(x) >= halfTaps) return 0.0;
    const double sinc = x == 0.0 ? 2.0 * kernelCutoff
                                 : sinOfPiTimes(2.0 * kernelCutoff * x) / (std::numbers::pi * x);
    const double r = x / halfTaps;
    return sinc * besselI0(kaiserBeta * std::sqrt(1.0 - r * r)) / besselI0(kaiserBeta);
}

// Row p holds the impulse for an edge p / kernelPhases of a sample late; the
// extra last row lets every row be interpolated with the next. Each row sums
// to 1 so the integrated steps land exactly on the square's levels.
using KernelRows = std::array<std::array<double, kernelTaps>, kernelPhases + 1>;

const KernelRows& stepKernel() {
    static const KernelRows rows = [] {
        KernelRows built{};
        for (int p = 0; p <= kernelPhases; ++p) {
            const double late = static_cast<double>(p) / kernelPhases;
            double sum = 0.0;
            for (int k = 0; k < kernelTaps; ++k) {
                built[p][k] = windowedSinc(k + 1 - halfTaps - late);
                sum += built[p][k];
            }
            for (double& tap : built[p]) tap /= sum;
        }
        return built;
    }();
    return rows;
}

}  // namespace

double speakerToneHz(std::uint16_t divisor) {
    return static_cast<double>(pitHz) / static_cast<double>(divisor == 0 ? 65536 : divisor);
}

SpeakerSynth::SpeakerSynth(int sampleRateHz)
    : sampleRateHz_(sampleRateHz),
      gateRampSamples_(std::max(1, static_cast<int>(std::lround(gateRampMs * sampleRateHz / 1000.0)))) {
    stepKernel();
}

std::int64_t SpeakerSynth::nextSampleNs() const {
    return static_cast<std::int64_t>(std::llround(originNs_ + static_cast<double>(samplesOut_) * 1e9 / sampleRateHz_));
}

void SpeakerSynth::setNextSampleNs(std::int64_t timeNs) {
    originNs_ = static_cast<double>(timeNs) - static_cast<double>(samplesOut_) * 1e9 / sampleRateHz_;
}

void SpeakerSynth::schedule(const SpeakerChange& change) {
    if (pendingCount_ == pendingCapacity) {
        pending_[(pendingFirst_ + pendingCount_ - 1) % pendingCapacity] = change;
        return;
    }
    pending_[(pendingFirst_ + pendingCount_) % pendingCapacity] = change;
    ++pendingCount_;
}

void SpeakerSynth::render(std::span<float> out) {
    while (!out.empty()) {
        const std::size_t frames = std::min(out.size(), chunkFrames);
        renderChunk(out.first(frames));
        out = out.subspan(frames);
    }
}

void SpeakerSynth::renderChunk(std::span<float> out) {
    const int frames = static_cast<int>(out.size());
    for (int local = halfTaps; local < frames + halfTaps; ++local) {
        applyChangesDue(samplesOut_ + local);
        advanceOscillator(local);
    }
    for (int i = 0; i < frames; ++i) {
        integrated_ += delta_[i];
        out[i] = static_cast<float>(integrated_ * envelope_[i]);
    }
    // Long enough without an edge that every step has been read out: settle
    // the running sum on the exact level so rounding never accumulates.
    if (idleSamples_ >= frames + 2 * halfTaps) integrated_ = level_ * amplitude;

    std::copy(delta_.begin() + frames, delta_.begin() + frames + 2 * halfTaps, delta_.begin());
    std::fill(delta_.begin() + 2 * halfTaps, delta_.end(), 0.0);
    std::copy(envelope_.begin() + frames, envelope_.begin() + frames + halfTaps, envelope_.begin());
    samplesOut_ += frames;
}

void SpeakerSynth::applyChangesDue(std::int64_t oscillatorSample) {
    while (pendingCount_ > 0) {
        const SpeakerChange& change = pending_[pendingFirst_];
        const double position = (static_cast<double>(change.timeNs) - originNs_) * sampleRateHz_ / 1e9;
        if (position > static_cast<double>(oscillatorSample)) return;
        divisor_ = change.divisor;
        gateOn_ = change.on;
        const double toneHz = speakerToneHz(divisor_);
        const bool carried = toneHz <= highestToneHz();
        // A tone that cannot be carried fades out at the last pitch that could.
        if (carried) cyclesPerSample_ = toneHz / sampleRateHz_;
        audible_ = gateOn_ && carried;
        pendingFirst_ = (pendingFirst_ + 1) % pendingCapacity;
        --pendingCount_;
    }
}

void SpeakerSynth::advanceOscillator(int localSample) {
    if (audible_ && rampStep_ < gateRampSamples_) ++rampStep_;
    if (!audible_ && rampStep_ > 0) --rampStep_;
    const double ramp = static_cast<double>(rampStep_) / gateRampSamples_;
    envelope_[localSample] = static_cast<float>(ramp * ramp * (3.0 - 2.0 * ramp));
    if (rampStep_ == 0 && !audible_) {
        ++idleSamples_;
        return;
    }
    idleSamples_ = 0;

    // The phase runs on across pitch changes: a new divisor bends the wave
    // where it stands instead of restarting it.
    double into = 0.0;
    for (;;) {
        const double boundary = phaseCycles_ < 0.5 ? 0.5 : 1.0;
        const double toEdge = (boundary - phaseCycles_) / cyclesPerSample_;
        if (into + toEdge >= 1.0) {
            phaseCycles_ = std::min(boundary, phaseCycles_ + (1.0 - into) * cyclesPerSample_);
            return;
        }
        into += toEdge;
        phaseCycles_ = boundary == 1.0 ? 0.0 : 0.5;
        addStep(localSample, into, -2.0 * level_ * amplitude);
        level_ = -level_;
    }
}

void SpeakerSynth::addStep(int localSample, double fraction, double step) {
    const KernelRows& rows = stepKernel();
    const double position = std::clamp(fraction, 0.0, 1.0) * kernelPhases;
    const int row = std::min(static_cast<int>(position), kernelPhases - 1);
    const double weight = position - row;
    double* into = &delta_[static_cast<std::size_t>(localSample - halfTaps + 1)];
    for (int k = 0; k < kernelTaps; ++k)
        into[k] += step * (rows[row][k] + weight * (rows[row + 1][k] - rows[row][k]));
}

std::vector<float> renderSpeakerChanges(std::span<const SpeakerChange> changes, int sampleRateHz,
                                        std::int64_t durationNs) {
    SpeakerSynth synth(sampleRateHz);
    std::vector<float> samples(static_cast<std::size_t>(std::llround(static_cast<double>(durationNs) * sampleRateHz / 1e9)));
    std::span<float> rest(samples);
    std::size_t next = 0;
    while (!rest.empty()) {
        while (next < changes.size() && synth.changesPending() < SpeakerSynth::pendingCapacity)
            synth.schedule(changes[next++]);
        const std::size_t frames = std::min(rest.size(), SpeakerSynth::chunkFrames);
        synth.render(rest.first(frames));
        rest = rest.subspan(frames);
    }
    return samples;
}

}  // namespace klackk::common
