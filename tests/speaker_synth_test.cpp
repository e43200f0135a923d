// The speaker synthesizer: what the program's tones, melodies and effects
// sound like once rendered, measured from the samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <string_view>
#include <vector>

#include "console/speaker.h"
#include "platform/sim/sim_pc.h"
#include "platform/common/speaker_synth.h"

namespace klackk::common {
namespace {

constexpr int rateHz = 48000;
constexpr double tickSeconds = 65536.0 / 1193182.0;
constexpr float amplitude = SpeakerSynth::amplitude;

std::int64_t nanoseconds(double seconds) { return std::llround(seconds * 1e9); }

// The sound starts from silence at onSeconds. An offSeconds equal to totalSeconds, as the spectrum
// test passes, leaves the tone sounding up to the end of the samples.
std::vector<float> renderTone(std::uint16_t divisor, int sampleRateHz, double onSeconds, double offSeconds,
                              double totalSeconds) {
    const SpeakerChange changes[] = {{nanoseconds(onSeconds), divisor, true},
                                     {nanoseconds(offSeconds), divisor, false}};
    return renderSpeakerChanges(changes, sampleRateHz, nanoseconds(totalSeconds));
}

// Upward zero crossings, interpolated between samples.
std::vector<double> upwardCrossings(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    std::vector<double> crossings;
    // Starts at 1 at the least, because the sample before is read too. With -0.2 at sample 9 and
    // 0.6 at sample 10, the crossing lies at 9 + 0.2 / 0.8 = 9.25.
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i)
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
    return crossings;
}

double measuredHz(const std::vector<float>& samples, int sampleRateHz, double fromSeconds, double toSeconds) {
    const auto crossings = upwardCrossings(samples, static_cast<std::size_t>(fromSeconds * sampleRateHz),
                                           static_cast<std::size_t>(toSeconds * sampleRateHz));
    // One crossing spans no period. The 0 returned makes the caller's comparison fail instead of
    // dividing by zero; otherwise 11 crossings over 1000 samples at 48000 Hz are 10 periods, or
    // 480 Hz.
    if (crossings.size() < 2) return 0.0;
    return (crossings.size() - 1) * sampleRateHz / (crossings.back() - crossings.front());
}

struct HeardNote {
    double startSeconds;
    double lengthSeconds;
    double hz;
};

// The notes as a listener would split them: stretches of sound parted by
// silence, and within one a new note wherever the period jumps.
std::vector<HeardNote> heardNotes(const std::vector<float>& samples, int sampleRateHz) {
    // One millisecond, 48 samples at 48000 Hz. Shorter stretches of zeros stay inside the run,
    // since a sounding wave may also pass through exactly zero.
    const std::size_t silenceSamples = sampleRateHz / 1000;
    std::vector<HeardNote> notes;
    std::size_t i = 0;
    while (i < samples.size()) {
        while (i < samples.size() && samples[i] == 0.0f) ++i;
        if (i == samples.size()) break;
        const std::size_t runBegin = i;
        std::size_t runEnd = i;
        std::size_t quiet = 0;
        for (; i < samples.size() && quiet < silenceSamples; ++i) {
            if (samples[i] == 0.0f) {
                ++quiet;
            } else {
                quiet = 0;
                // One past the last sounding sample, so the silence that ends the run is not
                // counted into the note's length.
                runEnd = i + 1;
            }
        }
        const auto crossings = upwardCrossings(samples, runBegin, runEnd);
        std::vector<std::pair<std::size_t, std::size_t>> groups;  // crossing index ranges
        std::size_t groupBegin = 0;
        for (std::size_t c = 1; c + 1 <= crossings.size(); ++c) {
            const bool last = c + 1 == crossings.size();
            // Compares the period after this crossing with the one before it. Two percent lies
            // well under a semitone, which is about six, so neighbouring notes are still parted.
            // Testing last first keeps crossings[c + 1] from being read past the end.
            const bool jump = !last && std::fabs((crossings[c + 1] - crossings[c]) / (crossings[c] - crossings[c - 1]) - 1.0) > 0.02;
            if (jump || last) {
                // A period that straddles a change of tone usually differs from both neighbours
                // and forms a group of its own. Groups of fewer than three periods are dropped, so
                // it is not taken for a note.
                if (c - groupBegin >= 3) groups.emplace_back(groupBegin, c);
                groupBegin = c;
            }
        }
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const auto [first, last] = groups[g];
            // The first note begins with the run itself, not with its first crossing, and each
            // note lasts until the next one kept begins. The notes of a run thus cover it without
            // gaps, dropped periods included.
            const double start = g == 0 ? runBegin : crossings[first];
            const double end = g + 1 < groups.size() ? crossings[groups[g + 1].first] : runEnd;
            const double hz = (last - first) * sampleRateHz / (crossings[last] - crossings[first]);
            notes.push_back(HeardNote{start / sampleRateHz, (end - start) / sampleRateHz, hz});
        }
    }
    return notes;
}

