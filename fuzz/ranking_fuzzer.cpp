// Any member file, damaged or not, through what a program run does with it:
// the scan at sign-in, one game stored, the ranking with its report, and the
// export. The first four bytes of the input are the game's hits and misses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_directory.h"
#include "members/export_import.h"
#include "members/member_file.h"
#include "members/ranking.h"
#include "members/statistics.h"
#include "platform/sim/sim_pc.h"

namespace {

// Counts CR LF pairs, stepping over both bytes of each; text after the last pair adds nothing.
std::size_t linesOf(const std::string& text) {
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace klackk;
    if (size < 4) return 0;
    fuzzing::fuzzDirectory();
    std::int16_t hits = 0;
    std::int16_t misses = 0;
    std::memcpy(&hits, data, 2);
    std::memcpy(&misses, data + 2, 2);
    const std::string image(reinterpret_cast<const char*>(data + 4), size - 4);
    fuzzing::writeFile(memberFileName, image);
    // The directory serves every input of the process, so a report or export left by the previous
    // one would upset the check of names at the end.
    std::remove(rankingFileName);
    std::remove(exportFileName);

    // An empty image counts as whole.
    const bool whole = image.size() % memberRecordBytes == 0;
    sim::SimPc pc;
    {
        const int status = pc.run([hits, misses] {
            // findMember only ever sets this flag, so a member found for an earlier input would
            // still count as found.
            memberFound = false;
            currentMember = MemberRecord{};
            currentMember.name = ShortString<8>("TARO    ");
            openMemberFile();
            findMember(currentMember.name);
            if (!memberFound) reserveNewMember();
            beginGameRecord();
            // The difference is taken as int and then narrowed: 32767 - (-1) = 32768 becomes
            // -32768.
            endGameRecord(hits, misses, static_cast<std::int16_t>(hits - misses));
            computeGameMissRate(hits, misses);
        });
        // A partial record at the end makes the scan's exact read fail with 100, before anything
        // is written.
        KLACKK_FUZZ_CHECK(status == (whole ? -1 : 100));
        if (!whole) KLACKK_FUZZ_CHECK(fuzzing::readFile(memberFileName) == image);
    }
    // Counted from the file as the first run left it, since the game may have added a record; the
    // division drops a partial tail.
    const std::size_t records = fuzzing::readFile(memberFileName).size() / memberRecordBytes;
    {
        pc.typeAt(pc.elapsedSeconds() + 1.0, "x");
        const int status = pc.run([] { showRanking(3); });
        KLACKK_FUZZ_CHECK(status == (records > rankingCapacity ? 1 : 0));
        // Three records, for example, need at least seven line ends.
        if (status == 0) KLACKK_FUZZ_CHECK(linesOf(fuzzing::readFile(rankingFileName)) >= 4 + records);
    }
    {
        const int status = pc.run([] {
            openMemberFile();
            exportMembers(3);
        });
        // A partial tail stops the export before its commit, so no export file is expected below.
        KLACKK_FUZZ_CHECK(status == (whole ? 0 : 100));
    }
    std::vector<std::string> expected = {memberFileName};
    // A ranking refused for too many records must leave no report behind.
    if (records <= rankingCapacity) expected.push_back(rankingFileName);
    if (whole) expected.push_back(exportFileName);
    KLACKK_FUZZ_CHECK(fuzzing::holdsOnly(expected));
    return 0;
}
