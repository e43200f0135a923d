// The member file to klackk.tmp and back.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "members/export_import.h"
#include "members/member_file.h"
#include "platform/sim/sim_pc.h"
#include "tests/support/build_abilities.h"
#include "tests/support/file_faults.h"
#include "tests/support/game_runner.h"
#include "tests/support/member_fixtures.h"
#include "tests/support/temp_directory.h"
#include "text/number_format.h"

namespace klackk::testing {
namespace {

// Drives the export of the member file to text and the import back, comparing both files byte for
// byte. A test writes its input files, calls exportNow or importNow, and then looks at the exit
// status, the files and often the directory listing, where a leftover temporary file would show.
// Failing runs must leave the previous target file as it was. In the line below, the name takes 8
// characters and the date 10 with no blank between them, and the numbers follow, one blank before
// each. The real has a place for its sign, hence two blanks before 2.43.
const std::string taroLine = "TARO    1995- 3- 5 12 3000 150 260  2.4333333333E+02 250 240\r\n";

// The directory and the PC last for a whole test, so an import can follow an export on the files
// that the export left.
class ExportImportTest : public ::testing::Test {
protected:
    // As sign-in hands over: the member file open, then the maintenance mode.
    int exportNow() {
        // run gives back the exit status, so a runtime error inside the lambda arrives here as a
        // number such as 100 or 101.
        return pc.run([] {
            openMemberFile();
            exportMembers(3);
        });
    }
    int importNow() {
        // The key has to be scheduled before run, which returns only after the program has ended.
        // Counting from elapsedSeconds keeps it in the future when a test imports several times on
        // one PC.
        pc.typeAt(pc.elapsedSeconds() + 1.0, "x");
        return pc.run([] {
            openMemberFile();
            importMembers(3);
        });
    }