std::vector<SpeakerChange> recordedChanges(const sim::SimPc& pc) {
    std::vector<SpeakerChange> changes;
    for (const sim::SpeakerEvent& e : pc.speakerEvents())
        changes.push_back(SpeakerChange{e.microseconds * 1000, e.divisor, e.on});
    return changes;
}

std::vector<float> renderRecorded(const sim::SimPc& pc) {
    const auto changes = recordedChanges(pc);
    // The extra tenth of a second leaves room for the last fade and for silence after it. Without
    // changes there is no last element to read, and the length is 0.
    const std::int64_t endNs = changes.empty() ? 0 : changes.back().timeNs + nanoseconds(0.1);
    return renderSpeakerChanges(changes, rateHz, endNs);
}

// ---- melodies

struct ExpectedNote {
    double onsetTicks;  // from the first sounding note
    int lengthTicks;
    double hz;
};

// What the melody's text says: equal-tempered pitches from A4 = 440 Hz.
std::vector<ExpectedNote> notesOfMelody(std::string_view melody) {
    // A letter's place is its pitch in semitones: 'A' stands at 21 and gives 440 Hz, 'a' at 33, an
    // octave higher, 880 Hz.
    constexpr std::string_view letters = "NOPQRSTUVWXYCIDJEFKGLAMBcidjefkglambnopqrstuvwxyz";
    std::vector<ExpectedNote> notes;
    int ticks = 0;
    int firstOnset = -1;
    for (std::size_t i = 0; i + 1 < melody.size(); i += 2) {
        const int length = melody[i + 1] - '0';
        const std::size_t k = letters.find(melody[i]);
        // A sign that is not among the letters, such as '_', is a rest and just moves the time on.
        // In "_1C1G1c2" the first onset is tick 1, so C, G and c start at 0, 1 and 2, counted from
        // the first sound as in the rendered notes.
        if (k != std::string_view::npos) {
            if (firstOnset < 0) firstOnset = ticks;
            notes.push_back(ExpectedNote{static_cast<double>(ticks - firstOnset), length,
                                         440.0 * std::pow(2.0, (static_cast<double>(k) - 21.0) / 12.0)});
        }
        ticks += length;
    }
    return notes;
}

struct MelodyCase {
    const char* name;
    std::function<void()> play;
    std::string_view melody;
};

