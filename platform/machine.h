// The shared machine as its implementations see it: the keyboard buffer they
// fill and the display state they show. Not for the game's code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

namespace klackk::machine {

// A key into the BIOS keyboard buffer, which holds 15; more are dropped.
// An extended key has ascii 0 and its scan code.
void typeKey(std::uint8_t ascii, std::uint8_t scanCode);
// The keys in the BIOS buffer (not a scan code DOS holds back).
std::size_t keysWaiting();

// Whether the hardware cursor is shown (bit 5 of its start line clear).
bool cursorShown();

// The mode last set; the display is the program's while it is 7.
std::uint8_t videoMode();

// The cells of the video buffer that may have changed since the display last
// took them: for each row marked, its columns from firstColumn up to, not
// including, endColumn. Every write that changes a cell's bytes marks it; a
// write of the bytes a cell already holds marks nothing.
struct VideoChanges {
    std::uint32_t rows = 0;  // bit r: row r (from 0) is marked
    std::array<std::uint8_t, screenRows> firstColumn{};
    std::array<std::uint8_t, screenRows> endColumn{};
    bool rowMarked(int row) const { return (rows >> row & 1) != 0; }
};
// The marks so far, for the display, which shows those cells now; marking
// starts afresh.
VideoChanges takeVideoChanges();
// The same without taking them: the marks so far, which stay until the
// display that has shown those cells forgets them.
const VideoChanges& videoChanges();
void forgetVideoChanges();

// The game's files, as startPc was given them.
const GameFiles& gameFiles();

// Puts the machine back to its state at power-on (for the simulated PC),
// with nothing told its host yet.
void reset(std::uint8_t initialVideoMode);
void forgetHostStatus();

}  // namespace klackk::machine
