// The PC speaker as samples: a timeline of (time, divisor, gate) changes in,
// a band-limited square wave out, at any sample rate. Pure: no device, no
// clock of its own, so the real-time path and the tests render the same way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace klackk::common {

struct SpeakerChange {
    std::int64_t timeNs = 0;
    std::uint16_t divisor = 0;  // 0 counts as 65536, as on the PIT
    bool on = false;
};

// The tone of a divisor in Hz.
double speakerToneHz(std::uint16_t divisor);

class SpeakerSynth {
public:
    static constexpr int kernelHalfTaps = 16;
    static constexpr std::size_t chunkFrames = 256;
    static constexpr std::size_t pendingCapacity = 1024;
    static constexpr float amplitude = 0.25f;
    static constexpr double gateRampMs = 1.5;
    // Above this fraction of the sample rate a tone cannot be carried and is
    // left silent rather than folded back as hiss.
    static constexpr double highestToneFraction = 0.42;

    explicit SpeakerSynth(int sampleRateHz);

    int sampleRateHz() const { return sampleRateHz_; }
    double highestToneHz() const { return highestToneFraction * sampleRateHz_; }

    // Where the next sample to come out lies on the changes' clock.
    std::int64_t nextSampleNs() const;
    // Slides the clock under the samples (the device and the program drift
    // apart, or the device was just opened); the wave goes on unbroken.
    void setNextSampleNs(std::int64_t timeNs);

    // Changes in time order. A change dated before the next sample takes
    // effect at once. When too many wait, the newest is replaced, so the
    // last state is never lost.
    void schedule(const SpeakerChange& change);
    std::size_t changesPending() const { return pendingCount_; }
    // The time of the first change waiting; only while one waits.
    std::int64_t firstPendingNs() const { return pending_[pendingFirst_].timeNs; }
    // How long, in samples, nothing has sounded.
    std::int64_t silentSamples() const { return idleSamples_; }

    void render(std::span<float> out);

private:
    void renderChunk(std::span<float> out);
    void applyChangesDue(std::int64_t oscillatorSample);
    void advanceOscillator(int localSample);
    void addStep(int localSample, double fraction, double step);

    int sampleRateHz_;
    int gateRampSamples_;
    double originNs_ = 0.0;          // time of output sample 0
    std::int64_t samplesOut_ = 0;    // output samples rendered so far

    std::array<SpeakerChange, pendingCapacity> pending_{};
    std::size_t pendingFirst_ = 0;
    std::size_t pendingCount_ = 0;

    std::uint16_t divisor_ = 0;
    bool gateOn_ = false;
    double cyclesPerSample_ = 0.0;   // of the last tone that could be carried
    bool audible_ = false;
    double phaseCycles_ = 0.0;       // [0, 1): high for the first half
    double level_ = 1.0;             // +1 or -1, the unfiltered square
    int rampStep_ = 0;               // 0 silent .. gateRampSamples_ full
    std::int64_t idleSamples_ = 0;

    // The output runs kernelHalfTaps behind the oscillator, so each edge's
    // band-limited step can be laid down around it before it is read out.
    std::array<double, chunkFrames + 2 * kernelHalfTaps> delta_{};
    std::array<float, chunkFrames + kernelHalfTaps> envelope_{};
    double integrated_ = amplitude;
};

// Renders the changes from time 0 for durationNs at the given rate: the
// offline path of the tests and benchmarks.
std::vector<float> renderSpeakerChanges(std::span<const SpeakerChange> changes, int sampleRateHz,
                                        std::int64_t durationNs);

}  // namespace klackk::common
