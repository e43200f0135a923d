#include "app/sign_in.h"

#include <array>

#include "app/credits.h"
#include "app/start_up.h"
#include "console/keyboard_clock.h"
#include "console/leave_program.h"
#include "console/notice.h"
#include "console/text_screen.h"
#include "members/export_import.h"
#include "members/member_file.h"
#include "members/statistics.h"
#include "platform/host.h"
#include "platform/pc.h"

namespace klackk {
namespace {

constexpr std::string_view blankName = "        ";

// KLACK in block letters, rows 3 to 7; "#" stands for the full block. Each
// row is written to its full length, trailing blanks included, so the texts
// after rows 2 and 3 land in their columns.
constexpr std::array<std::string_view, 5> logoRows = {
    "# #  #     #   ###  # #",
    "# #  #    # #  #    # #",
    "##   #    ###  #    ## ",
    "# #  #    # #  #    # #",
    "# #  ###  # #  ###  # # ",
};
// The third row is cut from 23 characters to 22, so the text written after it starts in column 23,
// while " for" after the second row starts in column 24.
constexpr std::array<std::size_t, 5> logoRowLengths = {23, 23, 22, 23, 24};

bool isMaintenanceName(const ShortString<8>& name) { return name == exportName || name == importName; }

// Where the host keeps them from its players (a student's page of a class),
// the maintenance names are refused before the member file is opened, so
// nothing is made or changed; a key, and the sign-in begins again.
void refuseMaintenanceName(const ShortString<8>& name) {
    std::string_view shown = name.view();
    while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
    showNotice(concat({shown, " is for the teacher, m(..)m"}), "Press a key and sign in as yourself.");
    waitKey();
    hideNotice();
    // A name from the command line would be refused again and again.
    if (nameArgCount > 0) leaveProgram(savedVideoMode, 1);
}

}  // namespace

Text upperName(std::string_view text) {
    Text upper;
    for (const char c : text) upper.append(upCase(c));
    return upper;
}

// The first 8 characters in capitals, blank-filled; a blank name is the guest.
ShortString<8> memberName(std::string_view typed) {
    // The eight added blanks fill a short name and are cut off a long one: "bob" becomes "BOB" and
    // five blanks. Leading blanks are kept, so " bob" is another member.
    const ShortString<8> name(concat({upperName(typed), blankName}));
    return name == blankName ? ShortString<8>(guestName) : name;
}

void showTitle() {
    clearScreen();
    setColour(15);
    gotoXY(1, 1);
    putText(" Hey! Welcome to the KLACK-OLYMPIC !!   ");
    setColour(7);
    for (std::size_t i = 0; i < logoRows.size(); ++i) {
        gotoXY(1, static_cast<int>(3 + i));
        Text row;
        for (const char c : logoRows[i].substr(0, logoRowLengths[i])) row.append(c == '#' ? static_cast<char>(0xDB) : c);
        while (row.length() < logoRowLengths[i]) row.append(' ');
        putText(row);
        // The cursor still stands behind the row just written, so these texts need no gotoXY.
        if (i == 1) putText(" for");
        if (i == 2) putText("   HP95/100/200LX");
    }
    setColour(15);
    putText(concat({"  ", authorCredit, " "}));
    gotoXY(27, 15);
    putText(versionText);
}

bool confirmPlayer(std::uint8_t savedMode) {
    host::tellDoing(host::Doing::confirm);
    gotoXY(12, 13);
    setColour(23);
    putText("OK? (Yes/No/Quit)");
    setColour(7);
    flushKeys();
    // Codes below 27 (no key, Enter, the control letters, the 0 before an
    // extended key's scan code) are passed over.
    const KeysAwaited awaited(KeyWait::answer);
    std::uint8_t key = 0;
    do {
        key = pollKey();
    } while (key < 27);
    const char answer = upCase(static_cast<char>(key));
    if (key == 27 || answer == 'Q') leaveProgram(savedMode, 0);
    return answer == 'Y';
}

void signIn() {
    for (;;) {
        clearScreen();
        memberFound = false;
        host::tellName({});
        host::tellDoing(host::Doing::name);
        if (nameArgCount == 0) {
            showTitle();
            setColour(7);
            gotoXY(10, 9);
            conWrite("Your Name? ");
            setCursorVisible(true);
            nameText.len = static_cast<std::uint8_t>(dosReadLine(nameText.chars.data(), nameText.capacity));
            setCursorVisible(false);
        }
        currentMember.name = memberName(nameText);
        if (isMaintenanceName(currentMember.name) && !host::maintenanceNamesAllowed()) {
            refuseMaintenanceName(currentMember.name);
            continue;
        }

        openMemberFile();
        if (currentMember.name == exportName) exportMembers(savedVideoMode);
        if (currentMember.name == importName) importMembers(savedVideoMode);
        findMember(currentMember.name);
        if (memberFileCrowded()) refuseCrowdedMemberFile();

        gotoXY(10, 11);
        setColour(7);
        if (memberFound) {
            putText(concat({currentMember.name, " : "}));
            setColour(15);
            putText(rankTitle(currentMember.best.get()));
        } else {
            conWriteLn(concat({currentMember.name, " : New Entry"}));
            reserveNewMember();
        }
        host::tellName(currentMember.name);

        if (nameArgCount > 0) return;
        if (confirmPlayer(savedVideoMode)) return;
    }
}

}  // namespace klackk
