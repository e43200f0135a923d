// The member file at its largest: a scan of 30,000 records (record numbers
// are 16-bit), the ranking of 64, and the export and import of 30,000.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "members/export_import.h"
#include "members/member_file.h"
#include "members/ranking.h"
#include "platform/sim/sim_pc.h"
#include "tests/support/game_runner.h"
#include "tests/support/temp_directory.h"

namespace klackk {
namespace {

constexpr int largestFile = 30'000;

// Builds the bytes of a member file with count records. The names M0, M1 and so on are all
// different and blank-filled to 8 characters; even M29999 takes only 6, so resize never cuts one
// short.
std::string membersFile(int count) {
    std::vector<MemberRecord> members;
    members.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        std::string name(1, 'M');
        name += std::to_string(n);
        name.resize(8, ' ');
        // Multiplying by 7919 scatters the values instead of letting them rise with n: n = 3 gives
        // 237.57, n = 4 gives 16.76. The largest product, 29,999 * 7919, is about 238 million and
        // still fits an int.
        members.push_back(testing::memberRecord(name, "1995- 3- 5", static_cast<std::int16_t>(n % 500), 100 * n, n,
                                                static_cast<std::int16_t>(n % 320), (n * 7919 % 30'000) / 100.0, 150, 140));
    }
    return testing::recordBytes(members);
}

// Times opening the file together with the search. Every stored name begins with M, so NOBODY
// matches none of them and the search cannot end early on a match.
void BM_FindMemberIn30000(benchmark::State& state) {
    const testing::TempDirectory dir;
    testing::writeFile(memberFileName, membersFile(largestFile));
    const ShortString<8> absent("NOBODY  ");
    // The member file is opened through the PC's files: a PC must be running.
    const sim::SimPc pc;
    for (auto _ : state) {
        // Cleared on each pass, as signIn does before its own lookup.
        memberFound = false;
        openMemberFile();
        findMember(absent);
        benchmark::DoNotOptimize(memberCount);
    }
    state.SetItemsProcessed(state.iterations() * largestFile);
}
BENCHMARK(BM_FindMemberIn30000)->Unit(benchmark::kMillisecond);

// The current member is M10, one of the names in the generated file, so the ranking is drawn for a
// member it holds.
void BM_RankingOf64(benchmark::State& state) {
    const testing::TempDirectory dir;
    testing::writeFile(memberFileName, membersFile(rankingCapacity));
    currentMember.name = ShortString<8>("M10     ");
    for (auto _ : state) {
        // showRanking ends its program instead of returning, so each pass needs a PC of its own,
        // and run hands back the exit status. Making the PC is part of the measured time.
        sim::SimPc pc;
        pc.typeAt(1.0, "x");
        const int status = pc.run([] { showRanking(3); });
        if (status != 0) state.SkipWithError("the ranking failed");
    }
}
BENCHMARK(BM_RankingOf64)->Unit(benchmark::kMicrosecond);

// The file is written once, before timing starts; each pass opens it and then exports, the same
// order as in signIn.
void BM_Export30000(benchmark::State& state) {
    const testing::TempDirectory dir;
    testing::writeFile(memberFileName, membersFile(largestFile));
    for (auto _ : state) {
        sim::SimPc pc;
        const int status = pc.run([] {
            openMemberFile();
            exportMembers(3);
        });
        if (status != 0) state.SkipWithError("the export failed");
    }
    state.SetItemsProcessed(state.iterations() * largestFile);
}
BENCHMARK(BM_Export30000)->Unit(benchmark::kMillisecond);

void BM_Import30000(benchmark::State& state) {
    const testing::TempDirectory dir;
    testing::writeFile(memberFileName, membersFile(largestFile));
    {
        // One export outside the timed loop prepares the text for the imports. The inner block
        // ends this PC before the loop makes the next one.
        sim::SimPc pc;
        pc.run([] {
            openMemberFile();
            exportMembers(3);
        });
    }
    // Nothing is put back between passes: each import starts from the files as the pass before
    // left them.
    for (auto _ : state) {
        sim::SimPc pc;
        const int status = pc.run([] {
            openMemberFile();
            importMembers(3);
        });
        if (status != 0) state.SkipWithError("the import failed");
    }
    state.SetItemsProcessed(state.iterations() * largestFile);
}
BENCHMARK(BM_Import30000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace klackk