TEST(SpeakerSynthTest, MelodiesSoundTheirNotesForTheirLengths) {
    const MelodyCase cases[] = {
        {"start jingle", [] { playStartJingle(true); }, "_1C1G1c2_2c1_1e1_1c1_1e1_1g9"},
        {"fanfare 260", [] { playFanfare(true, 260); }, "_1A3L3A3B3c3B3c3d3e6g6b6a1b1a2g3a9"},
        {"fanfare 300",
         [] { playFanfare(true, 300); },
         "_1C1G1c2_2c1_1e1_1c1_1g1_1n3_1C1G1c2_2c1_1e1_1c1_1g1_1n3_1C1G1c2_2c1_1e1_1c1_1g1_1n4b1_1a4g1_1k5_"
         "1n6_2b7_3c1e2g3n9"},
    };
    for (const MelodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPc pc;
        pc.run(c.play);
        const auto heard = heardNotes(renderRecorded(pc), rateHz);
        const auto expected = notesOfMelody(c.melody);
        ASSERT_EQ(heard.size(), expected.size());
        for (std::size_t n = 0; n < heard.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_NEAR(heard[n].hz / expected[n].hz, 1.0, 0.01);
            EXPECT_NEAR(heard[n].lengthSeconds, expected[n].lengthTicks * tickSeconds, tickSeconds);
            // The allowance of one tick is the same for the last note as for the first, so small
            // errors that add up along the melody would be caught.
            EXPECT_NEAR(heard[n].startSeconds - heard[0].startSeconds, expected[n].onsetTicks * tickSeconds,
                        tickSeconds);
        }
    }
}

// soundTimeUp alternates two tones with the gate left open: eight notes, no
// dip in the sound between them and no half-wave cut short at a change.
TEST(SpeakerSynthTest, ToneChangesWithTheGateOpenLeaveNoGap) {
    sim::SimPc pc;
    pc.run([] { soundTimeUp(true); });
    const auto samples = renderRecorded(pc);
    const auto heard = heardNotes(samples, rateHz);
    ASSERT_EQ(heard.size(), 8u);
    for (std::size_t n = 0; n < heard.size(); ++n) {
        EXPECT_NEAR(heard[n].hz / speakerToneHz(n % 2 == 0 ? 1024 : 2048), 1.0, 0.01) << n;
        EXPECT_NEAR(heard[n].lengthSeconds, tickSeconds, tickSeconds) << n;
    }
    const std::size_t window = rateHz / 1000;
    // Five milliseconds are left out at both ends, where the gate fades the sound in and out and
    // the level is rightly lower.
    const auto from = static_cast<std::size_t>((heard.front().startSeconds + 0.005) * rateHz);
    const auto to = static_cast<std::size_t>((heard.back().startSeconds + heard.back().lengthSeconds - 0.005) * rateHz);
    for (std::size_t w = from; w + window <= to; w += window) {
        double energy = 0.0;
        for (std::size_t i = w; i < w + window; ++i) energy += samples[i] * samples[i];
        // The root mean square over one millisecond. A square wave keeps it close to the amplitude
        // wherever the window falls, so even a short dip at a change of tone pulls it below nine
        // tenths.
        ASSERT_GT(std::sqrt(energy / window), 0.9 * amplitude) << "at " << static_cast<double>(w) / rateHz << " s";
    }
    // About 20.6 and 41.2 samples. A half-wave in which the tone changes may have any length
    // between these two, but one cut short would fall below the smaller. Crossings in both
    // directions are therefore measured below.
    const double shortestHalfWave = rateHz / speakerToneHz(1024) / 2;
    const double longestHalfWave = rateHz / speakerToneHz(2048) / 2;
    double previousCrossing = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        if ((samples[i - 1] < 0.0f) == (samples[i] < 0.0f)) continue;
        const double crossing = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
        if (previousCrossing > 0.0) {
            ASSERT_GT(crossing - previousCrossing, 0.98 * shortestHalfWave) << "at " << crossing / rateHz << " s";
            ASSERT_LT(crossing - previousCrossing, 1.02 * longestHalfWave) << "at " << crossing / rateHz << " s";
        }
        previousCrossing = crossing;
    }
}

