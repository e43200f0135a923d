// klackk.mem under strain: a full disk, players signing in under one new
// name at once, an import during a game, and more records than a record
// number reaches. Nothing written may be lost or land on another member.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "members/export_import.h"
#include "members/member_file.h"
#include "members/statistics.h"
#include "platform/sim/sim_pc.h"
#include "tests/support/file_faults.h"
#include "tests/support/game_runner.h"
#include "tests/support/member_fixtures.h"
#include "tests/support/temp_directory.h"

namespace klackk::testing {
namespace {

const MemberRecord jiro = memberRecord("JIRO    ", "1997- 1- 2", 5, 900, 30, 200, 170.0, 160, 150);
// TARO while a game runs (the last score held back) and after a game of
// 100 hits and 10 misses: recent (90 + 250 + 240) / 3, worked out by hand.
MemberRecord taroPlaying() {
    MemberRecord r = taro;
    r.last.set(0);
    return r;
}
// The score is 100 - 10 = 90. Hits go from 3000 to 3100 and misses from 150 to 160, the best stays
// 260, the former last score 250 moves to previous, and the recent mean is 580 / 3, about 193.3.
const MemberRecord taroAfterGame = memberRecord("TARO    ", "1995- 3- 5", 13, 3100, 160, 260, 580.0 / 3.0, 90, 250);

std::string numberedName(int n) {
    char name[16];
    // One letter, five digits and two blanks make the eight characters of a name. Five digits are
    // enough for the 70,000 members of the largest file here.
    std::snprintf(name, sizeof name, "M%05d  ", n);
    return name;
}

// Real records, each its own name, written in one go.
std::string numberedMembers(int count) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(count) * memberRecordBytes);
    MemberRecord record = memberRecord("", "2000- 1- 1", 1, 100, 10, 90, 90.0, 90, 0);
    for (int i = 0; i < count; ++i) {
        record.name = ShortString<8>(numberedName(i));
        // The record is copied as it lies in memory, which matches the file because the type has
        // no padding.
        bytes.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    return bytes;
}

// ---- a failed write leaves whole records

// 97 records end 22 bytes short of 4096: the newcomer's record fits only in part.
constexpr int recordsBelowABlock = 97;
// 97 * 42 = 4074 bytes are in the file, so a new record finds room for 22 of its 42 bytes.
constexpr std::size_t block = 4096;

TEST(MemberFileFullTest, AWriteCutOffByAFileSizeLimitLeavesTheFileAsItWas) {
    TempDirectory dir;
    const std::string before = numberedMembers(recordsBelowABlock);
    writeFile(memberFileName, before);
    sim::SimPc pc;
    int status = 0;
    {
        // The limit ends with these braces, before the checks and the test framework write
        // anything themselves.
        const FileSizeLimit limit(block);
        status = runKlackk(pc, "-s NEWBIE");
    }
    EXPECT_EQ(status, 101);
    EXPECT_NE(pc.transcript().find("Runtime error 101 at "), std::string::npos) << pc.transcript();
    // The 22 bytes that did fit must have been taken off again; left in place they would make the
    // next sign-in fail with a short read.
    EXPECT_EQ(std::filesystem::file_size(memberFileName), before.size());
    EXPECT_TRUE(readFile(memberFileName) == before) << "the file as it was";
}

// A small disk of its own, filled up: only where a mount namespace can be made.
TEST(MemberFileFullTest, AFullDiskLeavesTheFileAsItWas) {
    TempDirectory dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child gets mounts of its own and marks them private from the root down, so that the
        // small disk does not appear in the parent's view. Status 77 says that this is not
        // permitted here, and the parent then skips the test.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        // The working directory still refers to the directory underneath the new mount. Only
        // entering it again by its path leads onto the small disk.
        if (::chdir(dir.path().c_str()) != 0) ::_exit(2);
        const std::string before = numberedMembers(recordsBelowABlock);
        // Written before the filler, so the file already owns its last page. With pages of 4096
        // bytes, 22 more bytes fit there and the rest of the record needs a page that the full
        // disk cannot give.
        writeFile(memberFileName, before);
        if (FILE* filler = std::fopen("filler", "wb")) {
            const std::string chunk(1024, 'f');
            // Each chunk is flushed at once so that the full disk shows inside the loop; otherwise
            // the data could sit in the buffer until fclose.
            while (std::fwrite(chunk.data(), 1, chunk.size(), filler) == chunk.size() && std::fflush(filler) == 0) {
            }
            std::fclose(filler);
        }
        sim::SimPc pc;
        const int status = runKlackk(pc, "-s NEWBIE");
        // Compared here, since the small disk is visible only to this process; the parent learns
        // the result from the exit status.
        const bool whole = readFile(memberFileName) == before;
        ::_exit(status == 101 && whole ? 0 : status == 101 ? 3 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the file changed; 4: another status than 101";
}

// ---- one new name signed in by several players at once

TEST(MemberSameNewcomerTest, PlayersSigningInUnderOneNewNameAtOnceShareOneRecord) {
    TempDirectory dir;
    writeFile(memberFileName, recordBytes({taro}));
    constexpr int players = 6;
    // The first pipe tells the parent that a player has signed in; closing the second lets all of
    // them play. Together they force every lookup to come before the first write.
    int signedIn[2];
    int go[2];
    ASSERT_EQ(::pipe(signedIn), 0);
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int player = 0; player < players; ++player) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(signedIn[0]);
            ::close(go[1]);
            sim::SimPc pc;
            const int status = pc.run([&] {
                // The child inherits the parent's global sign-in state through fork and starts
                // from a clean one.
                resetMemberRecords();
                currentMember.name = ShortString<8>("CAROL   ");
                openMemberFile();
                findMember(currentMember.name);
                // CAROL is not in the file for any of the six, so each reserves record number 1
                // for itself.
                if (!memberFound) reserveNewMember();
                // Every player has looked the name up before anyone plays.
                char byte = 'x';
                // The go is the pipe closing: the read gives 0 then.
                if (::write(signedIn[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) < 0) ::_exit(2);
                // The first player to get here appends CAROL. The others still hold her as a
                // newcomer and must find the record that has appeared meanwhile, not append a
                // second one.
                beginGameRecord();
                endGameRecord(20, 2, 18);
            });
            ::_exit(status == -1 ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(signedIn[1]);
    ::close(go[0]);
    // One byte comes from each player, so after six of them nobody is still looking the name up
    // and the go can be given.
    for (int player = 0; player < players; ++player) {
        char byte;
        ASSERT_EQ(::read(signedIn[0], &byte, 1), 1);
    }
    ::close(go[1]);
    ::close(signedIn[0]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<MemberRecord> records = parseRecords(readFile(memberFileName));
    ASSERT_EQ(records.size(), 2u) << "one record for CAROL";
    // The record in front of CAROL's must come through the six writers byte for byte.
    EXPECT_EQ(recordBytes({records[0]}), recordBytes({taro}));
    EXPECT_EQ(records[1].name.view(), "CAROL   ");
    // Six games of 20 hits each, 120 in total; a lost update would lower both figures.
    EXPECT_EQ(records[1].games.get(), players);
    EXPECT_EQ(records[1].totalHits.get(), 20 * players);
}

// ---- an import between the start and the end of a game

class ImportDuringAGameTest : public ::testing::Test {
protected:
    void SetUp() override { resetMemberRecords(); }
    // TARO signs in as record 2 and starts a game; the import renames its
    // file over the member file; then the game ends (or is abandoned).
    int playAcrossAnImport(const std::vector<MemberRecord>& imported, bool abandon) {
        // Written afresh on each call, because the call before left the imported file under this
        // name.
        writeFile(memberFileName, recordBytes({hanako, jiro, taro}));
        return pc.run([&] {
            currentMember.name = ShortString<8>("TARO    ");
            openMemberFile();
            findMember(currentMember.name);
            // The game starts on record 2 of the old file and sets its last score to 0. The number
            // 2 is what the program still remembers after the import.
            beginGameRecord();
            // Completed under another name first, so the rename swaps whole files and the program
            // cannot meet a half-written one.
            writeFile("imported", recordBytes(imported));
            std::filesystem::rename("imported", memberFileName);
            if (abandon) {
                abandonGameRecord();
            } else {
                endGameRecord(100, 10, 90);
            }
        });
    }
    TempDirectory dir;
    sim::SimPc pc;
};

TEST_F(ImportDuringAGameTest, TheGameLandsOnTheMemberWhoPlayedIt) {
    // In the first case TARO is now number 0. In the second JIRO stands at number 2 and must stay
    // untouched, so TARO is appended as number 3. In the last case TARO stands at 0 and 1, and the
    // game goes to 1.
    const struct {
        const char* what;
        std::vector<MemberRecord> imported;
        std::vector<MemberRecord> after;
    } cases[] = {
        {"moved to the front", {taroPlaying(), hanako, jiro}, {taroAfterGame, hanako, jiro}},
        {"gone, another member at its number", {hanako, jiro, jiro}, {hanako, jiro, jiro, taroAfterGame}},
        {"gone, the file shorter", {hanako}, {hanako, taroAfterGame}},
        {"in its place still", {hanako, jiro, taroPlaying()}, {hanako, jiro, taroAfterGame}},
        {"twice elsewhere: the later one, as at sign-in", {taro, taroPlaying(), hanako}, {taro, taroAfterGame, hanako}},
    };
    for (const auto& c : cases) {
        // -1 means that the game ended without a runtime error, even where TARO had vanished from
        // the file.
        ASSERT_EQ(playAcrossAnImport(c.imported, false), -1) << c.what << ": " << pc.transcript();
        EXPECT_EQ(readFile(memberFileName), recordBytes(c.after)) << c.what;
    }
}

// An import between two games left TARO out: the next game starts from the
// record the program holds, appended.
TEST_F(ImportDuringAGameTest, AMemberLeftOutBetweenGamesIsStoredAgainWhenTheNextBegins) {
    writeFile(memberFileName, recordBytes({hanako, jiro, taro}));
    ASSERT_EQ(pc.run([] {
        currentMember.name = ShortString<8>("TARO    ");
        openMemberFile();
        findMember(currentMember.name);
        beginGameRecord();
        endGameRecord(100, 10, 90);
        writeFile("imported", recordBytes({hanako, jiro}));
        // The program still holds TARO with the first game counted, while the file now has only
        // two records.
        std::filesystem::rename("imported", memberFileName);
        // Appends TARO with the last score held back at 0; abandoning the game then puts the 90
        // back, which is why the stored record equals taroAfterGame exactly.
        beginGameRecord();
        abandonGameRecord();
    }), -1) << pc.transcript();
    EXPECT_EQ(readFile(memberFileName), recordBytes({hanako, jiro, taroAfterGame}));
}

TEST_F(ImportDuringAGameTest, AnAbandonedGameGivesTheLastScoreBackWhereTheMemberIsNow) {
    // The imported TARO has last score 0, as during a game. Putting back the 250 at his new number
    // 1 makes him equal to taro again.
    ASSERT_EQ(playAcrossAnImport({jiro, taroPlaying(), hanako}, true), -1) << pc.transcript();
    EXPECT_EQ(readFile(memberFileName), recordBytes({jiro, taro, hanako}));
    // Unlike a finished game, an abandoned one has no result to save, so a member missing from the
    // file is not appended.
    ASSERT_EQ(playAcrossAnImport({jiro, hanako}, true), -1) << pc.transcript();
    EXPECT_EQ(readFile(memberFileName), recordBytes({jiro, hanako})) << "a member gone has nothing to put back";
}

// ---- a signal while another player holds the lock

TEST(LockWaitTest, ASignalEndsTheWaitForALockThatAnotherPlayerHolds) {
    TempDirectory dir;
    writeFile(memberFileName, recordBytes({taro}));
    constexpr int holdSeconds = 8;
    int held[2];
    ASSERT_EQ(::pipe(held), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    // The lock needs a process of its own, because fcntl locks do not conflict within one process.
    if (holder == 0) {
        const int fd = ::open(memberFileName, O_RDWR);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        const bool locked = fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0;
        // Sent only after the attempt to lock, so once the parent has read a 'y' the program is
        // sure to find the file locked.
        if (::write(held[1], locked ? "y" : "n", 1) != 1) ::_exit(2);
        ::sleep(holdSeconds);
        ::_exit(0);
    }
    ::close(held[1]);
    char answer = 0;
    ASSERT_EQ(::read(held[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    sim::SimPc pc;
    // Half a second on the simulated clock, when the sign-in is already waiting for the lock.
    pc.signalAt(0.5, SIGTERM);
    const auto started = std::chrono::steady_clock::now();
    // The usual status for an end by a signal: 128 + 15 = 143.
    EXPECT_EQ(runKlackk(pc, "-s taro"), 128 + SIGTERM);
    // Measured on the real clock, since the holder sleeps in real time. Less than 4 of its 8
    // seconds means that the wait was broken off and did not simply outlast the lock.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(holdSeconds / 2)) << "ended while the lock was held";
    // The lock is advisory, so this plain read works although the holder still has it.
    EXPECT_EQ(readFile(memberFileName), recordBytes({taro}));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

// ---- a symbolic link under the member file's name

// Root gives the link or its target to another user; the player is root.
constexpr uid_t anotherUser = 4242;

TEST(MemberFileLinkTest, IsFollowedWhenThePlayersOwnOrWhenItHasItsTargetsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a link or a file to another user";
    const struct {
        const char* what;
        bool targetExists;
        uid_t linkOwner;
        uid_t targetOwner;
        bool plays;
    } cases[] = {
        {"another's link to the player's file", true, anotherUser, 0, false},
        {"another's link to a file not made yet", false, anotherUser, 0, false},
        {"another's link to a member file of theirs", true, anotherUser, anotherUser, true},
        {"the player's link to a member file shared elsewhere", true, 0, anotherUser, true},
        {"the player's link to a member file not made yet", false, 0, 0, true},
    };
    for (const auto& c : cases) {
        TempDirectory dir;
        const std::string target = "elsewhere/klackk.mem";
        std::filesystem::create_directory("elsewhere");
        if (c.targetExists) {
            writeFile(target, recordBytes({taro}));
            ASSERT_EQ(::chown(target.c_str(), c.targetOwner, 0), 0);
        }
        std::filesystem::create_symlink(target, memberFileName);
        ASSERT_EQ(::lchown(memberFileName, c.linkOwner, 0), 0);
        sim::SimPc pc;
        pc.whenScreenShows("GO !!!!", "\x1b", 1.5);
        declineAndLeave(pc);
        const int status = runKlackk(pc, "-s taro");
        EXPECT_TRUE(std::filesystem::is_symlink(memberFileName)) << c.what;
        if (c.plays) {
            EXPECT_EQ(status, 0) << c.what << ": " << pc.transcript();
            const std::vector<MemberRecord> records = parseRecords(readFile(target));
            ASSERT_EQ(records.size(), 1u) << c.what;
            EXPECT_EQ(records[0].games.get(), c.targetExists ? 13 : 1) << c.what;
        } else {
            EXPECT_EQ(status, 5) << c.what << ": " << pc.transcript();
            EXPECT_EQ(std::filesystem::exists(target), c.targetExists) << c.what << ": nothing made";
            if (c.targetExists) {
                EXPECT_EQ(readFile(target), recordBytes({taro})) << c.what << ": nothing written";
            }
        }
    }
}

// LOADTXT through the player's own link to a member file shared elsewhere
// rebuilds that file, in its directory, and the link leads to it still;
// nothing is left beside either.
TEST(MemberFileLinkTest, AnImportThroughThePlayersOwnLinkReplacesTheFileItLeadsTo) {
    const char* const linkTexts[] = {"elsewhere/shared.mem", "absolute", "chain"};
    for (const std::string how : linkTexts) {
        TempDirectory dir;
        std::filesystem::create_directory("elsewhere");
        const std::filesystem::path shared = std::filesystem::absolute("elsewhere/shared.mem");
        writeFile(shared, recordBytes({taro}));
        std::filesystem::permissions(shared, std::filesystem::perms(0640));
        writeFile(exportFileName, "HANAKO  1996-11-30 3 600 20 210  1.9000000000E+02 200 180\r\n");
        const std::filesystem::path linkText = how == "absolute" ? shared : how == "chain" ? std::filesystem::path("hop") : std::filesystem::path(how);
        if (how == "chain") std::filesystem::create_symlink("elsewhere/shared.mem", "hop");
        std::filesystem::create_symlink(linkText, memberFileName);
        sim::SimPc pc;
        EXPECT_EQ(runKlackk(pc, "-s loadtxt"), 0) << how << ": " << pc.transcript();
        ASSERT_TRUE(std::filesystem::is_symlink(memberFileName)) << how << ": the link kept";
        EXPECT_EQ(std::filesystem::read_symlink(memberFileName), linkText) << how;
        EXPECT_EQ(readFile(shared), recordBytes({hanako})) << how << ": the shared file rebuilt";
        EXPECT_EQ(std::filesystem::status(shared).permissions(), std::filesystem::perms(0640)) << how;
        const std::set<std::string> here = how == "chain" ? std::set<std::string>{"elsewhere", "hop", "klackk.mem", "klackk.tmp"}
                                                          : std::set<std::string>{"elsewhere", "klackk.mem", "klackk.tmp"};
        EXPECT_EQ(directoryEntries(), here) << how;
        std::set<std::string> there;
        for (const auto& entry : std::filesystem::directory_iterator("elsewhere")) there.insert(entry.path().filename().string());
        EXPECT_EQ(there, std::set<std::string>{"shared.mem"}) << how;
    }
}

// ---- a long wait for another player's lock

// Another process holds the lock of klackk.mem from its start to its end.
class LockHolderProcess {
public:
    // Returns only after the child has reported, so holding() is settled from then on. If the pipe
    // or the fork fails it stays false, and the tests check it before they rely on the lock.
    LockHolderProcess() {
        int held[2];
        if (::pipe(held) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(memberFileName, O_RDWR);
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            const bool locked = fd >= 0 && ::fcntl(fd, F_SETLK, &whole) == 0;
            // The answer is sent in both cases, so the parent's read does not hang when the lock
            // could not be taken; the child leaves only afterwards.
            if (::write(held[1], locked ? "y" : "n", 1) != 1 || !locked) ::_exit(2);
            // The system drops a process's locks when it ends, so the child must stay alive until
            // it is killed.
            for (;;) ::pause();
        }
        ::close(held[1]);
        char answer = 0;
        holding_ = pid_ > 0 && ::read(held[0], &answer, 1) == 1 && answer == 'y';
        ::close(held[0]);
    }
    ~LockHolderProcess() { end(); }
    // Copies would both kill and wait for the same process.
    LockHolderProcess(const LockHolderProcess&) = delete;
    LockHolderProcess& operator=(const LockHolderProcess&) = delete;
    bool holding() const { return holding_; }
    // Can be called early to free the lock and runs again from the destructor, where it then does
    // nothing. It waits for the killed process, so the lock is gone when it returns.
    void end() {
        // This also keeps -1 away from kill, which would send the signal to every process it may
        // reach.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// Each string is exactly 40 characters, because the comparison takes in the whole row up to its
// last column.
const std::vector<std::string> noticeRows = {
    std::string(40, ' '),
    " TARO waits for klackk.mem, m(..)m      ",
    " Another player is using it just now.   ",
    std::string(40, ' '),
};

void expectNotice(const Snapshot& shot) {
    // The notice takes up rows 6 to 9, and its blank rows and margins have the same attribute as
    // its text.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(shot.text(6 + i, 1, 40), noticeRows[static_cast<std::size_t>(i)]) << "row " << 6 + i;
        EXPECT_EQ(shot.attrs(6 + i, 1, 40), std::string(40, 'R')) << "row " << 6 + i;
    }
}

TEST(LockWaitTest, AWaitOfSecondsSaysSoAndAMinuteEndsItWithRuntimeError33) {
    TempDirectory dir;
    writeFile(memberFileName, recordBytes({taro}));
    // Holds the lock until the test ends, so the program can only give up.
    const LockHolderProcess holder;
    ASSERT_TRUE(holder.holding());
    sim::SimPc pc;
    pc.setLongestRealPause(100);
    Snapshot notice;
    captureWhenShown(pc, "waits for klackk.mem", notice);
    EXPECT_EQ(runKlackk(pc, "-s taro"), 33) << pc.transcript();
    ASSERT_TRUE(notice.taken);
    expectNotice(notice);
    // The notice comes after 3 seconds of waiting, so a short wait passes without one. The time is
    // that of the simulated clock.
    EXPECT_GE(notice.seconds, 3.0);
    EXPECT_LT(notice.seconds, 3.5);
    EXPECT_GE(pc.elapsedSeconds(), 60.0);
    EXPECT_LT(pc.elapsedSeconds(), 61.0) << "a minute, not more";
    EXPECT_NE(pc.transcript().find("Runtime error 033 at "), std::string::npos) << pc.transcript();
    // ends_with makes the cause the very last line, after the runtime error.
    EXPECT_TRUE(pc.transcript().ends_with(".\r\nklackk: klackk.mem: another player has held it for over 60 seconds\n"))
        << pc.transcript();
    EXPECT_EQ(readFile(memberFileName), recordBytes({taro}));
}

// The notice covers the title screen at the sign-in; once the lock is free,
// the screen is as it was and the sign-in goes on.
TEST(LockWaitTest, TheNoticeGoesWhenTheLockIsFreeAndLeavesTheScreenAsItWas) {
    TempDirectory dir;
    writeFile(memberFileName, recordBytes({taro}));
    LockHolderProcess holder;
    ASSERT_TRUE(holder.holding());
    sim::SimPc pc;
    pc.setLongestRealPause(100);
    Snapshot asked;
    Snapshot notice;
    Snapshot confirm;
    captureWhenShown(pc, "Your Name?", asked);
    pc.whenScreenShows("waits for klackk.mem", [&](sim::SimPc& p) {
        notice = snapshot(p);
        holder.end();
    });
    captureWhenShown(pc, "OK? (Yes/No/Quit)", confirm);
    pc.whenScreenShows("OK? (Yes/No/Quit)", "q", 0.2);
    pc.typeAt(1.0, "taro\r");
    EXPECT_EQ(runKlackk(pc, ""), 0) << pc.transcript();
    ASSERT_TRUE(notice.taken && confirm.taken);
    expectNotice(notice);
    for (int row = 6; row <= 8; ++row) {
        EXPECT_EQ(confirm.text(row, 1, 40), asked.text(row, 1, 40)) << "row " << row;
        EXPECT_EQ(confirm.attrs(row, 1, 40), asked.attrs(row, 1, 40)) << "row " << row;
    }
    EXPECT_EQ(confirm.text(9, 1, 40), asked.text(9, 1, 40).replace(20, 4, "taro"));
    EXPECT_EQ(trimmed(confirm.text(11, 10, 40)), "TARO     : Marshal");
    // The host is told of the wait while the notice is up, and then of the sign-in again.
    std::vector<host::Doing> doings;
    for (const host::PlayerStatus& status : pc.playerStatuses()) {
        if (doings.empty() || doings.back() != status.doing) doings.push_back(status.doing);
    }
    EXPECT_EQ(doings, (std::vector<host::Doing>{host::Doing::name, host::Doing::wait, host::Doing::name, host::Doing::confirm}));
}

// ---- the last score put back at a hang-up, while another player holds the lock

// TARO's game has begun, its last score held back in the file, when another
// player takes the lock; a second later the program is told to hang up.
TEST(PutBackTest, AHangUpWaitsItsTurnForTheLockAFewSecondsAtMost) {
    const struct {
        const char* what;
        double holdSeconds;  // after the hang-up; negative: the lock is never let go
        int secondSignal;    // half a second after the hang-up, or 0
        bool putBack;
        double endsAfter;  // seconds after the hang-up: at least this, and less than half a second more
    } cases[] = {
        {"the other player lets go after two seconds", 2.0, 0, true, 2.0},
        {"a second signal during the wait cuts nothing short", 2.0, SIGTERM, true, 2.0},
        {"the lock held past the bound", -1, 0, false, 5.0},
    };
    for (const auto& c : cases) {
        TempDirectory dir;
        writeFile(memberFileName, recordBytes({taro}));
        std::optional<LockHolderProcess> holder;
        double hangUpSeconds = 0;
        sim::SimPc pc;
        pc.setLongestRealPause(100);
        pc.whenScreenShows("GO !!!!", [&](sim::SimPc& p) {
            holder.emplace();
            hangUpSeconds = p.elapsedSeconds() + 1;
            p.signalAt(hangUpSeconds, SIGHUP);
            if (c.secondSignal != 0) p.signalAt(hangUpSeconds + 0.5, c.secondSignal);
            if (c.holdSeconds >= 0) {
                p.when([&](const sim::SimPc& q) { return q.elapsedSeconds() >= hangUpSeconds + c.holdSeconds; },
                       [&](sim::SimPc&) { holder.reset(); });
            }
        });
        EXPECT_EQ(runKlackk(pc, "-s taro"), 128 + SIGHUP) << c.what << ": " << pc.transcript();
        ASSERT_TRUE(holder || c.holdSeconds >= 0) << c.what << ": the game never began";
        EXPECT_GT(pc.elapsedSeconds() - hangUpSeconds, c.endsAfter - 0.01) << c.what;
        EXPECT_LT(pc.elapsedSeconds() - hangUpSeconds, c.endsAfter + 0.5) << c.what;
        EXPECT_EQ(readFile(memberFileName), recordBytes({c.putBack ? taro : taroPlaying()})) << c.what;
        const std::string_view notPutBack =
            "klackk: klackk.mem: another player held it for 5 seconds; the last score was not put back\n";
        EXPECT_EQ(pc.transcript().ends_with(notPutBack), !c.putBack) << c.what << ": " << pc.transcript();
    }
}

// ---- every runtime error of a file names its cause after the restore

TEST(FileErrorCauseTest, ALineAfterTheRuntimeErrorSaysWhatFailed) {
    // The first file has 42 bytes and then 4 stray ones, too few for a second record.
    const struct {
        const char* what;
        std::string members;
        bool readOnly;
        int status;
        std::string_view cause;
    } cases[] = {
        {"a partial record", recordBytes({taro}) + "TARO", false, 100, "klackk: klackk.mem: the file ends inside a record\n"},
        {"a read-only file", recordBytes({taro}), true, 5, "klackk: klackk.mem: the file is read-only\n"},
    };
    for (const auto& c : cases) {
        TempDirectory dir;
        writeFile(memberFileName, c.members);
        // The mode is set after the file has been written, since it would stop an ordinary user
        // from writing it.
        if (c.readOnly) std::filesystem::permissions(memberFileName, std::filesystem::perms::owner_read);
        sim::SimPc pc;
        EXPECT_EQ(runKlackk(pc, "-s taro"), c.status) << c.what;
        EXPECT_TRUE(pc.transcript().ends_with(c.cause)) << c.what << ": " << pc.transcript();
    }
    TempDirectory dir;
    writeFile(memberFileName, numberedMembers(recordsBelowABlock));
    sim::SimPc pc;
    int status = 0;
    {
        // This cause needs the limit around the run, so it stands apart from the table. Its text
        // is the system's own wording for the error.
        const FileSizeLimit limit(block);
        status = runKlackk(pc, "-s NEWBIE");
    }
    EXPECT_EQ(status, 101);
    EXPECT_TRUE(pc.transcript().ends_with("klackk: klackk.mem: File too large\n")) << pc.transcript();
}

// ---- a network file system's failures

// Another machine replaced the file (an import there) since this one looked
// it up: a stale handle, at the open or at any step up to the lock (the lock,
// the handle for appending, a status that finds no such file), has the name
// looked up and the file opened afresh, for at least 2 seconds before it is
// an error. A flush or a close that fails (the server gone, the lock lost) is
// a runtime error, never a success; a file system with no flush at all plays on.
TEST(FileServerFaultTest, AStaleHandleIsOpenedAfreshAndAFailedFlushOrCloseEndsTheProgram) {
    const struct {
        const char* what;
        FileSystemFaults faults;
        const char* player;
        int status;
        std::string_view cause;  // empty: no runtime error, the game stored
    } cases[] = {
        {"four stale opens", {.staleOpens = 4}, "taro", 0, ""},
        {"stale locks", {.staleLocks = 3}, "taro", 0, ""},
        {"a handle just opened that the server has not", {.vanishedStats = 2}, "taro", 0, ""},
        {"stale opens for appending a newcomer", {.staleAppendOpens = 3}, "newbie", 0, ""},
        {"a handle stale for good", {.staleOpens = 1000}, "taro", 162, "klackk: klackk.mem: Stale file handle\n"},
        {"a lock stale for good", {.staleLocks = 1000}, "taro", 162, "klackk: klackk.mem: Stale file handle\n"},
        {"a flush that fails", {.flushError = EIO}, "taro", 160, "klackk: klackk.mem: Input/output error\n"},
        {"a file system that has no flush", {.flushError = EINVAL}, "taro", 0, ""},
        {"a close that fails", {.closeError = EIO}, "taro", 162, "klackk: klackk.mem: Input/output error\n"},
    };
    for (const auto& c : cases) {
        TempDirectory dir;
        writeFile(memberFileName, recordBytes({taro}));
        sim::SimPc pc;
        pc.setLongestRealPause(1'000);
        pc.whenScreenShows("GO !!!!", "\x1b", 1.5);
        declineAndLeave(pc);
        int status = 0;
        {
            const FileSystemFaultsPut faults(c.faults);
            status = runKlackk(pc, std::string("-s ") + c.player);
        }
        EXPECT_EQ(status, c.status) << c.what << ": " << pc.transcript();
        if (c.cause.empty()) {
            EXPECT_EQ(pc.transcript().find("Runtime error"), std::string::npos) << c.what << ": " << pc.transcript();
            const std::vector<MemberRecord> records = parseRecords(readFile(memberFileName));
            const bool newcomer = std::string_view(c.player) == "newbie";
            ASSERT_EQ(records.size(), newcomer ? 2u : 1u) << c.what;
            EXPECT_EQ(records.back().games.get(), newcomer ? 1 : taro.games.get() + 1) << c.what;
        } else {
            EXPECT_NE(pc.transcript().find("Runtime error " + std::to_string(c.status) + " at "), std::string::npos)
                << c.what << ": " << pc.transcript();
            EXPECT_TRUE(pc.transcript().ends_with(c.cause)) << c.what << ": " << pc.transcript();
            if (c.faults.staleOpens + c.faults.staleLocks > 0) {
                EXPECT_GE(pc.elapsedSeconds(), 2.0) << c.what << ": tried afresh for 2 seconds first";
            }
        }
    }
}

// ---- more records than a record number reaches

// memberCount, a signed 16-bit count that includes a newcomer's record, reaches 32767.
constexpr int mostRecords = 32767;

TEST(CrowdedMemberFileTest, AFileBeyondTheRecordNumbersIsRefusedAtSignInAndLeftAsItWas) {
    // 70,000 is beyond 16 bits and would wrap to 4464. Member 40,000 has a number above 32767;
    // member 100 has a valid one, but the file is too long all the same. 32768 records are one too
    // many, and 32767 are full for a newcomer only.
    const struct {
        int records;
        int player;  // the record signing in, or -1 for a newcomer
    } cases[] = {
        {70'000, -1}, {70'000, 40'000}, {70'000, 100}, {mostRecords + 1, 100}, {mostRecords, -1},
    };
    for (const auto& c : cases) {
        TempDirectory dir;
        const std::string before = numberedMembers(c.records);
        writeFile(memberFileName, before);
        sim::SimPc pc;
        Snapshot refused;
        captureWhenShown(pc, "Too many members in klackk.mem", refused);
        pc.whenScreenShows("Too many members in klackk.mem", "x", 0.5);
        // The first six characters are the name without its two blanks, as a player would type it.
        const std::string name = c.player < 0 ? "NEWBIE" : numberedName(c.player).substr(0, 6);
        EXPECT_EQ(runKlackk(pc, "-s " + name), 1) << c.records << " " << name << ": " << pc.transcript();
        EXPECT_TRUE(refused.taken) << c.records << " " << name;
        EXPECT_EQ(pc.transcript().find("New Entry"), std::string::npos) << "refused at sign-in, not later";
        EXPECT_FALSE(pc.displayTaken());
        // Compared as a plain condition, so a failure does not print megabytes of records.
        EXPECT_TRUE(readFile(memberFileName) == before) << c.records << " " << name << ": nothing is written";
    }
}

// Another newcomer took the last record number after this one signed in.
TEST(CrowdedMemberFileTest, ANewcomerFindingTheFileFullAtTheFirstGameWritesNothing) {
    TempDirectory dir;
    writeFile(memberFileName, numberedMembers(mostRecords - 1));
    sim::SimPc pc;
    // Starts as true, so the check below also fails if beginGameRecord is not reached.
    bool begun = true;
    ASSERT_EQ(pc.run([&] {
        resetMemberRecords();
        currentMember.name = ShortString<8>("NEWBIE  ");
        openMemberFile();
        findMember(currentMember.name);
        // With 32766 records the newcomer would be number 32767 in the count, which is still
        // allowed, so the sign-in goes through.
        ASSERT_FALSE(memberFileCrowded());
        reserveNewMember();
        // Someone else's record now fills the last place. The newcomer would be the 32768th, so
        // beginGameRecord has to count again and cannot rely on the number reserved at sign-in.
        writeFile(memberFileName, numberedMembers(mostRecords));
        begun = beginGameRecord();
    }), -1);
    EXPECT_FALSE(begun);
    EXPECT_TRUE(readFile(memberFileName) == numberedMembers(mostRecords));
}

TEST(CrowdedMemberFileTest, TheLastRecordNumberStillPlays) {
    TempDirectory dir;
    const std::string before = numberedMembers(mostRecords);
    writeFile(memberFileName, before);
    sim::SimPc pc;
    pc.whenScreenShows("GO !!!!", "\x1b", 1.5);
    pc.whenScreenShows("Try again? (Y/N)", "n", 0.2);
    // A returning member adds no record and may play, but the ranking refuses a file of this size;
    // its message waits for a key and the program ends with status 1.
    pc.whenScreenShows("Too many members to make ranking", "x", 0.5);
    EXPECT_EQ(runKlackk(pc, "-s " + numberedName(mostRecords - 1)), 1) << "the ranking's refusal";
    const std::string after = readFile(memberFileName);
    ASSERT_EQ(after.size(), before.size());
    // The last record starts at 32766 * 42 = 1,376,172. Everything before that offset must be
    // unchanged.
    const std::size_t last = before.size() - memberRecordBytes;
    EXPECT_TRUE(after.compare(0, last, before, 0, last) == 0) << "no other record touched";
    // numberedMembers gives each member one game, so the game just played makes it 2.
    EXPECT_EQ(parseRecords(after.substr(last))[0].games.get(), 2);
}

}  // namespace
}  // namespace klackk::testing
