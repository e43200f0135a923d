#include "members/ranking.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/keyboard_clock.h"
#include "console/leave_program.h"
#include "console/text_screen.h"
#include "members/member_file.h"
#include "members/statistics.h"
#include "platform/dos_errors.h"
#include "platform/dos_file.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "platform/runtime_error.h"
#include "text/number_format.h"

namespace klackk {
namespace {

using RankingTable = std::array<MemberRecord, rankingCapacity>;
constexpr std::size_t rankingTableBytes = sizeof(RankingTable);
// 64 records of 42 bytes.
static_assert(rankingTableBytes == 2688);

constexpr int screenPositions = 12;
// Position p goes on row p + 2, so the twelve fill rows 3 to 14 and a player placed lower gets row
// 15.
constexpr int firstRankingRow = 3;
constexpr int playerBelowRow = 15;
constexpr std::uint8_t playerColour = 20;

constexpr std::string_view screenHeader = "    Recent  Name    Average Best   Miss%";
constexpr std::string_view reportHeader = "    Recent  Name      Rank              Average   Best    Miss%";
constexpr std::string_view lineEnd = "\r\n";

double recentOf(const MemberRecord& record) { return toDouble(record.recent); }

// Descending by recent average. Only a strictly lower average moves down, so
// members with equal averages keep their order in the member file.
void sortByRecent(std::span<MemberRecord> slots) {
    const std::size_t n = slots.size();
    // Each pass carries the highest remaining average up from the bottom to slot i - 2: 10, 30, 20
    // becomes 30, 10, 20, then 30, 20, 10. With no record or one, the loop is skipped.
    for (std::size_t i = 2; i <= n; ++i) {
        for (std::size_t j = n; j >= i; --j) {
            if (recentOf(slots[j - 2]) < recentOf(slots[j - 1])) {
                // The shared recordBuffer serves as swap space, so its earlier contents are lost.
                recordBuffer = slots[j - 2];
                slots[j - 2] = slots[j - 1];
                slots[j - 1] = recordBuffer;
            }
        }
    }
}

// Eight blanks are enough to fill the column even for an empty name; ShortString<8> has to drop
// the surplus.
ShortString<8> blankFilledName(const ShortString<8>& name) { return ShortString<8>(concat({name, "        "})); }

// A name's control bytes would act on the terminal of whoever lists the
// report; the screen shows them as the code page's glyphs.
ShortString<8> reportName(const ShortString<8>& name) {
    ShortString<8> shown = blankFilledName(name);
    for (std::size_t i = 0; i < shown.length(); ++i) {
        const auto c = static_cast<unsigned char>(shown.chars[i]);
        if (c < 0x20 || c == 0x7F) shown.chars[i] = '?';
    }
    return shown;
}

Text screenRow(std::int16_t rankNumber, const MemberRecord& member) {
    return concat({formatInt(rankNumber, 2), "  ", formatReal(recentOf(member), 6, 2), "  ", blankFilledName(member.name), " ",
                   formatReal(toDouble(careerAverage(member)), 6, 2), formatInt(member.best.get(), 5),
                   formatReal(toDouble(missRate(member)), 7, 2), "%"});
}

// Columns 5 on; the rank number and its two blanks are written first.
Text reportLineRest(const MemberRecord& member) {
    // Eleven blanks bring even the shortest title, Cadet, to the full 16 characters, so the
    // columns after it line up.
    const ShortString<16> title(concat({rankTitle(member.best.get()), "           "}));
    return concat({formatReal(recentOf(member), 6, 2), "  ", reportName(member.name), "  ", title, "  ",
                   formatReal(toDouble(careerAverage(member)), 7, 2), formatInt(member.best.get(), 7),
                   formatReal(toDouble(missRate(member)), 8, 2), "%"});
}

Text reportTitle(const ShortString<10>& date, const ShortString<8>& time) {
    return concat({"******* KLACKK ver 1.0  / RANKING: ", date, " ", time, " ********"});
}

void writeLine(ReplacementFile& report, std::string_view text) {
    report.write(text);
    report.write(lineEnd);
}

constexpr std::string_view tooManyToRank = "Too many members to make ranking, m(..)m";

// Counted under the lock now, not at sign-in: other players may have joined
// meanwhile. Read whole into a table from the heap and sorted; none read
// when they are more than the table holds.
std::optional<std::span<MemberRecord>> readRanking(std::unique_ptr<RankingTable>& table) {
    reopenMemberFile();
    const std::int32_t records = recordsInMemberFile();
    if (records > rankingCapacity) {
        closeMemberFile();
        return std::nullopt;
    }
    memberCount = static_cast<std::int16_t>(records);
    if (!heapCanSupply(rankingTableBytes)) runtimeError(heapExhaustedError);
    table = std::make_unique<RankingTable>();
    const std::span<MemberRecord> slots(table->data(), static_cast<std::size_t>(records));
    readMembers(0, slots);
    closeMemberFile();
    sortByRecent(slots);
    return slots;
}

// Members with equal recent averages share the number of the first of them.
std::int16_t rankNumberAt(std::span<const MemberRecord> slots, int p, std::int16_t previous) {
    if (p > 1 && recentOf(slots[static_cast<std::size_t>(p - 1)]) < recentOf(slots[static_cast<std::size_t>(p - 2)]))
        return static_cast<std::int16_t>(p);
    return previous;
}

// Written over the last result screen, through the console path.
[[noreturn]] void refuseRanking(std::uint8_t savedMode) {
    gotoXY(1, 10);
    conWriteLn(tooManyToRank);
    waitKey();
    leaveProgram(savedMode, 1);
}

}  // namespace

void showRanking(std::uint8_t savedMode) {
    host::tellDoing(host::Doing::ranking);
    const ShortString<10> date = dateText();
    const ShortString<8> time = timeText();

    std::unique_ptr<RankingTable> table;
    const std::optional<std::span<MemberRecord>> ranked = readRanking(table);
    if (!ranked) refuseRanking(savedMode);
    const std::span<MemberRecord> slots = *ranked;
    const auto records = static_cast<int>(slots.size());

    ReplacementFile report(rankingFileName);
    clearScreen();
    setColour(10);
    putText(concat({"** KLACK RANKING ** /", date, " ", time}));
    gotoXY(1, 2);
    writeLine(report, reportTitle(date, time));
    writeLine(report, "");
    setColour(3);
    putText(screenHeader);
    writeLine(report, reportHeader);
    writeLine(report, "");

    std::int16_t rankNumber = 1;
    for (int p = 1; p <= records; ++p) {
        const MemberRecord& member = slots[static_cast<std::size_t>(p - 1)];
        rankNumber = rankNumberAt(slots, p, rankNumber);
        report.write(concat({formatInt(rankNumber, 2), "  "}));
        const bool isPlayer = member.name == currentMember.name;
        setColour(isPlayer ? playerColour : 7);
        gotoXY(1, p <= screenPositions ? p + firstRankingRow - 1 : playerBelowRow);
        if (p <= screenPositions || isPlayer) putText(screenRow(rankNumber, member));
        writeLine(report, reportLineRest(member));
    }
    report.commit();

    setColour(7);
    table.reset();
    waitKey();
    leaveProgram(savedMode, 0);
}

// The teacher's view: the same report, with nothing shown and nothing
// written. No member file yet is no member.
void handRanking() {
    const ShortString<10> date = dateText();
    const ShortString<8> time = timeText();
    std::unique_ptr<RankingTable> table;
    std::span<MemberRecord> slots;
    if (regularFileExists(memberFileName)) {
        const std::optional<std::span<MemberRecord>> ranked = readRanking(table);
        if (!ranked) host::endErrand(1, tooManyToRank);
        slots = *ranked;
    }
    const Text title = reportTitle(date, time);
    std::string report;
    for (const std::string_view line : {std::string_view(title), std::string_view(), reportHeader, std::string_view()}) {
        report += line;
        report += lineEnd;
    }
    std::int16_t rankNumber = 1;
    for (int p = 1; p <= static_cast<int>(slots.size()); ++p) {
        rankNumber = rankNumberAt(slots, p, rankNumber);
        report += concat({formatInt(rankNumber, 2), "  ", reportLineRest(slots[static_cast<std::size_t>(p - 1)]), lineEnd});
    }
    host::handFile(rankingFileName, report);
    host::endErrand(0);
}

}  // namespace klackk