TEST(SpeakerSynthTest, TonesHaveThePitOfTheirDivisor) {
    // Divisor 0 counts as 65536, the lowest tone at about 18.2 Hz. The measurement from 0.02 to
    // 0.5 s lies inside the sounding time, clear of both fades, and holds some eight periods even
    // of that tone.
    const struct {
        std::uint16_t divisor;
        int sampleRateHz;
    } cases[] = {{0, 48000}, {9121, 48000}, {2048, 48000}, {1024, 44100}, {570, 48000},
                 {570, 22050}, {60, 48000}, {120, 44100}};
    for (const auto& c : cases) {
        const auto samples = renderTone(c.divisor, c.sampleRateHz, 0.01, 0.51, 0.6);
        EXPECT_NEAR(measuredHz(samples, c.sampleRateHz, 0.02, 0.5) / speakerToneHz(c.divisor), 1.0, 0.002)
            << c.divisor << " at " << c.sampleRateHz << " Hz";
    }
}

TEST(SpeakerSynthTest, TonesTheRateCannotCarryStaySilent) {
    // The limit lies below half the sample rate: at 48000 Hz divisor 60, about 19886 Hz, still
    // sounds in the test above, while 56, about 21307 Hz, must be silent here. Divisor 60 at 44100
    // Hz is silent too, so the limit moves with the rate.
    const struct {
        std::uint16_t divisor;
        int sampleRateHz;
    } cases[] = {{1, 48000}, {40, 48000}, {56, 48000}, {60, 44100}, {120, 22050}};
    for (const auto& c : cases) {
        const auto samples = renderTone(c.divisor, c.sampleRateHz, 0.01, 0.05, 0.06);
        EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; }))
            << c.divisor << " at " << c.sampleRateHz << " Hz";
    }
}

// The gate fades the wave in and out, whatever the phase at the switch: the
// samples beside the silence are near zero.
TEST(SpeakerSynthTest, GateEdgesDoNotClick) {
    for (const std::uint16_t divisor : {std::uint16_t{0}, std::uint16_t{9121}, std::uint16_t{1024},
                                        std::uint16_t{570}, std::uint16_t{60}}) {
        SCOPED_TRACE(divisor);
        const auto samples = renderTone(divisor, rateHz, 0.0103, 0.0417, 0.05);
        const auto first = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
        // A reverse iterator, so last[k] below steps back from the final sounding sample into the
        // tone.
        const auto last = std::find_if(samples.rbegin(), samples.rend(), [](float s) { return s != 0.0f; });
        ASSERT_NE(first, samples.end());
        for (int k = 0; k < 4; ++k) {
            EXPECT_LT(std::fabs(first[k]), 0.02f * amplitude);
            EXPECT_LT(std::fabs(last[k]), 0.02f * amplitude);
        }
    }
    // Divisor 0 has no edge of its own within 10 ms: every step is the gate's.
    const auto samples = renderTone(0, rateHz, 0.01, 0.02, 0.03);
    float peak = 0.0f;
    float largestStep = 0.0f;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
        largestStep = std::max(largestStep, std::fabs(samples[i] - samples[i - 1]));
    }
    // Without this check, a wave that stays too quiet would pass the limit on its steps.
    EXPECT_NEAR(peak, amplitude, 0.01f * amplitude);
    EXPECT_LT(largestStep, 0.03f * amplitude);
}

// ---- spectrum

void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // Puts the values into bit-reversed order, which lets the stages below work in place; the
    // length must be a power of two. j counts up from its highest bit: for n = 8, i = 1, 2, 3 give
    // j = 4, 2, 6. Swapping just where i < j keeps a pair from being swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// The share of the audible band's energy that lies away from the tone's odd
