// klackk.mem: the record's bytes, the scan at sign-in, reads and writes by
// record number, and the failures that end the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "members/member_file.h"
#include "members/new_term.h"
#include "members/statistics.h"
#include "platform/dos_errors.h"
#include "platform/sim/sim_pc.h"
#include "tests/support/build_abilities.h"
#include "tests/support/game_runner.h"
#include "tests/support/member_fixtures.h"
#include "tests/support/temp_directory.h"

namespace klackk::testing {
namespace {

// Puts known bytes on disk, drives the member file code inside the simulated PC, then compares
// globals, file bytes and run status with the expected ones. The tests share state through
// memberFound, memberIndex, memberCount and currentMember, which the fixture resets before a test
// and lookUp refills in sign-in's order: name, open, find. A run gives -1 when its function
// finishes, otherwise the runtime error's code. One test forks a second process to contend for the
// file's lock; the last two check error codes and kept file names without a file.
const MemberRecord taroAgain = memberRecord("TARO    ", "1999-12-31", 1, 50, 5, 45, 45.0, 45, 0);

class MemberFileTest : public ::testing::Test {
protected:
    // Runs once per test, not before a second lookUp within the same test.
    void SetUp() override { resetMemberRecords(); }
    // Sign-in's use of the file for one name.
    static void lookUp(std::string_view name) {
        // Some tests look up two names in a row, so a true left by the first must not pass for the
        // second's result.
        memberFound = false;
        currentMember.name = ShortString<8>(name);
        openMemberFile();
        findMember(currentMember.name);
    }
    // Comparing whole records as bytes covers all the fields at once, the six-byte real included.
    std::string bytesOf(const MemberRecord& record) { return recordBytes({record}); }

