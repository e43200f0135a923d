// The PC speaker: tones, the melody player and the game's sound effects.
#pragma once

#include <cstdint>
#include <string_view>

namespace klackk {

void setToneDivisor(std::uint16_t divisor);
void speakerOn();
void speakerOff();

// The divisor of a note letter, 1 for the rest "_", 0 for a letter that is
// not a note.
std::uint16_t noteDivisor(char letter);

void playMelody(std::string_view melody);

void soundCountTick(bool on);
void soundGo(bool on);
void soundMiss(bool on);
void soundBonus(bool on);
void soundTimeUp(bool on);
void soundNewRecord(bool on);
void playStartJingle(bool on);
void playFanfare(bool on, std::int16_t score);

}  // namespace klackk
