// Several players in the same directory at once, as on a multi-user
// machine: real processes sign in and finish games against one member file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "members/member_file.h"
#include "members/ranking.h"
#include "members/statistics.h"
#include "platform/sim/sim_pc.h"
#include "tests/support/game_runner.h"
#include "tests/support/temp_directory.h"

namespace klackk::testing {
namespace {

constexpr int players = 8;
constexpr int rounds = 25;
// Must not exceed `rounds`, since a newcomer is played in each of the first rounds, one per round.
constexpr int newcomersEach = 5;

std::string padded(std::string name) {
    // Fills up with blanks but also cuts: "OWN3" gets four blanks, while names longer than eight
    // could become equal.
    name.resize(8, ' ');
    return name;
}
std::string ownName(int player) { return padded("OWN" + std::to_string(player)); }
std::string newcomerName(int player, int round) { return padded("N" + std::to_string(player) + "_" + std::to_string(round)); }
const std::string sharedName = padded("SHARED");

// Sign-in and one whole game, as a program run does them.
void playOnce(const std::string& name, std::int16_t hits, std::int16_t misses) {
    // Cleared so that a member found in the call before is not taken for this one. After the fork
    // each process has its own copy of these globals; the member file is what they share.
    memberFound = false;
    currentMember.name = ShortString<8>(name);
    openMemberFile();
    findMember(currentMember.name);
    // Between the search and this call another process may add its own records. No two players
    // ever reserve the same name, as the shared member is in the file beforehand.
    if (!memberFound) reserveNewMember();
    beginGameRecord();
    endGameRecord(hits, misses, static_cast<std::int16_t>(hits - misses));
}

// The child's whole life: wait for the start, play, and leave without
// returning into the test framework.
[[noreturn]] void runPlayer(int player, int startSignal) {
    char go;
    // Nothing is ever written to the pipe: the read blocks until every write end is closed and
    // then returns 0. All children are thus released at the same moment, which makes their file
    // accesses overlap.
    const bool started = ::read(startSignal, &go, 1) == 0;  // the parent closes its end
    sim::SimPc pc;
    const int status = pc.run([player] {
        for (int round = 0; round < rounds; ++round) {
            playOnce(sharedName, static_cast<std::int16_t>(10 + player), 1);
            playOnce(ownName(player), static_cast<std::int16_t>(20 + player), 2);
            if (round < newcomersEach) playOnce(newcomerName(player, round), 30, 3);
        }
    });
    ::_exit(started && status == -1 ? 0 : 1);
}

TEST(MemberConcurrencyTest, PlayersSigningInAndFinishingGamesAtOnceLoseNothing) {
    TempDirectory dir;
    // Written before the first fork, so every child finds this member and none adds it.
    writeFile(memberFileName, recordBytes({memberRecord(sharedName, "1995- 3- 5", 0, 0, 0, 0, 0.0, 0, 0)}));

    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int player = 0; player < players; ++player) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(start[1]);
            // Does not return, so a child never goes on with the loop to fork children of its own.
            runPlayer(player, start[0]);
        }
        children.push_back(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children) {
        int status = 0;
        // Every child must have ended before the file is read, or games still being written would
        // be counted as lost.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const std::vector<MemberRecord> records = parseRecords(readFile(memberFileName));
    // One shared member, 8 own ones and 8 * 5 newcomers: 49 records.
    ASSERT_EQ(records.size(), std::size_t{1 + players + players * newcomersEach});
    std::map<std::string, MemberRecord> byName;
    for (const MemberRecord& record : records) {
        // `emplace` reports false if the name is already in the map, which exposes a member
        // written twice.
        EXPECT_TRUE(byName.emplace(std::string(record.name.view()), record).second) << "twice: " << record.name.view();
    }

    std::int32_t sharedHits = 0;
    // 25 * (10 + 11 + ... + 17) = 2700. One update overwritten by another process would lower this
    // sum or the count of games.
    for (int player = 0; player < players; ++player) sharedHits += rounds * (10 + player);
    const MemberRecord& shared = byName.at(sharedName);
    EXPECT_EQ(shared.games.get(), players * rounds);
    EXPECT_EQ(shared.totalHits.get(), sharedHits);
    EXPECT_EQ(shared.totalMisses.get(), players * rounds);
    // Player 7 scores highest with 17 hits less 1 miss, which is 16, whichever process finishes
    // last.
    EXPECT_EQ(shared.best.get(), 9 + (players - 1));

    for (int player = 0; player < players; ++player) {
        const MemberRecord& own = byName.at(ownName(player));
        EXPECT_EQ(own.games.get(), rounds) << ownName(player);
        EXPECT_EQ(own.totalHits.get(), rounds * (20 + player)) << ownName(player);
        EXPECT_EQ(own.totalMisses.get(), rounds * 2) << ownName(player);
        // All games of this member have the same score, 18 for player 0, so the recent value must
        // equal it exactly.
        EXPECT_EQ(toDouble(own.recent), 18.0 + player) << ownName(player);
        EXPECT_EQ(own.last.get(), 18 + player) << "no game left its 0 behind";
        for (int round = 0; round < newcomersEach; ++round) {
            const MemberRecord& newcomer = byName.at(newcomerName(player, round));
            EXPECT_EQ(newcomer.games.get(), 1) << newcomerName(player, round);
            EXPECT_EQ(newcomer.totalHits.get(), 30) << newcomerName(player, round);
        }
    }

    // The ranking counts what the file holds, not what this run saw at sign-in.
    sim::SimPc pc;
    currentMember.name = ShortString<8>(sharedName);
    // Deliberately out of date: the report must list all 49 records although this process believes
    // there is one.
    memberCount = 1;
    // Typed ahead for the ranking screen, since `run` does not return until it has been left.
    pc.typeAt(1.0, "x");
    ASSERT_EQ(pc.run([] { showRanking(3); }), 0);
    const std::string report = readFile(rankingFileName);
    std::size_t lines = 0;
    for (std::size_t at = report.find("\r\n"); at != std::string::npos; at = report.find("\r\n", at + 2)) ++lines;
    // Four lines besides the one for each member, 53 in all.
    EXPECT_EQ(lines, 4 + records.size());
}

}  // namespace
}  // namespace klackk::testing
