// Tones, the melody player and the sound effects, step by step on the simulated PC.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/keyboard_clock.h"
#include "console/speaker.h"
#include "platform/sim/sim_pc.h"

namespace klackk {
namespace {

using sim::SpeakerEvent;

// The gate changes as (tick, divisor, on), ticks counted from the first event.
struct Gate {
    std::uint32_t tick;
    std::uint16_t divisor;
    bool on;
    friend bool operator==(const Gate&, const Gate&) = default;
};

std::vector<Gate> gateChanges(const sim::SimPc& pc, std::uint32_t fromTick) {
    std::vector<Gate> gates;
    bool on = false;
    for (const SpeakerEvent& e : pc.speakerEvents()) {
        if (e.on != on) gates.push_back(Gate{e.ticks - fromTick, e.divisor, e.on});
        on = e.on;
    }
    return gates;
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
    playFanfare(false, 300);
    EXPECT_TRUE(pc.speakerEvents().empty());
    EXPECT_EQ(pc.elapsedSeconds(), before);
    EXPECT_EQ(pc.keysWaiting(), keys);
}

TEST(SpeakerTest, EffectsSoundTheirTonesForTheirTicksAndLeaveKeysWaiting) {
    const struct {
        const char* name;
        void (*effect)(bool);
        std::vector<Gate> gates;
    } cases[] = {
        {"countTick", soundCountTick, {{0, 2048, true}, {2, 2048, false}}},
        {"go", soundGo, {{0, 1024, true}, {8, 1024, false}}},
        {"miss", soundMiss, {{0, 1024, true}, {2, 1024, false}}},
        {"bonus", soundBonus, {{0, 2048, true}, {3, 1024, false}}},
        {"timeUp", soundTimeUp, {{0, 1024, true}, {8, 2048, false}}},
        {"newRecord", soundNewRecord,
         {{0, 1024, true}, {3, 1024, false}, {5, 1024, true}, {8, 1024, false},
          {10, 1024, true}, {13, 1024, false}, {15, 1024, true}, {18, 1024, false}}},
    };
    for (const auto& c : cases) {
        sim::SimPc pc;
        pc.typeNow("x");
        const std::uint32_t start = biosTickCount();
        c.effect(true);
        EXPECT_EQ(gateChanges(pc, start), c.gates) << c.name;
        EXPECT_EQ(pc.keysWaiting(), 1u) << c.name << " reads no keys";
    }
}

TEST(SpeakerTest, TimeUpAlternatesTheTonesWithoutAGap) {
    sim::SimPc pc;
    soundTimeUp(true);
    std::vector<std::uint16_t> divisors;
    for (const SpeakerEvent& e : pc.speakerEvents()) {
        if (e.on) divisors.push_back(e.divisor);
    }
    EXPECT_EQ(divisors, (std::vector<std::uint16_t>{1024, 2048, 1024, 2048, 1024, 2048, 1024, 2048}));
}

TEST(MelodyTest, NotesEndAtTheirTickChangesCountedEndToEnd) {
    const struct {
        const char* melody;
        std::vector<Gate> gates;
    } cases[] = {
        {"A3c2", {{0, 2712, true}, {3, 2712, false}, {3, 2280, true}, {5, 2280, false}}},
        {"_5A1", {{5, 2712, true}, {6, 2712, false}}},
        {"A2H2", {{0, 2712, true}, {2, 2712, false}, {2, 2712, true}, {4, 2712, false}}},
        {"A2_2c", {{0, 2712, true}, {2, 2712, false}}},
        {"Ax", {{0, 2712, true}, {0, 2712, false}}},
        {"", {}},
        {"A", {}},
    };
    for (const auto& c : cases) {
        sim::SimPc pc;
        const std::uint32_t start = biosTickCount();
        playMelody(c.melody);
        EXPECT_EQ(gateChanges(pc, start), c.gates) << '"' << c.melody << '"';
    }
}

TEST(MelodyTest, EscapeStopsTheMelodyAndOtherKeysAreLost) {
    sim::SimPc pc;
    pc.typeAt(0.3, "ab");
    pc.typeAt(0.6, "\x1b");
    pc.typeAt(0.7, "z");
    const std::uint32_t start = biosTickCount();
    playStartJingle(true);
    const double stopped = pc.elapsedSeconds();
    EXPECT_NEAR(stopped, 0.6, 0.01);
    EXPECT_FALSE(pc.speakerEvents().back().on);
    EXPECT_NEAR(static_cast<double>(pc.speakerEvents().back().microseconds) / 1e6, 0.6, 0.01);
    EXPECT_LT(gateChanges(pc, start).size(), 16u) << "the whole jingle switches 16 times";
    EXPECT_EQ(pc.keysWaiting(), 0u) << "a and b were read and lost";
}

TEST(MelodyTest, TheJingleLastsItsTwentyFourTicks) {
    sim::SimPc pc;
    const std::uint32_t start = biosTickCount();
    playStartJingle(true);
    const std::vector<Gate> gates = gateChanges(pc, start);
    ASSERT_FALSE(gates.empty());
    EXPECT_EQ(gates.front(), (Gate{1, noteDivisor('C'), true}));
    EXPECT_EQ(gates.back(), (Gate{24, noteDivisor('g'), false}));
}

TEST(MelodyTest, TheFanfareFollowsTheScore) {
    const struct {
        std::int16_t score;
        char firstNote;  // 0: no fanfare
        std::uint32_t ticks;
    } cases[] = {{199, 0, 0},       {200, 'u', 52},   {219, 'u', 52},   {220, 'G', 47}, {240, 'e', 48},
                 {260, 'A', 59},    {280, 'a', 60},   {299, 'a', 60},   {300, 'C', 102}, {999, 'C', 102},
                 {-5, 0, 0}};
    for (const auto& c : cases) {
        sim::SimPc pc;
        const std::uint32_t start = biosTickCount();
        playFanfare(true, c.score);
        const std::vector<Gate> gates = gateChanges(pc, start);
        if (c.firstNote == 0) {
            EXPECT_TRUE(gates.empty()) << c.score;
            continue;
        }
        ASSERT_FALSE(gates.empty()) << c.score;
        EXPECT_EQ(gates.front().divisor, noteDivisor(c.firstNote)) << c.score;
        EXPECT_EQ(gates.back().tick, c.ticks) << c.score;
    }
}

}  // namespace
}  // namespace klackk
