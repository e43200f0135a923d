// The word generator and the building of target lines.
#include "words/target_line.h"

#include <cstdint>

#include "platform/pc.h"
#include "words/word_table.h"

namespace klackk {

std::uint32_t randomSeed = 0;

namespace {

std::uint32_t ownSeed = 0;
bool inRace = false;

// Room for the first word and the blanks around it; a line is closed as
// soon as the next word would pass this.
constexpr std::size_t lineLimit = 40;

}  // namespace

void seedRandom() {
    const DosTime now = dosGetTime();
    inRace = false;
    randomSeed = (std::uint32_t{now.second} << 24) + (std::uint32_t{now.hundredths} << 16) +
                 (std::uint32_t{now.hour} << 8) + std::uint32_t{now.minute};
}

void startRaceLines(std::uint32_t seed) {
    if (!inRace) ownSeed = randomSeed;
    inRace = true;
    randomSeed = seed;
}

void endRaceLines() {
    if (inRace) randomSeed = ownSeed;
    inRace = false;
}

std::uint16_t pickWord(std::uint16_t range) {
    randomSeed = randomSeed * 134775813u + 1u;
    // The high half of the 48-bit product: always below range, and 0 for range 0.
    return static_cast<std::uint16_t>((std::uint64_t{randomSeed} * range) >> 32);
}

ShortString<160> buildTargetLine(std::uint16_t range) {
    // Every word sits between two blanks while the line grows; the outer two
    // are cut off at the end. The word that did not fit is dropped, not
    // carried over, so a given seed always yields the same lines.
    ShortString<160> line;
    ShortString<16> word;
    do {
        line.append(word.view());
        line.append(' ');
        word = wordTable[pickWord(range)];
    } while (line.length() + word.length() <= lineLimit);
    return ShortString<160>(line.view().substr(1, line.length() - 2));
}

}  // namespace klackk