    TempDirectory dir;
    sim::SimPc pc;
};

TEST_F(ExportImportTest, TaroComesOutCharacterForCharacter) {
    writeFile(memberFileName, recordBytes({taro}));
    ASSERT_EQ(exportNow(), 0);
    EXPECT_EQ(readFile(exportFileName), taroLine);
    EXPECT_EQ(readFile(memberFileName), recordBytes({taro})) << "the export only reads";
    EXPECT_EQ(pc.transcript(), "");
}

TEST_F(ExportImportTest, TaroGoesBackInWithTheRealToElevenDigits) {
    writeFile(memberFileName, "");
    writeFile(exportFileName, taroLine);
    ASSERT_EQ(importNow(), 0);
    // The text carries eleven digits of the real, 2.4333333333E+02, so the record comes back with
    // 243.33333333 and not with the full binary value that was exported.
    EXPECT_EQ(readFile(memberFileName),
              recordBytes({memberRecord("TARO    ", "1995- 3- 5", 12, 3000, 150, 260, 243.33333333, 250, 240)}));
}

TEST_F(ExportImportTest, ExportThenImportGivesTheSameFileButForTheRecentsLowestBits) {
    // The values sit at the ends of their ranges: 32767 and -32768 for 16 bits, 2147483647 and
    // -2147483648 for 32 bits. " LEADING" checks that a blank at the start of a name survives.
    const std::vector<MemberRecord> members = {
        taro,
        memberRecord("GUEST   ", "2001- 1-10", 1, 40, 45, 0, -5.0, -5, 0),
        memberRecord(" LEADING", "2024-12-31", 32767, 2147483647, -2147483647 - 1, -32768, 1.0 / 7.0, 1, -1),
        memberRecord("ZERO    ", "1999- 9- 9", 0, 0, 0, 0, 0.0, 0, 0),
        memberRecord("TINY    ", "1980- 1- 1", 3, 1, 2, 3, -0.0625, 4, 5),
        memberRecord("HUGE    ", "1980- 1- 1", 3, 1, 2, 3, 1.25e30, 4, 5),
    };
    writeFile(memberFileName, recordBytes(members));
    // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a
    // rebuilt file that lost the old bits would be noticed.
    std::filesystem::permissions(memberFileName, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                                     std::filesystem::perms::group_read);
    ASSERT_EQ(exportNow(), 0);
    ASSERT_EQ(importNow(), 0);

    const std::vector<MemberRecord> back = parseRecords(readFile(memberFileName));
    ASSERT_EQ(back.size(), members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        MemberRecord expected = members[i];
        // Taking over the real that came back lets the byte comparison cover the other fields
        // exactly. The real is then compared as formatted text, because 1/7 goes out as
        // 1.4285714286E-01 and loses its lowest bits.
        expected.recent = back[i].recent;
        EXPECT_EQ(recordBytes({back[i]}), recordBytes({expected})) << "record " << i;
        EXPECT_EQ(formatRealSci(toDouble(back[i].recent), 17), formatRealSci(toDouble(members[i].recent), 17)) << "record " << i;
    }
    EXPECT_EQ(std::filesystem::status(memberFileName).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read)
        << "the rebuilt file keeps the old one's permission bits";
    EXPECT_EQ(directoryEntries(), (std::set<std::string>{memberFileName, exportFileName}));
}

TEST_F(ExportImportTest, NegativeValuesAndShortFieldsComeOutAsTheyAre) {
    // Short names and dates are not padded: "ABCD" with an empty date is followed directly by the
    // blank before the first number. The text therefore has no fixed columns.
    writeFile(memberFileName,
              recordBytes({memberRecord("ABCD", "", -1, -2147483647 - 1, 0, -32768, -0.0625, -5, 7),
                           memberRecord("SHORTNM", "95- 3- 5", 32767, 5, -7, 300, -1000.0 / 3.0, -300, -32768)}));
    ASSERT_EQ(exportNow(), 0);
    EXPECT_EQ(readFile(exportFileName),
              "ABCD -1 -2147483648 0 -32768 -6.2500000000E-02 -5 7\r\n"
              "SHORTNM95- 3- 5 32767 5 -7 300 -3.3333333333E+02 -300 -32768\r\n");
}

TEST_F(ExportImportTest, TheWidestMemberGivesTheLongestLineThatAnExportHolds) {
    writeFile(memberFileName, recordBytes({memberRecord("FULLNAME", "1995-12-31", -32768, -2147483647 - 1, -2147483647 - 1,
                                                        -32768, -1.7e38, -32768, -32768)}));
    ASSERT_EQ(exportNow(), 0);
    const std::string widest = "FULLNAME1995-12-31 -32768 -2147483648 -2147483648 -32768 -1.7000000000E+38 -32768 -32768\r\n";
    EXPECT_EQ(readFile(exportFileName), widest);
    // The line adds up to 90 bytes: 18 for name and date, 7 for each of the four small integers,
    // 12 for each of the two large ones, 18 for the real, 2 for the line end. With 32767 members
    // the largest export is 2949030 bytes. A wider field in the format must raise both constants.
    EXPECT_EQ(longestExportLineBytes, widest.size());
    EXPECT_EQ(largestExportBytes, 32767 * widest.size());
}

// Only a crafted member file holds such bytes; the text must import all the same.
TEST_F(ExportImportTest, ALineEndOrAnEndMarkInANameOrDateIsWrittenAsAQuestionMark) {
    // Written unchanged, the carriage return or line feed would split the record into two lines,
    // and the 1A byte would end the text before the second member. The replacement keeps the
    // length, so name and date stay in their places.
    writeFile(memberFileName, recordBytes({memberRecord("TA\rRO\n  ", "1995\x1a 3- 5", 12, 3000, 150, 260, 730.0 / 3.0, 250, 240), taro}));
    ASSERT_EQ(exportNow(), 0);
    EXPECT_EQ(readFile(exportFileName), "TA?RO?  1995? 3- 5 12 3000 150 260  2.4333333333E+02 250 240\r\n" + taroLine);
    ASSERT_EQ(importNow(), 0) << pc.transcript();
    const std::vector<MemberRecord> back = parseRecords(readFile(memberFileName));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name.view(), "TA?RO?  ");
    EXPECT_EQ(back[0].joined.view(), "1995? 3- 5");
    EXPECT_EQ(back[1].name.view(), "TARO    ");
}

TEST_F(ExportImportTest, APartialRecordStopsTheExportWith100AndTheOldTextStays) {
    // Two whole records come before the 20-byte piece, so the export has already read good data
    // when it fails. The old text may therefore be replaced only after the last record has been
    // read.
    const std::string members = recordBytes({taro, taro}) + recordBytes({taro}).substr(0, 20);
    const std::string oldText = "OLD     2000- 1- 1 1 2 3 4  5.0000000000E+00 6 7\r\n";
    writeFile(memberFileName, members);
    writeFile(exportFileName, oldText);
    EXPECT_EQ(exportNow(), 100);
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(pc.transcript().rfind("Runtime error 100 at ", 0), 0u) << pc.transcript();
    EXPECT_EQ(readFile(exportFileName), oldText);
    EXPECT_EQ(readFile(memberFileName), members);
    EXPECT_EQ(directoryEntries(), (std::set<std::string>{memberFileName, exportFileName}));
}

TEST_F(ExportImportTest, EmptyFilesBothWays) {
    ASSERT_EQ(exportNow(), 0) << "no member file: one is created empty, and so is the text";
    EXPECT_EQ(readFile(memberFileName), "");
    EXPECT_EQ(readFile(exportFileName), "");

    // The text is still the empty one from the export above. Importing it removes TARO, since an
    // import replaces the members and does not add to them.
    writeFile(memberFileName, recordBytes({taro}));
    ASSERT_EQ(importNow(), 0);
    EXPECT_EQ(readFile(memberFileName), "");
}

TEST_F(ExportImportTest, ImportWithoutTheTextSaysSoAndLeavesTheMemberFile) {
    writeFile(memberFileName, recordBytes({taro}));
    EXPECT_EQ(importNow(), 1);
    EXPECT_EQ(pc.transcript(), "Can't find: klackk.tmp\r\n");
    EXPECT_EQ(readFile(memberFileName), recordBytes({taro}));

    std::filesystem::create_directory(exportFileName);
    EXPECT_EQ(importNow(), 1) << "a directory of that name is no text file";
}

TEST_F(ExportImportTest, LinesAreTakenAsTheyCome) {
    // Small integers keep their low 16 bits: 65537 becomes 1, 40000 becomes -25536, $10000 becomes
    // 0. Missing fields are empty or zero, and even a blank line makes a record. Anything after
    // the last number is skipped, the last line needs no line end, and a 1A byte ends the text.
    const struct {
        const char* text;
        std::vector<MemberRecord> records;
    } cases[] = {
        {"TARO\r\n", {memberRecord("TARO", "", 0, 0, 0, 0, 0.0, 0, 0)}},
        {"AAAAAAAA2000- 1- 1 65537 -1 $FFFFFFFF 40000 1. -65535 $10000\r\n",
         {memberRecord("AAAAAAAA", "2000- 1- 1", 1, -1, -1, -25536, 1.0, 1, 0)}},
        {"A       2000- 1- 1 1 2 3 4 .5 6 7\r\n\r\n",
         {memberRecord("A       ", "2000- 1- 1", 1, 2, 3, 4, 0.5, 6, 7), memberRecord("", "", 0, 0, 0, 0, 0.0, 0, 0)}},
        {"A       2000- 1- 1 1 2 3 4 5 6 7 and the rest\r\nB       2000- 1- 1 1 2 3 4 1e3 6 7",
         {memberRecord("A       ", "2000- 1- 1", 1, 2, 3, 4, 5.0, 6, 7),
          memberRecord("B       ", "2000- 1- 1", 1, 2, 3, 4, 1000.0, 6, 7)}},
        {"A       2000- 1- 1 1 2 3 4 5 6 7\r\n\x1A" "B       2000- 1- 1 1 2 3 4 5 6 7\r\n",
         {memberRecord("A       ", "2000- 1- 1", 1, 2, 3, 4, 5.0, 6, 7)}},
    };
    for (const auto& c : cases) {
        writeFile(memberFileName, "");
        writeFile(exportFileName, c.text);
        ASSERT_EQ(importNow(), 0) << c.text;
        EXPECT_EQ(readFile(memberFileName), recordBytes(c.records)) << c.text;
    }
}

// Texts edited on this system end their lines with a line feed alone.
TEST_F(ExportImportTest, ALineFeedAloneEndsALineToo) {
    // The two records differ in every number, so a value that slips into another field or line
    // shows up.
    const std::vector<MemberRecord> two = {memberRecord("A       ", "2000- 1- 1", 1, 2, 3, 4, 5.0, 6, 7),
                                           memberRecord("B       ", "2000- 1- 2", 8, 9, 10, 11, 12.0, 13, 14)};
    // In the third case the skipping of " rest" has to stop at the line feed, or the second member
    // would be swallowed with it.
    const struct {
        const char* text;
        std::vector<MemberRecord> records;
    } cases[] = {
        {"A       2000- 1- 1 1 2 3 4 5 6 7\nB       2000- 1- 2 8 9 10 11 12 13 14\n", two},
        {"A       2000- 1- 1 1 2 3 4 5 6 7\rB       2000- 1- 2 8 9 10 11 12 13 14\r\n", two},
        {"A       2000- 1- 1 1 2 3 4 5 6 7 rest\nB       2000- 1- 2 8 9 10 11 12 13 14", two},
        {"B       2000- 1- 2 8 9 10 11 12 13 14\nAB\n", {two[1], memberRecord("AB", "", 0, 0, 0, 0, 0.0, 0, 0)}},
        {"A       2000- 1- 1 1 2 3 4 5 6 7", {two[0]}},
    };
    for (const auto& c : cases) {
        writeFile(memberFileName, "");
        writeFile(exportFileName, c.text);
        ASSERT_EQ(importNow(), 0) << c.text;
        EXPECT_EQ(readFile(memberFileName), recordBytes(c.records)) << c.text;
    }
}

TEST_F(ExportImportTest, AMalformedNumberEndsWith106AndTheOldFileIntact) {
    const std::string good = "GOOD    2000- 1- 1 1 2 3 4 5 6 7\r\n";
    // 2147483648 is one past the 32-bit range and is refused, whereas small integers wrap. 1e64
    // and 2E38 are too large for the record's real, and a "$" without digits is no number.
    const char* badLines[] = {
        "BAD     2000- 1- 1 12a 2 3 4 5 6 7\r\n",     "BAD     2000- 1- 1 + 2 3 4 5 6 7\r\n",
        "BAD     2000- 1- 1 1 x 3 4 5 6 7\r\n",       "BAD     2000- 1- 1 1 2147483648 3 4 5 6 7\r\n",
        "BAD     2000- 1- 1 1 2 3 $ 5 6 7\r\n",       "BAD     2000- 1- 1 1 2 3 4 1.5.0 6 7\r\n",
        "BAD     2000- 1- 1 1 2 3 4 1e64 6 7\r\n",    "BAD     2000- 1- 1 1 2 3 4 2E38 6 7\r\n",
        "BAD     2000- 1- 1 1 2 3 4 5 6 1.5\r\n",
    };
    const std::string old = recordBytes({taro});
    for (const char* bad : badLines) {
        writeFile(memberFileName, old);
        // The good line in front has been read by the time the bad one fails, so an import that
        // wrote straight into the member file would be caught.
        writeFile(exportFileName, good + bad + good);
        EXPECT_EQ(importNow(), 106) << bad;
        EXPECT_EQ(readFile(memberFileName), old) << bad;
        EXPECT_EQ(directoryEntries(), (std::set<std::string>{memberFileName, exportFileName})) << bad;
    }
    EXPECT_NE(pc.transcript().find("Runtime error 106 at "), std::string::npos);
}

TEST_F(ExportImportTest, AFailedWriteLeavesNeitherHalfAFileNorATemporaryOne) {
    KLACKK_SKIP_WITHOUT(fileSizeLimits);
    std::vector<MemberRecord> many(100, taro);
    const std::string old = recordBytes(many);
    writeFile(memberFileName, old);
    int status = 0;
    {
        // The inner block ends the limit before the checks and the next export, which has to
        // succeed. The text needs 62 bytes per member.
        const FileSizeLimit limit(old.size());  // the text is longer than the records
        status = exportNow();
    }
    EXPECT_EQ(status, 101);
    EXPECT_EQ(directoryEntries(), (std::set<std::string>{memberFileName}));

    ASSERT_EQ(exportNow(), 0);
    const std::string text = readFile(exportFileName);
    // Doubling the text gives 200 records against a limit of 100, so the import fails partway
    // through its writing.
    writeFile(exportFileName, text + text);
    {
        const FileSizeLimit limit(old.size());  // two hundred records do not fit
        status = importNow();
    }
    EXPECT_EQ(status, 101);
    EXPECT_EQ(readFile(memberFileName), old);
    EXPECT_EQ(directoryEntries(), (std::set<std::string>{memberFileName, exportFileName}));
}

TEST_F(ExportImportTest, ALinkPlantedAsTheTextIsReplacedNotFollowed) {
    writeFile(memberFileName, recordBytes({taro}));
    writeFile("victim", "not to be touched");
    // An export that opened the existing name for writing would go through the link and overwrite
    // "victim". Putting a new file in place of the name leaves the link's target alone.
    std::filesystem::create_symlink("victim", exportFileName);
    ASSERT_EQ(exportNow(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(exportFileName));
    EXPECT_EQ(readFile(exportFileName), taroLine);
    EXPECT_EQ(readFile("victim"), "not to be touched");
}

}  // namespace
}  // namespace klackk::testing
