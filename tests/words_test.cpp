/*
 * Checks the word data and the two steps that turn it into target lines: the table is compared
 * with its source list and its own rules, then come the seeded generator that picks indices and
 * the builder that joins the picked words. pickWord and buildTargetLine both advance the shared
 * randomSeed, so a test that expects particular draws stores a seed first, and one draw more or
 * less shifts what is drawn after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim/sim_pc.h"
#include "words/target_line.h"
#include "words/word_table.h"

namespace klackk {
namespace {

// ---- the table ------------------------------------------------------------------

TEST(WordTable, EveryEntryHoldsAWordAndTheLengthsAddUp) {
    // An entry missing from the generated source would be left empty.
    std::array<int, 16> entriesByLength{};
    for (const auto& word : wordTable) {
        ASSERT_GE(word.length(), 1u);
        ASSERT_LE(word.length(), 15u);
        ++entriesByLength[word.length()];
    }
    // The position in this list is the word length; the counts add up to 2879, and slot 0 must
    // stay empty.
    const std::array<int, 16> expected{0, 1, 26, 54, 191, 347, 618, 663, 516, 197, 119, 86, 35, 17, 8, 1};
    EXPECT_EQ(entriesByLength, expected);
}

// The list the table is generated from, as it stands in the source tree.
std::string wordListText() {
    // Binary mode keeps the line endings as stored, which the hash depends on. A file that cannot
    // be opened gives an empty text, which the line count in the test then rejects.
    std::ifstream in(KLACKK_WORD_LIST, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        // The cast keeps bytes from 80h up from being sign-extended into the upper bits where char
        // is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

TEST(WordTable, TheListIsTheOneOfTheGameAndTheTableHoldsItEntryForEntry) {
    const std::string list = wordListText();
    // The 2879 words one a line, each line ended by a line feed.
    EXPECT_EQ(fnv1a64(list), 0x147b7eeca89277cdu) << "words/word_list.txt has changed";
    std::vector<std::string_view> lines;
    // Stepping past each line feed ends the loop right after the last one, so no empty line is
    // added. The views point into list, which must therefore outlive them.
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "the last line ends with a line feed";
        lines.push_back(std::string_view(list).substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), wordCount);
    for (std::size_t i = 0; i < wordCount; ++i) EXPECT_EQ(wordTable[i].view(), lines[i]) << "index " << i;
}

TEST(WordTable, EntriesStandAtTheirIndices) {
    const struct {
        std::size_t index;
        std::string_view word;
    } cases[] = {
        {0, "AKKE"}, {1, "ATTI"}, {2, "AA"}, {179, "E"}, {1281, "SHINNTINNTAISYA"}, {2878, "WANNKYOKU"},
    };
    for (const auto& c : cases) EXPECT_EQ(wordTable[c.index].view(), c.word) << "index " << c.index;
}

TEST(WordTable, OnlyTheAllowedLettersAndZeroBytesBehind) {
    const std::string_view allowed = "ABCDEFGHIJKMNOPRSTUWYZ-";
    int withHyphen = 0;
    std::vector<std::string_view> withTwoHyphens;
    for (const auto& word : wordTable) {
        for (char c : word.view()) ASSERT_NE(allowed.find(c), std::string_view::npos) << word.view();
        for (std::size_t i = word.length(); i < word.chars.size(); ++i) ASSERT_EQ(word.chars[i], '\0') << word.view();
        const auto hyphens = std::count(word.view().begin(), word.view().end(), '-');
        if (hyphens > 0) ++withHyphen;
        if (hyphens == 2) withTwoHyphens.push_back(word.view());
    }
    EXPECT_EQ(withHyphen, 49);
    EXPECT_EQ(withTwoHyphens, (std::vector<std::string_view>{"KI-BO-DO", "ME-KA-"}));
}

TEST(WordTable, DuplicatesAreKeptAsEntriesOfTheirOwn) {
    std::map<std::string_view, std::vector<std::size_t>> indicesByWord;
    // Indices are added in rising order, so the lists compare directly. Merging equal words would
    // shift every later index and change which word a given draw selects.
    for (std::size_t i = 0; i < wordTable.size(); ++i) indicesByWord[wordTable[i].view()].push_back(i);
    std::map<std::string_view, std::vector<std::size_t>> duplicates;
    for (const auto& [word, indices] : indicesByWord) {
        if (indices.size() > 1) duplicates[word] = indices;
    }
    const std::map<std::string_view, std::vector<std::size_t>> expected{
        {"KANN", {399, 400}},   {"KI", {471, 472}},     {"KISEI", {562, 563}},
        {"KOUKI", {787, 788}},  {"SHI", {1031, 1032, 1033, 1034}},
        {"SEI", {1470, 1471}},  {"SEIKA", {1475, 1476}}, {"HU", {2301, 2302}},
        {"WA", {2861, 2862}},
    };
    EXPECT_EQ(duplicates, expected);
}

// ---- the generator ----------------------------------------------------------------

TEST(PickWord, FromSeedZeroTheFirstDrawsAreKnown) {
    randomSeed = 0;
    // Each draw starts from the seed the last one left, so the order matters; the same six draws
    // go into the first line of the seed-zero target line test.
    for (std::uint16_t expected : {0, 90, 2478, 583, 785, 1933}) EXPECT_EQ(pickWord(wordCount), expected);
}

TEST(PickWord, RangesZeroAndOneGiveIndexZeroAndTheSeedStillMoves) {
    for (std::uint16_t range : {0, 1}) {
        randomSeed = 0x12345678;
        for (int draw = 0; draw < 1000; ++draw) {
            const std::uint32_t before = randomSeed;
            ASSERT_EQ(pickWord(range), 0) << "range " << range;
            ASSERT_NE(randomSeed, before);
        }
    }
}

TEST(PickWord, TheLastIndexCanBeDrawnAndNoneBeyond) {
    randomSeed = 1;
    std::uint16_t highest = 0;
    // 100000 draws come to about 35 per index, and the fixed seed makes the result repeatable.
    for (int draw = 0; draw < 100000; ++draw) highest = std::max(highest, pickWord(wordCount));
    EXPECT_EQ(highest, wordCount - 1);
}

TEST(SeedRandom, TakesSecondsHundredthsHoursAndMinutes) {
    const struct {
        int hour, minute, second, hundredths;
    } cases[] = {{13, 45, 27, 50}, {23, 59, 59, 98}, {0, 0, 1, 5}};
    for (const auto& c : cases) {
        sim::SimPc pc;
        pc.setClock({2000, 1, 1}, c.hour, c.minute, c.second, c.hundredths);
        seedRandom();
        // 13:45:27.50 gives 1Bh, 32h, 0Dh and 2Dh from the top byte down, so the seed is
        // 1B320D2Dh.
        const std::uint32_t expected = (std::uint32_t(c.second) << 24) | (std::uint32_t(c.hundredths) << 16) |
                                       (std::uint32_t(c.hour) << 8) | std::uint32_t(c.minute);
        EXPECT_EQ(randomSeed, expected) << c.hour << ":" << c.minute << ":" << c.second << "." << c.hundredths;
    }
}

// ---- target lines -----------------------------------------------------------------

TEST(TargetLine, FromSeedZeroTheWordThatDidNotFitIsDropped) {
    randomSeed = 0;
    // Five words and four blanks fill all 39 characters, so the sixth draw, 1933, is lost and the
    // second line begins with the seventh.
    EXPECT_EQ(buildTargetLine(wordCount).view(), "AKKE IKIUTUSHI HOKUTANN KIRIBARI KOUGAI");
    EXPECT_EQ(buildTargetLine(wordCount).view(), "GOKUMONN GASYOU SYUUTOKU SHINABUSOKU");
}

TEST(TargetLine, RangeZeroGivesEightAkkeAfterNineDraws) {
    const std::uint32_t startSeed = 987654321;
    randomSeed = startSeed;
    // Eight words of four letters and seven blanks make 39; the ninth draw finds no room but still
    // moves the seed, which this loop reproduces.
    for (int draw = 0; draw < 9; ++draw) pickWord(0);
    const std::uint32_t seedAfterNineDraws = randomSeed;

    randomSeed = startSeed;
    const auto line = buildTargetLine(0);
    EXPECT_EQ(line.view(), "AKKE AKKE AKKE AKKE AKKE AKKE AKKE AKKE");
    EXPECT_EQ(line.length(), 39u);
    EXPECT_EQ(randomSeed, seedAfterNineDraws);
}

TEST(TargetLine, AlwaysWholeWordsSingleBlanksAnd24To39Characters) {
    const std::set<std::string_view> words(wordTable.begin(), wordTable.end());
    for (std::uint32_t seedNumber = 0; seedNumber < 2000; ++seedNumber) {
        // The product wraps modulo 2^32; as the factor is odd, all 2000 seeds differ.
        randomSeed = seedNumber * 2654435761u;
        for (int lineNumber = 0; lineNumber < 10; ++lineNumber) {
            const auto line = buildTargetLine(wordCount);
            const std::string_view text = line.view();
            // A line ends at the first word that does not fit. At 23 characters even a 15-letter
            // word still fits, 23 + 1 + 15 = 39, so 24 is the shortest possible.
            ASSERT_GE(text.size(), 24u) << text;
            ASSERT_LE(text.size(), 39u) << text;
            // Splitting on every blank: a blank at either end or two in a row
            // leaves an empty piece, which no entry is.
            std::size_t start = 0;
            while (true) {
                const std::size_t blank = text.find(' ', start);
                // For the last piece blank is npos, and substr cuts the huge count down to the end
                // of the text. After a trailing blank, start equals the size, which substr
                // accepts, giving an empty piece.
                const std::string_view piece = text.substr(start, blank - start);
                ASSERT_TRUE(words.contains(piece)) << "'" << piece << "' in '" << text << "'";
                if (blank == std::string_view::npos) break;
                start = blank + 1;
            }
        }
    }
}

}  // namespace
}  // namespace klackk
