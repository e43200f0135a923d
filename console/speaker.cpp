#include "console/speaker.h"

#include <array>
#include <cmath>

#include "console/keyboard_clock.h"
#include "platform/pc.h"

namespace klackk {
namespace {

constexpr std::uint8_t escapeKey = 0x1B;
constexpr std::uint16_t restDivisor = 1;
constexpr std::uint16_t lowTone = 2048;   // about 583 Hz
constexpr std::uint16_t highTone = 1024;  // about 1165 Hz

// The chromatic scale C3 to C7, one letter a semitone; "_" is the rest.
constexpr std::string_view noteLetters = "NOPQRSTUVWXYCIDJEFKGLAMBcidjefkglambnopqrstuvwxyz";

// Divisors of the PIT's clock for equal temperament with A4 = 440 Hz,
// A4 being the 22nd letter. In double, every divisor rounds as in any wider
// type (none lies within a hundredth of a half), and the page's wasm carries
// no software arithmetic for a wider one.
const std::array<std::uint16_t, noteLetters.size()>& noteTable() {
    static const auto table = [] {
        std::array<std::uint16_t, noteLetters.size()> divisors{};
        for (std::size_t k = 0; k < divisors.size(); ++k) {
            const double hz = 440.0 * std::pow(2.0, (static_cast<double>(k) - 21.0) / 12.0);
            divisors[k] = static_cast<std::uint16_t>(std::lround(static_cast<double>(pitHz) / hz));
        }
        return divisors;
    }();
    return table;
}

// One tone for a number of ticks, keys left waiting.
void soundTone(std::uint16_t divisor, std::uint16_t ticks) {
    setToneDivisor(divisor);
    speakerOn();
    delayTicks(ticks);
    speakerOff();
}

int durationTicks(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

}  // namespace

void setToneDivisor(std::uint16_t divisor) {
    // Channel 2, low byte then high byte, square wave; on the PC this runs
    // with interrupts masked, and nothing here can interrupt it.
    portOut(pitControlPort, 0xB6);
    portOut(pitChannel2Port, static_cast<std::uint8_t>(divisor & 0xFF));
    portOut(pitChannel2Port, static_cast<std::uint8_t>(divisor >> 8));
}

void speakerOn() { portOut(systemControlPort, static_cast<std::uint8_t>(portIn(systemControlPort) | 0x03)); }

void speakerOff() { portOut(systemControlPort, static_cast<std::uint8_t>(portIn(systemControlPort) & 0xFC)); }

std::uint16_t noteDivisor(char letter) {
    if (letter == '_') return restDivisor;
    const std::size_t k = noteLetters.find(letter);
    return k == std::string_view::npos ? 0 : noteTable()[k];
}

// Note lengths are counted in tick changes end to end from one mark armed for
// the whole melody, so the melody keeps its tempo. Every key typed meanwhile
// is read and lost; Escape cuts the melody short.
void playMelody(std::string_view melody) {
    const KeysAwaited awaited(KeyWait::escape);
    startTickMark();
    const std::size_t pairs = melody.size() / 2;
    std::uint16_t divisor = restDivisor;  // a first letter that is no note rests
    for (std::size_t i = 0; i < pairs; ++i) {
        if (const std::uint16_t note = noteDivisor(melody[2 * i])) divisor = note;
        const int duration = durationTicks(melody[2 * i + 1]);
        setToneDivisor(divisor);
        if (divisor > restDivisor) speakerOn();
        int count = 0;
        do {
            if (ticksElapsed(1)) ++count;
            if (pollKey() == escapeKey) {
                speakerOff();
                return;
            }
        } while (count < duration);
        speakerOff();
    }
}

void soundCountTick(bool on) {
    if (on) soundTone(lowTone, 2);
}

void soundGo(bool on) {
    if (on) soundTone(highTone, 8);
}

void soundMiss(bool on) {
    if (on) soundTone(highTone, 2);
}

void soundBonus(bool on) {
    if (!on) return;
    setToneDivisor(lowTone);
    speakerOn();
    delayTicks(2);
    setToneDivisor(highTone);
    delayTicks(1);
    speakerOff();
}

// The two tones alternate without a gap.
void soundTimeUp(bool on) {
    if (!on) return;
    for (int pass = 0; pass < 4; ++pass) {
        setToneDivisor(highTone);
        speakerOn();
        delayTicks(1);
        setToneDivisor(lowTone);
        delayTicks(1);
    }
    speakerOff();
}

void soundNewRecord(bool on) {
    if (!on) return;
    for (int pass = 0; pass < 4; ++pass) {
        setToneDivisor(highTone);
        speakerOn();
        delayTicks(1);
        setToneDivisor(lowTone);
        delayTicks(1);
        setToneDivisor(highTone);
        delayTicks(1);
        speakerOff();
        delayTicks(2);
    }
    speakerOff();
}

void playStartJingle(bool on) {
    if (on) playMelody("_1C1G1c2_2c1_1e1_1c1_1e1_1g9");
}

void playFanfare(bool on, std::int16_t score) {
    if (!on) return;
    if (score >= 300) {
        playMelody("_1C1G1c2_2c1_1e1_1c1_1g1_1n3_1C1G1c2_2c1_1e1_1c1_1g1_1n3_1C1G1c2_2c1_1e1_1c1_1g1_1n4b1_1a4g1_1k5_1n6_2b7_3c1e2g3n9");
    } else if (score >= 280) {
        playMelody("_1a1_1a1_1a1_1a1_1g1_3n1_3a1_3g1_3a1_3a1_1a1_1a1_1a1_1a1_1a1_1g1_3n1_3a2_2g2_2a3");
    } else if (score >= 260) {
        playMelody("_1A3L3A3B3c3B3c3d3e6g6b6a1b1a2g3a9");
    } else if (score >= 240) {
        playMelody("_1e6d3e3f6A6B4c1B1c1B2A2B3c9");
    } else if (score >= 220) {
        playMelody("_1G6e6d6e1f1e2d2c3_3B3_4c9");
    } else if (score >= 200) {
        playMelody("_1u1g3s1f3a1A7s1f3r1e3l1L7g1G8r1e9");
    }
}

}  // namespace klackk