    // Declared before pc, so the directory is made first and removed only after the simulated PC
    // is gone.
    TempDirectory dir;
    sim::SimPc pc;
};

TEST_F(MemberFileTest, RecordBytesAreLittleEndianWithLengthPrefixedStringsAndTheSixByteReal) {
    // A recent mean whose six bytes are easy to read.
    MemberRecord record = taro;
    // 100 is 1.5625 x 2^6. The exponent is stored first with a bias of 129, giving 135 or 0x87;
    // the fraction .5625 without its leading 1 gives 0x48 in the last byte, whose top bit, the
    // sign, is clear.
    record.recent = toReal48(100.0);
    // The explicit lengths keep the zero bytes, at which a plain literal would end. The date's
    // literal is split after \x0A because the digits of 1995 would otherwise be read as part of
    // the hex escape.
    const std::string expected = std::string("\x08TARO    ", 9) + std::string("\x0A" "1995- 3- 5", 11) +
                                 std::string("\x0C\x00", 2) +              // games 12
                                 std::string("\xB8\x0B\x00\x00", 4) +      // totalHits 3000
                                 std::string("\x96\x00\x00\x00", 4) +      // totalMisses 150
                                 std::string("\x04\x01", 2) +              // best 260
                                 std::string("\x87\x00\x00\x00\x00\x48", 6) +  // recent 100.0
                                 std::string("\xFA\x00", 2) +              // last 250
                                 std::string("\xF0\x00", 2);               // previous 240
    ASSERT_EQ(expected.size(), 42u);
    EXPECT_EQ(bytesOf(record), expected);

    MemberRecord negative;
    negative.totalMisses.set(-2);
    negative.previous.set(-32768);
    const std::string bytes = bytesOf(negative);
    // Offset 26 is name 9 + date 11 + games 2 + totalHits 4; previous is the last two bytes, at
    // 40. Both are two's complement, low byte first.
    EXPECT_EQ(bytes.substr(26, 4), std::string("\xFE\xFF\xFF\xFF", 4));
    EXPECT_EQ(bytes.substr(40, 2), std::string("\x00\x80", 2));
}

TEST_F(MemberFileTest, SignInStateForAReturningMemberAndForANewcomer) {
    writeFile(memberFileName, recordBytes({taro, hanako}));
    ASSERT_EQ(pc.run([] { lookUp("HANAKO  "); }), -1);
    EXPECT_TRUE(memberFound);
    EXPECT_EQ(memberIndex, 1);
    EXPECT_EQ(memberCount, 2);
    EXPECT_EQ(bytesOf(currentMember), bytesOf(hanako));

    ASSERT_EQ(pc.run([] {
        lookUp("JIRO    ");
        reserveNewMember();
    }), -1);
    EXPECT_FALSE(memberFound);
    // The newcomer gets the number just past the two stored records, and the count already
    // includes the reserved record although the file still holds two.
    EXPECT_EQ(memberIndex, 2);
    EXPECT_EQ(memberCount, 3);
    EXPECT_EQ(readFile(memberFileName), recordBytes({taro, hanako})) << "sign-in writes nothing";
}

TEST_F(MemberFileTest, AMissingFileIsCreatedEmptyAndTheFirstPlayerIsRecordZero) {
    ASSERT_EQ(pc.run([] {
        lookUp("BOB     ");
        reserveNewMember();
    }), -1);
    EXPECT_TRUE(std::filesystem::is_regular_file(memberFileName));
    EXPECT_EQ(std::filesystem::file_size(memberFileName), 0u);
    EXPECT_EQ(memberIndex, 0);
    EXPECT_EQ(memberCount, 1);
}

TEST_F(MemberFileTest, WithTheNameTwiceTheLaterRecordWins) {
    writeFile(memberFileName, recordBytes({taro, hanako, taroAgain}));
    ASSERT_EQ(pc.run([] { lookUp("TARO    "); }), -1);
    EXPECT_EQ(memberCount, 3);
    // All three records are scanned: the match at 0 does not stop the search, and the one at 2
    // replaces it.
    EXPECT_EQ(memberIndex, 2);
    EXPECT_EQ(bytesOf(currentMember), bytesOf(taroAgain));
}

TEST_F(MemberFileTest, OnlyTheWholeEightCharacterNameMatches) {
    MemberRecord shortName = taro;
    // The length byte is 4 here against 8 in the name sought, so trailing spaces count; the second
    // record differs only in case.
    shortName.name = ShortString<8>("TARO");
    writeFile(memberFileName, recordBytes({shortName, memberRecord("taro    ", "1995- 3- 5", 1, 1, 1, 1, 1, 1, 1)}));
    ASSERT_EQ(pc.run([] { lookUp("TARO    "); }), -1);
    EXPECT_FALSE(memberFound);
    EXPECT_EQ(memberCount, 2);
}

// A length byte beyond its field is taken as the field's capacity, so the
// comparison never looks past the name into the date.
TEST_F(MemberFileTest, ADamagedNameLengthIsCutToTheField) {
    std::string bytes = recordBytes({taro});
    bytes[0] = static_cast<char>(200);
    writeFile(memberFileName, bytes);
    ASSERT_EQ(pc.run([] { lookUp("TARO    "); }), -1);
    EXPECT_TRUE(memberFound);
    EXPECT_EQ(currentMember.name.view(), "TARO    ");
}

TEST_F(MemberFileTest, EightyFourBytesAreTwoRecordsAndEightyFiveAShortRead) {
    writeFile(memberFileName, recordBytes({taro, hanako}));
    ASSERT_EQ(pc.run([] { lookUp("NOBODY  "); }), -1);
    EXPECT_EQ(memberCount, 2);

    // 85 bytes are two records of 42 and one byte over, which is neither a record nor a clean end
    // of file.
    writeFile(memberFileName, recordBytes({taro, hanako}) + "X");
    EXPECT_EQ(pc.run([] { lookUp("NOBODY  "); }), shortReadError);
    EXPECT_EQ(memberCount, 2) << "the scan fails on the stray byte after two records";
    // A search from the back limited to position 0 succeeds only if the transcript starts with
    // this text.
    EXPECT_EQ(pc.transcript().rfind("Runtime error 100 at ", 0), 0u) << pc.transcript();
}

TEST_F(MemberFileTest, OpenFailuresEndWithTheSystemsCode) {
    writeFile(memberFileName, recordBytes({taro}));
    // Root may write despite the mode bits, so the expected refusal cannot rest on the system's
    // open failing.
    std::filesystem::permissions(memberFileName, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    EXPECT_EQ(pc.run([] { lookUp("TARO    "); }), 5) << "a read-only file is refused, whoever runs the game";
    EXPECT_EQ(pc.transcript().rfind("Runtime error 005 at ", 0), 0u) << pc.transcript();

    std::filesystem::remove(memberFileName);
    // Unlike openMemberFile, which creates a missing file, reopenMemberFile reports it; the name
    // stays free for the directory made next.
    EXPECT_EQ(pc.run([] { reopenMemberFile(); }), 2) << "the file vanished after sign-in";

    std::filesystem::create_directory(memberFileName);
    EXPECT_EQ(pc.run([] { lookUp("TARO    "); }), 5) << "a directory of the name is no member file";
}

TEST_F(MemberFileTest, WritingAtTheRecordCountAppendsAndRecordsRoundTrip) {
    writeFile(memberFileName, recordBytes({taro}));
    MemberRecord back;
    ASSERT_EQ(pc.run([&] {
        reopenMemberFile();
        // Record 1 starts at byte 42, the end of a one-record file, so this write extends it. The
        // write to record 0 then replaces the first 42 bytes and must leave hanako alone.
        writeMember(1, hanako);
        writeMember(0, taroAgain);
        readMember(1, back);
        closeMemberFile();
    }), -1);
    EXPECT_EQ(bytesOf(back), bytesOf(hanako));
    EXPECT_EQ(readFile(memberFileName), recordBytes({taroAgain, hanako}));
    // Reading at the record count is an error, though writing there appends.
    EXPECT_EQ(pc.run([&] {
        reopenMemberFile();
        readMember(2, back);
    }), shortReadError);
}

// Whoever waits for the lock while the file is renamed over (an import)
// ends up with the new file, not the one that lost its name.
TEST_F(MemberFileTest, AWaiterForTheLockFollowsAFileRenamedOverTheOldOne) {
    KLACKK_SKIP_WITHOUT(secondProcesses);
    writeFile(memberFileName, recordBytes({taro}));
    const int holder = ::open(memberFileName, O_RDWR);
    ASSERT_GE(holder, 0);
    // Zeroed start and length mean the lock runs from the first byte to the end, however far the
    // file grows.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(holder, F_SETLK, &whole), 0);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Record locks belong to a process and are not inherited through fork, so the child really has
    // to wait.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The parent's lock is not this process's: the open waits for it,
        // and says so at its first pause between tries, where the simulated
        // clock first moves on.
        pc.when([](const sim::SimPc& p) { return p.elapsedSeconds() > 0; }, [&](sim::SimPc&) {
            if (::write(ready[1], "w", 1) != 1) ::_exit(2);
        });
        MemberRecord first;
        const int status = pc.run([&] {
            reopenMemberFile();
            readMember(0, first);
            closeMemberFile();
        });
        ::_exit(status == -1 && first.name == std::string_view("HANAKO  ") ? 0 : 1);
    }
    ::close(ready[1]);
    char signal;
    // The parent has closed its own writing end, so a child that exits without waiting gives a
    // read of 0 here instead of a hang.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1) << "no wait for the lock";
    ::close(ready[0]);
    writeFile("replacement", recordBytes({hanako}));
    // The rename must come before the holder is closed: the child then waits on a file that has
    // already lost its name, and gets its lock only when the close releases it.
    ASSERT_EQ(::rename("replacement", memberFileName), 0);
    ::close(holder);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child exits with 0 only if its run finished and record 0 was HANAKO; 1 means another
    // result, 2 a failed write to the pipe.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DosErrorCodeTest, SystemErrorsBecomeDosCodes) {
    // The operation matters as well as the errno: EIO becomes 160 for a write, 161 for a read and
    // 162 for a close.
    const struct {
        int errnoValue;
        FileOperation operation;
        int code;
    } cases[] = {
        {ENOENT, FileOperation::open, 2},    {ENOTDIR, FileOperation::open, 3},   {ELOOP, FileOperation::open, 3},
        {EMFILE, FileOperation::open, 4},    {EACCES, FileOperation::open, 5},    {EISDIR, FileOperation::create, 5},
        {EBADF, FileOperation::read, 6},     {ENOSPC, FileOperation::write, 101}, {EFBIG, FileOperation::write, 101},
        {EROFS, FileOperation::create, 150}, {ENXIO, FileOperation::open, 152},   {EIO, FileOperation::write, 160},
        {EIO, FileOperation::read, 161},     {EIO, FileOperation::close, 162},    {EINVAL, FileOperation::seek, 162},
    };
    for (const auto& c : cases) EXPECT_EQ(dosErrorCode(c.errnoValue, c.operation), c.code) << "errno " << c.errnoValue;
}

// A new term keeps the member file under its own name with the date put in,
// whatever the member file is called.
TEST(NewTerm, KeepsTheMemberFileUnderItsOwnNameWithTheDate) {
    // The date and number go before the extension, month and day padded to two digits. The number
    // is left out when it is 1, so 2 is the first to show.
    const struct {
        std::string_view memberFile;
        int n;
        std::string_view kept;
    } cases[] = {
        {"klackk.mem", 1, "klackk-2027-01-05.mem"},
        {"klackk.mem", 2, "klackk-2027-01-05-2.mem"},
        {"class.mem", 1, "class-2027-01-05.mem"},
        {"class.dat", 12, "class-2027-01-05-12.dat"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keptTermName(c.memberFile, DosDate{2027, 1, 5}, c.n), c.kept) << c.memberFile << " " << c.n;
}

}  // namespace
}  // namespace klackk::testing
