// Tones, the melody player and the sound effects, step by step on the simulated PC.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/keyboard_clock.h"
#include "console/speaker.h"
#include "platform/sim/sim_pc.h"

namespace klackk {
namespace {

using sim::SpeakerEvent;

// One speaker event as (tick, divisor, on), ticks counted from the given
// reading: every divisor load (with the gate as it stands) and every switch
// of the gate.
struct Event {
    std::uint32_t tick;
    std::uint16_t divisor;
    bool on;
    friend bool operator==(const Event&, const Event&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Event& e) {
        return out << '{' << e.tick << ", " << e.divisor << (e.on ? ", on}" : ", off}");
    }
};

// Keeps one entry per recorded event, in the same order, so an index into the result is also an
// index into pc.speakerEvents(); expectPlayedAsWritten relies on this to look up times. Nothing is
// filtered by tick: an event recorded before fromTick would show up with a huge wrapped tick, so
// the reading has to be taken before any sound is made.
std::vector<Event> eventsSince(const sim::SimPc& pc, std::uint32_t fromTick) {
    std::vector<Event> events;
    for (const SpeakerEvent& e : pc.speakerEvents()) events.push_back(Event{e.ticks - fromTick, e.divisor, e.on});
    return events;
}

// The length of one BIOS tick: the timer counts 65536 steps at 1193182 Hz, which gives about 54925
// microseconds.
constexpr double tickMicroseconds = 65536.0 * 1e6 / 1193182.0;

// ---- an independent reading of the melody notation ----------------------------

// The note letters row by row, C3 to C7: a semitone each.
constexpr std::string_view referenceLetters =
    "NOPQRSTUVWXY"   // octave 3
    "CIDJEFKGLAMB"   // octave 4
    "cidjefkglamb"   // octave 5
    "nopqrstuvwxy"   // octave 6
    "z";             // C7

// Equal temperament from A4 = 440 Hz (the 22nd letter), divided into the
// timer's 1193182 Hz and rounded to the nearest integer.
std::uint16_t referenceDivisor(char letter) {
    // The rest has to be caught before the search, since '_' is not among the letters and would
    // otherwise come back as 0. The two small results mean different things to expectedMelody: 1
    // is a silent pair, 0 leaves the divisor in force unchanged.
    if (letter == '_') return 1;
    const std::size_t k = referenceLetters.find(letter);
    if (k == std::string_view::npos) return 0;
    // The position in the string is the pitch. 'A' is at index 21, so its exponent is 0 and it
    // gives 440 Hz, and 1193182 / 440 = 2711.8 rounds to 2712. 'c' is three semitones higher at
    // index 24, giving about 523.25 Hz and 2280.
    const double hz = 440.0 * std::pow(2.0, (static_cast<double>(k) - 21.0) / 12.0);
    return static_cast<std::uint16_t>(std::lround(1193182.0 / hz));
}

// What the melody should leave in the speaker record: each pair loads its
// divisor (an unknown letter keeps the last one), a note switches the gate on
// and off again when its ticks have passed, a rest leaves it off.
struct ExpectedMelody {
    std::vector<Event> events;
    std::vector<std::size_t> pairStart;  // index into events of each pair's divisor load
    std::vector<int> durations;
    std::uint32_t ticks = 0;
};

// Walks the pairs once with a running tick and the divisor last loaded. "A3c2" gives A's load and
// gate on at tick 0, its gate off at 3, c's load and gate on also at 3, and its gate off at 5.
ExpectedMelody expectedMelody(std::string_view melody) {
    ExpectedMelody expected;
    // Starting as a rest makes an unknown letter before any note silent: in "_2H3A1" the H waits
    // three ticks without opening the gate.
    std::uint16_t divisor = 1;
    // Comparing i + 1 with the size drops an unpaired last character and also handles an empty
    // melody, where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < melody.size(); i += 2) {
        if (const std::uint16_t d = referenceDivisor(melody[i])) divisor = d;
        const char c = melody[i + 1];
        // Anything but a digit counts as length 0, so "Ax" switches the gate on and off within the
        // same tick.
        const int duration = c >= '0' && c <= '9' ? c - '0' : 0;
        // Taken before the pushes below, so it is the index of this pair's load and not of its
        // gate switch.
        expected.pairStart.push_back(expected.events.size());
        expected.durations.push_back(duration);
        expected.events.push_back(Event{expected.ticks, divisor, false});
        if (divisor > 1) expected.events.push_back(Event{expected.ticks, divisor, true});
        expected.ticks += static_cast<std::uint32_t>(duration);
        if (divisor > 1) expected.events.push_back(Event{expected.ticks, divisor, false});
    }
    return expected;
}

// Plays the melody and checks it event by event, and each pair's length in
// time: whole ticks, the first pair up to one tick shorter as the melody
// starts inside a tick.
void expectPlayedAsWritten(const std::function<void()>& play, std::string_view melody, std::string_view what) {
    // The melody must end in a note: a closing rest leaves only its load in the record, so its
    // length would measure as zero below. An empty melody is fine, as it expects no events and the
    // loop over the pairs never runs.
    const ExpectedMelody expected = expectedMelody(melody);
    // Created before the first tick reading, because biosTickCount() and the sound functions take
    // no PC argument and work on this simulated one.
    sim::SimPc pc;
    const std::uint32_t start = biosTickCount();
    play();
    const std::vector<Event> events = eventsSince(pc, start);
    // This must end the function on a mismatch, since the loop below indexes the recorded events
    // with positions taken from the expected ones.
    ASSERT_EQ(events, expected.events) << what;
    const auto& recorded = pc.speakerEvents();
    for (std::size_t p = 0; p < expected.pairStart.size(); ++p) {
        // A pair lasts from its own divisor load to the next pair's load. The last pair has no
        // successor, so it ends at the final event, its gate switching off.
        const std::int64_t from = recorded[expected.pairStart[p]].microseconds;
        const std::int64_t to = p + 1 < expected.pairStart.size() ? recorded[expected.pairStart[p + 1]].microseconds
                                                                   : recorded.back().microseconds;
        const double length = static_cast<double>(to - from);
        const double full = expected.durations[p] * tickMicroseconds;
        // For a first pair of "_1" the accepted range is above 0 and up to about 55925
        // microseconds, because the tick already running counts as its first.
        if (p == 0) {
            EXPECT_GT(length, full - tickMicroseconds) << what << ", pair 1";
            EXPECT_LE(length, full + 1000) << what << ", pair 1";
        } else {
            // Later pairs start right on a tick change, so their length is exact to within a
            // millisecond. Without this check a player that counted ticks correctly but started
            // notes late inside a tick would pass the event comparison.
            EXPECT_NEAR(length, full, 1000) << what << ", pair " << p + 1;
        }
    }
}

// Checks the reference itself against literal divisors, as the melody tests are only as good as it
// is. The size check matters too: four rows of 12 plus the top C make 49, and a letter lost from a
// row would shift the pitch of all those after it.
TEST(ReferenceNotesTest, TheReferenceGivesTheListedDivisors) {
    const struct {
        char letter;
        std::uint16_t divisor;
    } listed[] = {{'N', 9121}, {'A', 2712}, {'c', 2280}, {'d', 2032}, {'j', 1918}, {'l', 1437}, {'n', 1140}, {'z', 570}};
    for (const auto& c : listed) EXPECT_EQ(referenceDivisor(c.letter), c.divisor) << c.letter;
    EXPECT_EQ(referenceLetters.size(), 49u);
}

TEST(NoteTableTest, DivisorsAreTheNearestIntegers) {
    const struct {
        char letter;
        std::uint16_t divisor;
    } cases[] = {{'N', 9121}, {'A', 2712}, {'c', 2280}, {'d', 2032}, {'j', 1918},
                 {'l', 1437}, {'n', 1140}, {'z', 570},  {'_', 1},    {'H', 0}, {'Z', 0}};
    for (const auto& c : cases) EXPECT_EQ(noteDivisor(c.letter), c.divisor) << c.letter;
}

TEST(SpeakerTest, SilentSoundsTouchNothingAndTakeNoTime) {
    sim::SimPc pc;
    // The hex escape ends at q, which is not a hex digit, so this types two keys: Esc and q.
    pc.typeNow("\x1bq");
    pollKey();  // the keys arrive in the buffer at this read
    const double before = pc.elapsedSeconds();
    const std::size_t keys = pc.keysWaiting();
    soundCountTick(false);
    soundGo(false);
    soundMiss(false);
    soundBonus(false);
    soundTimeUp(false);
    soundNewRecord(false);
    playStartJingle(false);
    // The score of 300 would play the longest fanfare if the sound were on, so the silence comes
    // from the flag and not from a low score.
    playFanfare(false, 300);
    EXPECT_TRUE(pc.speakerEvents().empty());
    // Exact equality is meant: a silent effect may not let even a fraction of a tick pass.
    EXPECT_EQ(pc.elapsedSeconds(), before);
    EXPECT_EQ(pc.keysWaiting(), keys);
}

TEST(SpeakerTest, EffectsPlayTheirStepsEventByEventAndLeaveKeysWaiting) {
    // Every list opens with a load while the gate is still off, followed by the switch. A later
    // change of pitch inside a sound is a single event with the gate on, as in bonus at tick 2.
    const struct {
        const char* name;
        void (*effect)(bool);
        std::vector<Event> events;
        // Later than the last event where an effect ends in silence: newRecord repeats three ticks
        // of sound and two of pause four times, so its gate goes off at 18 but it returns at 20.
        std::uint32_t ticks;  // until the effect returns
    } cases[] = {
        {"countTick", soundCountTick, {{0, 2048, false}, {0, 2048, true}, {2, 2048, false}}, 2},
        {"go", soundGo, {{0, 1024, false}, {0, 1024, true}, {8, 1024, false}}, 8},
        {"miss", soundMiss, {{0, 1024, false}, {0, 1024, true}, {2, 1024, false}}, 2},
        {"bonus", soundBonus, {{0, 2048, false}, {0, 2048, true}, {2, 1024, true}, {3, 1024, false}}, 3},
        {"timeUp", soundTimeUp,
         {{0, 1024, false}, {0, 1024, true}, {1, 2048, true}, {2, 1024, true}, {3, 2048, true},
          {4, 1024, true}, {5, 2048, true}, {6, 1024, true}, {7, 2048, true}, {8, 2048, false}},
         8},
        {"newRecord", soundNewRecord,
         {{0, 1024, false},  {0, 1024, true},  {1, 2048, true},  {2, 1024, true},  {3, 1024, false},
          {5, 1024, false},  {5, 1024, true},  {6, 2048, true},  {7, 1024, true},  {8, 1024, false},
          {10, 1024, false}, {10, 1024, true}, {11, 2048, true}, {12, 1024, true}, {13, 1024, false},
          {15, 1024, false}, {15, 1024, true}, {16, 2048, true}, {17, 1024, true}, {18, 1024, false}},
         20},
    };
    for (const auto& c : cases) {
        sim::SimPc pc;
        pc.typeNow("x");
        const std::uint32_t start = biosTickCount();
        c.effect(true);
        EXPECT_EQ(biosTickCount() - start, c.ticks) << c.name << " returns after its trailing silence";
        EXPECT_EQ(eventsSince(pc, start), c.events) << c.name;
        EXPECT_EQ(pc.keysWaiting(), 1u) << c.name << " reads no keys";
    }
}

TEST(MelodyTest, NotesEndAtTheirTickChangesCountedEndToEnd) {
    // The less obvious cases: in "A2H2" the unknown H strikes A again as a separate note, with the
    // gate off and on at tick 2. In "A2_2c" the rest loads divisor 1 without opening the gate, and
    // the lone c is dropped.
    const struct {
        const char* melody;
        std::vector<Event> events;
    } cases[] = {
        {"A3c2", {{0, 2712, false}, {0, 2712, true}, {3, 2712, false}, {3, 2280, false}, {3, 2280, true}, {5, 2280, false}}},
        {"_5A1", {{0, 1, false}, {5, 2712, false}, {5, 2712, true}, {6, 2712, false}}},
        {"A2H2", {{0, 2712, false}, {0, 2712, true}, {2, 2712, false}, {2, 2712, false}, {2, 2712, true}, {4, 2712, false}}},
        {"_2H3A1", {{0, 1, false}, {2, 1, false}, {5, 2712, false}, {5, 2712, true}, {6, 2712, false}}},
        {"A2_2c", {{0, 2712, false}, {0, 2712, true}, {2, 2712, false}, {2, 1, false}}},
        {"Ax", {{0, 2712, false}, {0, 2712, true}, {0, 2712, false}}},
        {"", {}},
        {"A", {}},
    };
    for (const auto& c : cases) {
        sim::SimPc pc;
        const std::uint32_t start = biosTickCount();
        playMelody(c.melody);
        EXPECT_EQ(eventsSince(pc, start), c.events) << '"' << c.melody << '"';
    }
}

TEST(MelodyTest, EveryNoteLetterSoundsItsPitch) {
    std::string scale;
    // Gives each letter one tick, so the scale is 49 pairs and 49 ticks long.
    for (const char letter : referenceLetters) scale += {letter, '1'};
    expectPlayedAsWritten([&] { playMelody(scale); }, scale, "the whole scale");
}

// Esc falls in the middle of the jingle, whose 24 ticks would take about 1.3 seconds.
TEST(MelodyTest, EscapeStopsTheMelodyAndOtherKeysAreLost) {
    sim::SimPc pc;
    pc.typeAt(0.3, "ab");
    pc.typeAt(0.6, "\x1b");
    // Due only after the stop, so with the clock standing near 0.6 seconds it is not yet among the
    // waiting keys counted at the end.
    pc.typeAt(0.7, "z");
    const std::uint32_t start = biosTickCount();
    playStartJingle(true);
    const double stopped = pc.elapsedSeconds();
    EXPECT_NEAR(stopped, 0.6, 0.01);
    EXPECT_FALSE(pc.speakerEvents().back().on);
    // The tolerance of 10 ms is well below a tick of 55 ms, so the gate has to close when Esc
    // comes and not at the next tick change.
    EXPECT_NEAR(static_cast<double>(pc.speakerEvents().back().microseconds) / 1e6, 0.6, 0.01);
    std::size_t notesStarted = 0;
    // A note in a melody has exactly one event with the gate on, because its divisor is loaded
    // while the gate is off. Counting those events therefore counts notes.
    for (const Event& e : eventsSince(pc, start)) notesStarted += e.on ? 1 : 0;
    EXPECT_LT(notesStarted, 8u) << "the whole jingle has 8 notes";
    EXPECT_EQ(pc.keysWaiting(), 0u) << "a and b were read and lost";
}

// The melodies as written for the program, read by the reference above.
constexpr std::string_view jingle = "_1C1G1c2_2c1_1e1_1c1_1e1_1g9";
// The number in a fanfare's name is the lowest score that plays it. All the melodies here open
// with a one-tick rest, so the shortened first tick falls on silence and the first note keeps its
// full length.
constexpr std::string_view fanfare300 =
    "_1C1G1c2_2c1_1e1_1c1_1g1_1n3_1C1G1c2_2c1_1e1_1c1_1g1_1n3_1C1G1c2_2c1_1e1_1c1_1g1_1n4b1_1a4g1_1k5_1n6_2b7_3c1e2g3n9";
constexpr std::string_view fanfare280 = "_1a1_1a1_1a1_1a1_1g1_3n1_3a1_3g1_3a1_3a1_1a1_1a1_1a1_1a1_1a1_1g1_3n1_3a2_2g2_2a3";
constexpr std::string_view fanfare260 = "_1A3L3A3B3c3B3c3d3e6g6b6a1b1a2g3a9";
constexpr std::string_view fanfare240 = "_1e6d3e3f6A6B4c1B1c1B2A2B3c9";
constexpr std::string_view fanfare220 = "_1G6e6d6e1f1e2d2c3_3B3_4c9";
constexpr std::string_view fanfare200 = "_1u1g3s1f3a1A7s1f3r1e3l1L7g1G8r1e9";

// Guards the strings above against typing slips: a lost character turns the letters after it into
// lengths, which changes the totals. The jingle has 28 characters, so 14 pairs, and its digits add
// up to 24 ticks.
TEST(MelodyTest, TheReferenceReadsTheMelodiesAsListed) {
    const struct {
        std::string_view melody;
        std::size_t pairs;
        std::uint32_t ticks;
    } listed[] = {{jingle, 14, 24},     {fanfare300, 57, 102}, {fanfare280, 40, 60}, {fanfare260, 17, 59},
                  {fanfare240, 14, 48}, {fanfare220, 13, 47},  {fanfare200, 17, 52}};
    for (const auto& c : listed) {
        const ExpectedMelody expected = expectedMelody(c.melody);
        EXPECT_EQ(expected.durations.size(), c.pairs) << c.melody;
        EXPECT_EQ(expected.ticks, c.ticks) << c.melody;
    }
}

TEST(MelodyTest, TheJinglePlaysNoteByNote) {
    expectPlayedAsWritten([] { playStartJingle(true); }, jingle, "the jingle");
}

TEST(MelodyTest, EveryFanfarePlaysNoteByNoteForItsScores) {
    // Takes both sides of each threshold, such as 219 and 220, and the top of the 16-bit range.
    // With an empty melody the comparison demands that the speaker was not touched at all.
    const struct {
        std::int16_t score;
        std::string_view melody;  // empty: no fanfare
    } cases[] = {{-5, ""},           {199, ""},           {200, fanfare200}, {219, fanfare200}, {220, fanfare220},
                 {239, fanfare220},  {240, fanfare240},   {259, fanfare240}, {260, fanfare260}, {279, fanfare260},
                 {280, fanfare280},  {299, fanfare280},   {300, fanfare300}, {32767, fanfare300}};
    for (const auto& c : cases) {
        expectPlayedAsWritten([&] { playFanfare(true, c.score); }, c.melody, "score " + std::to_string(c.score));
    }
}

}  // namespace
}  // namespace klackk