// harmonics, in dB: where folded-back harmonics would show as hiss.
double energyAwayFromHarmonicsDb(const std::vector<float>& samples, std::size_t from, double toneHz) {
    constexpr std::size_t n = 16384;
    std::vector<std::complex<double>> bins(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / (n - 1);
        // Tapers the block from 0.00006 at its ends to 1 in the middle. A block cut off sharply
        // would spread each harmonic over the whole spectrum and hide what is to be measured.
        const double window = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        bins[i] = samples[from + i] * window;
    }
    fft(bins);
    double total = 0.0;
    double away = 0.0;
    for (std::size_t b = 1; b < n / 2; ++b) {
        const double hz = static_cast<double>(b) * rateHz / n;
        if (hz > 20000.0) break;
        const double power = std::norm(bins[b]);
        total += power;
        // The nearest odd multiple of the tone: at 3.4 times its frequency, (3.4 - 1) / 2 = 1.2
        // rounds to 1 and gives 3. Bins within 50 Hz of it, about 17 on either side, count as the
        // harmonic.
        const double harmonic = std::round((hz / toneHz - 1.0) / 2.0) * 2.0 + 1.0;
        if (std::fabs(hz - std::max(harmonic, 1.0) * toneHz) > 50.0) away += power;
    }
    return 10.0 * std::log10(away / total);
}

TEST(SpeakerSynthTest, HighNotesDoNotAlias) {
    for (const std::uint16_t divisor : {std::uint16_t{570}, std::uint16_t{60}}) {
        // Divisor 60 has just its fundamental below 20 kHz. Its third harmonic, about 59659 Hz,
        // would fold back to 11659 Hz at this rate and count as energy away from the tone.
        // Measuring starts at 0.05 s, well after the gate has opened.
        const auto samples = renderTone(divisor, rateHz, 0.01, 0.5, 0.5);
        EXPECT_LT(energyAwayFromHarmonicsDb(samples, rateHz / 20, speakerToneHz(divisor)), -80.0) << divisor;
    }
}

// ---- the real-time path's needs

TEST(SpeakerSynthTest, SlidingTheClockKeepsTheWaveWhole) {
    SpeakerSynth synth(rateHz);
    synth.schedule({0, 2048, true});
    std::vector<float> samples(2 * rateHz / 10);
    const std::span<float> all(samples);
    synth.render(all.first(samples.size() / 2));
    // Moves the clock ahead by 144 samples' worth of time between the two halves. The wave must go
    // on from where it was: the steps around the seam may be no larger than those of the steady
    // tone before it.
    synth.setNextSampleNs(synth.nextSampleNs() + nanoseconds(0.003));
    synth.render(all.subspan(samples.size() / 2));
    float steadyStep = 0.0f;
    for (std::size_t i = rateHz / 100; i < samples.size() / 2; ++i)
        steadyStep = std::max(steadyStep, std::fabs(samples[i] - samples[i - 1]));
    for (std::size_t i = samples.size() / 2 - 2; i < samples.size() / 2 + 2; ++i)
        EXPECT_LE(std::fabs(samples[i + 1] - samples[i]), steadyStep * 1.001f);
    EXPECT_NEAR(measuredHz(samples, rateHz, 0.01, 0.2), speakerToneHz(2048), 1.0);
}

TEST(SpeakerSynthTest, AFullQueueStillEndsInTheLastState) {
    SpeakerSynth synth(rateHz);
    // Three times what the queue holds, with no rendering in between to empty it. Whatever becomes
    // of the changes in excess, the switch-off scheduled last must take effect, or the tone would
    // go on sounding.
    for (std::size_t i = 0; i < 3 * SpeakerSynth::pendingCapacity; ++i)
        synth.schedule({static_cast<std::int64_t>(i) * 1000, static_cast<std::uint16_t>(1000 + i % 7), true});
    synth.schedule({nanoseconds(0.004), 1000, false});
    std::vector<float> samples(rateHz / 10);
    synth.render(samples);
    EXPECT_EQ(synth.changesPending(), 0u);
    EXPECT_TRUE(std::all_of(samples.end() - rateHz / 20, samples.end(), [](float s) { return s == 0.0f; }));
}

}  // namespace
}  // namespace klackk::terminal
