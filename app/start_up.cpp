#include "app/start_up.h"

#include "app/credits.h"
#include "app/game_loop.h"
#include "app/game_result.h"
#include "app/game_setup.h"
#include "app/sign_in.h"
#include "console/keyboard_clock.h"
#include "console/leave_program.h"
#include "console/text_screen.h"
#include "members/export_import.h"
#include "members/member_file.h"
#include "members/new_term.h"
#include "members/ranking.h"
#include "members/statistics.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "text/number_format.h"
#include "words/target_line.h"

namespace klackk {

bool soundOn = true;
std::uint8_t savedVideoMode = 0;
ShortString<255> nameText;
std::int16_t nameArgCount = 0;

namespace {

// The words of the command tail, split at blanks and tabs: no quoting, so an
// argument holding a blank counts as two words.
bool nextWord(std::string_view& tail, std::string_view& word) {
    const std::size_t start = tail.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    tail.remove_prefix(start);
    const std::size_t end = std::min(tail.find_first_of(" \t"), tail.size());
    word = tail.substr(0, end);
    tail.remove_prefix(end);
    return true;
}

// An option is judged by its second character alone, so "-silent" and "/S"
// silence too; any other option, a lone "-" included, shows the usage.
void readCommandLine() {
    std::string_view tail = dosCommandTail();
    std::string_view word;
    while (nextWord(tail, word)) {
        const ShortString<16> argText(word);
        const std::string_view arg = argText.view();
        if (arg[0] == '-' || arg[0] == '/') {
            if (arg.size() >= 2 && (arg[1] == 's' || arg[1] == 'S')) {
                soundOn = false;
                continue;
            }
            showUsage();
            dosExit(1);
        }
        nameText = argText;
        ++nameArgCount;
    }
}

// The teacher's operations on the class's member file, for the class's
// server: nothing is played or shown, and each ends the program.
[[noreturn]] void runErrand(host::Errand errand) {
    switch (errand) {
    case host::Errand::ranking: handRanking();
    case host::Errand::exportText: handExportText();
    case host::Errand::importText: importHandedText();
    case host::Errand::newTerm: startNewTerm();
    case host::Errand::play: break;
    }
    dosExit(0);
}

void playGames() {
    do {
        setUpGame();
        runGameLoop();
    } while (showGameResult());
}

}  // namespace

void showUsage() {
    conWriteLn(concat({versionText, " for HP95/100/200LX"}));
    conWriteLn(concat({"                      ", authorCredit}));
    conWriteLn("Usage: klackk [yourname] [options]");
    conWriteLn("options: -s for silence");
    conWriteLn("         -? for this help");
}

// Written through the console path over what the screen shows, as the
// ranking's refusal is; the member file is closed and untouched.
void refuseCrowdedMemberFile() {
    gotoXY(1, 10);
    conWriteLn("Too many members in klackk.mem, m(..)m");
    waitKey();
    leaveProgram(savedVideoMode, 1);
}

void runProgram() {
    try {
        seedRandom();
        resetMemberRecords();
        soundOn = true;
        nameArgCount = 0;
        nameText = ShortString<255>();
        if (const host::Errand errand = host::errand(); errand != host::Errand::play) runErrand(errand);
        readCommandLine();
        savedVideoMode = getVideoMode();
        setVideoMode(monochromeTextMode);
        setCursorVisible(false);
        signIn();
        playGames();
        showRanking(savedVideoMode);
    } catch (const TerminationSignal& signal) {
        // Told to hang up or stop: a game still running gives its member
        // back the last score before the program goes, or says it could not.
        if (abandonGameRecordOnTheWayOut()) endBySignal(signal.signalNumber);
        endBySignal(signal.signalNumber, concat({"klackk: ", memberFileName, ": another player held it for ",
                                                 formatInt(lockOnTheWayOutSeconds, 0),
                                                 " seconds; the last score was not put back\n"}));
    }
}

}  // namespace klackk
