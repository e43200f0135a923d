// A scripted player that types by plan, one key in the middle of a timer
// tick, and the test's own readings of the timer and of the block digits.
#pragma once

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "tests/support/game_runner.h"

namespace klackk::testing {

// The BIOS timer: 1193182 / 65536 ticks a second, counted from midnight.
inline constexpr double secondsPerTimerTick = 65536.0 / 1193182.0;

inline std::int64_t timerTicksAt(std::int64_t microsecondsOfDay) {
    return microsecondsOfDay * 1193182 / (65536LL * 1'000'000);
}

// Microseconds of the day at a moment of the simulation.
inline std::int64_t microsecondsOfDayAt(const sim::SimPc& pc, double elapsedSeconds) {
    return pc.microsecondsOfDay() + static_cast<std::int64_t>((elapsedSeconds - pc.elapsedSeconds()) * 1e6 + 0.5);
}

// A number as printf writes it: the test's reference for the lap times.
inline std::string fixed(double value, int width, int decimals) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%*.*f", width, decimals, value);
    return text.data();
}

// The block digits, five rows of three cells, each row one of four patterns.
inline int blockDigitAt(const Snapshot& shot, int col, int row) {
    constexpr const char* full = "###";
    constexpr const char* sides = "# #";
    constexpr const char* right = "  #";
    constexpr const char* left = "#  ";
    static const std::array<std::array<const char*, 5>, 10> digits = {{
        {full, sides, sides, sides, full},  {right, right, right, right, right}, {full, right, full, left, full},
        {full, right, full, right, full},   {sides, sides, full, right, right},  {full, left, full, right, full},
        {full, left, full, sides, full},    {full, right, right, right, right},  {full, sides, full, sides, full},
        {full, sides, full, right, right},
    }};
    for (int digit = 0; digit < 10; ++digit) {
        bool same = true;
        for (int r = 0; r < 5; ++r) same = same && shot.text(row + r, col, col + 2) == digits[static_cast<std::size_t>(digit)][static_cast<std::size_t>(r)];
        if (same) return digit;
    }
    return -1;
}

// The three block digits whose hundreds place begins at `col` (7 for the
// time, 26 for the score) on rows 3 to 7; -1 when one is no digit.
inline int blockNumberAt(const Snapshot& shot, int col) {
    int value = 0;
    for (int place = 0; place < 3; ++place) {
        const int digit = blockDigitAt(shot, col + 4 * place, 3);
        if (digit < 0) return -1;
        value = value * 10 + digit;
    }
    return value;
}

// One key of the plan as it was typed.
struct PlayedKey {
    char step;              // the plan's letter
    char key;               // the code typed
    char expected;          // the target line's character at the position
    double at;              // elapsed seconds of its arrival, in the middle of a tick
    std::int64_t tick;      // the timer tick it arrived in
};

// The plan, one letter a key: 'c' the expected character, 'l' the expected
// character in small letters, 'w' a wrong key ('#', which matches nothing in
// a target line), 'e' Escape. Keys come `ticksApart` timer ticks apart, each
// in the middle of its tick, and follow the target lines as they appear.
struct ScriptedPlayer {
    std::string plan;
    int ticksApart = 1;
    std::size_t next = 0;
    int linesSeen = 0;
    std::int64_t lastTick = -1;
    std::vector<PlayedKey> keys;
    std::map<std::size_t, Snapshot*> snapshotsAfter;  // plan index -> screen 10 ms after that key
    std::map<std::size_t, std::function<void(sim::SimPc&)>> actionsAfter;  // plan index -> run 10 ms after that key
};

inline void followLines(sim::SimPc& pc, std::shared_ptr<ScriptedPlayer> player);

inline void typeOnLine(sim::SimPc& pc, const std::shared_ptr<ScriptedPlayer>& player) {
    const std::string line = trimmed(pc.rowText(9, 1, 40));
    std::size_t pos = 0;
    const std::int64_t offsetUs = pc.microsecondsOfDay() - static_cast<std::int64_t>(pc.elapsedSeconds() * 1e6);
    std::int64_t tick = std::max(timerTicksAt(pc.microsecondsOfDay()) + 1, player->lastTick + player->ticksApart);
    while (player->next < player->plan.size() && pos < line.size()) {
        const char step = player->plan[player->next];
        const char expected = line[pos];
        char key = expected;
        if (step == 'l') key = static_cast<char>(std::tolower(static_cast<unsigned char>(expected)));
        if (step == 'w') key = '#';
        if (step == 'e') key = '\x1b';
        if (step == 'c' || step == 'l') ++pos;
        const double at = ((static_cast<double>(tick) + 0.5) * secondsPerTimerTick * 1e6 - static_cast<double>(offsetUs)) / 1e6;
        pc.typeAt(at, std::string(1, key));
        player->keys.push_back(PlayedKey{step, key, expected, at, tick});
        if (const auto shot = player->snapshotsAfter.find(player->next); shot != player->snapshotsAfter.end()) {
            Snapshot* into = shot->second;
            pc.when([at](const sim::SimPc& p) { return p.elapsedSeconds() >= at + 0.01; },
                    [into](sim::SimPc& p) { *into = snapshot(p); });
        }
        if (const auto action = player->actionsAfter.find(player->next); action != player->actionsAfter.end()) {
            pc.when([at](const sim::SimPc& p) { return p.elapsedSeconds() >= at + 0.01; }, action->second);
        }
        player->lastTick = tick;
        tick += player->ticksApart;
        ++player->next;
        if (step == 'e') return;
    }
    if (player->next < player->plan.size()) followLines(pc, player);
}

// Plays the plan from the next target line shown (or the one just shown).
inline void followLines(sim::SimPc& pc, std::shared_ptr<ScriptedPlayer> player) {
    pc.when([player](const sim::SimPc& p) { return freshLineShown(p) && linesShown(p) > player->linesSeen; },
            [player](sim::SimPc& p) {
                player->linesSeen = linesShown(p);
                typeOnLine(p, player);
            });
}

inline std::shared_ptr<ScriptedPlayer> playPlan(sim::SimPc& pc, std::string plan, int ticksApart = 1) {
    auto player = std::make_shared<ScriptedPlayer>();
    player->plan = std::move(plan);
    player->ticksApart = ticksApart;
    followLines(pc, player);
    return player;
}

// A plan of `hits` correct keys and `misses` wrong ones, the misses first.
inline std::string planOf(int hits, int misses = 0) { return std::string(static_cast<std::size_t>(misses), 'w') + std::string(static_cast<std::size_t>(hits), 'c'); }

}  // namespace klackk::testing
