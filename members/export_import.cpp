#include "members/export_import.h"

#include <optional>
#include <string>
#include <string_view>

#include "console/keyboard_clock.h"
#include "console/leave_program.h"
#include "console/text_screen.h"
#include "members/member_file.h"
#include "platform/dos_file.h"
#include "platform/host.h"
#include "text/number_format.h"
#include "text/text_file.h"

namespace klackk {
namespace {

// A line end or the text's end mark inside a name or a date (only a crafted
// member file holds one) would cut the line or the text short for the import:
// such a byte is written as '?', so that every export imports.
template <std::size_t N>
ShortString<N> exportedField(ShortString<N> field) {
    for (std::size_t i = 0; i < field.length(); ++i) {
        const char c = field.chars[i];
        if (c == '\r' || c == '\n' || c == textEndMark) field.chars[i] = '?';
    }
    return field;
}

// The name runs straight into the date: both are read back by their exact
// lengths, and the real's sign position puts two blanks before a positive one.
Text exportLine(const MemberRecord& member) {
    return concat({exportedField(member.name), exportedField(member.joined), " ", formatInt(member.games.get(), 0), " ", formatInt(member.totalHits.get(), 0), " ",
                   formatInt(member.totalMisses.get(), 0), " ", formatInt(member.best.get(), 0), " ",
                   formatRealSci(toDouble(member.recent), 17), " ", formatInt(member.last.get(), 0), " ",
                   formatInt(member.previous.get(), 0), "\r\n"});
}

std::int16_t low16(std::int32_t value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value)); }

// A record from one line; the bytes past a short name or date are zeros.
void readRecordLine(TextReader& reader, MemberRecord& into) {
    into = MemberRecord{};
    into.name = readField<8>(reader);
    into.joined = readField<10>(reader);
    into.games.set(low16(readInt(reader)));
    into.totalHits.set(readInt(reader));
    into.totalMisses.set(readInt(reader));
    into.best.set(low16(readInt(reader)));
    into.recent = toReal48(readReal(reader));
    into.last.set(low16(readInt(reader)));
    into.previous.set(low16(readInt(reader)));
    readLineEnd(reader);
}

// Every record's line, from where the open member file stands to its end.
template <typename Take>
void forEachExportLine(Take take) {
    MemberBlock block;
    while (!memberFileAtEnd()) {
        const std::size_t records = readNextMembers(block);
        for (std::size_t i = 0; i < records; ++i) {
            recordBuffer = block[i];
            take(exportLine(recordBuffer));
        }
    }
}

// With the member file open and locked: every line is read once before
// anything is written, so a malformed number (runtime error 106) ends the
// program with the member file as it was and nothing half-built beside it.
// The records it now holds. `name` is what a malformed number's runtime
// error calls the text.
std::int32_t rebuildMemberFile(std::string_view text, std::string_view name) {
    TextReader reader{text, 0, name};
    std::int32_t records = 0;
    for (; !textAtEnd(reader); ++records) readRecordLine(reader, recordBuffer);

    // Where the file is: through the player's own link to a member file
    // shared elsewhere, that file is replaced and the link kept.
    ReplacementFile rebuilt(openedMemberFile());
    reader.position = 0;
    while (!textAtEnd(reader)) {
        readRecordLine(reader, recordBuffer);
        rebuilt.write(std::string_view(reinterpret_cast<const char*>(&recordBuffer), memberRecordBytes));
    }
    // Renamed into place while the old file's lock is held; whoever waits
    // for that lock then finds the name moved on and opens the new file.
    rebuilt.commit();
    return records;
}

}  // namespace

void exportMembers(std::uint8_t savedMode) {
    ReplacementFile text(exportFileName);
    forEachExportLine([&text](std::string_view line) { text.write(line); });
    closeMemberFile();
    text.commit();
    leaveProgram(savedMode, 0);
}

void importMembers(std::uint8_t savedMode) {
    if (!regularFileExists(exportFileName)) {
        // Not held while the player reads the message.
        closeMemberFile();
        conWrite("Can't find: ");
        conWriteLn(exportFileName);
        waitKey();
        leaveProgram(savedMode, 1);
    }
    DosFile textFile = DosFile::open(exportFileName, DosFile::Access::readOnly);
    const std::string text = textFile.readRest();
    textFile.close();
    rebuildMemberFile(text, exportFileName);
    closeMemberFile();
    leaveProgram(savedMode, 0);
}

// No member file yet exports no line, and none is made.
void handExportText() {
    std::string text;
    if (regularFileExists(memberFileName)) {
        reopenMemberFile();
        forEachExportLine([&text](std::string_view line) { text += line; });
        closeMemberFile();
    }
    host::handFile(exportFileName, text);
    host::endErrand(0);
}

// The member file is left alone while the text comes in: it is locked only
// for the import itself.
void importHandedText() {
    const std::optional<std::string> text = host::errandText(largestExportBytes);
    if (!text) host::endErrand(1, "The text is longer than any export of klackk.mem");
    openMemberFile();
    const std::int32_t members = rebuildMemberFile(*text, "the export text");
    closeMemberFile();
    host::endErrand(0, concat({"klackk.mem holds ", formatInt(members, 0), members == 1 ? " member now." : " members now."}));
}

}  // namespace klackk
