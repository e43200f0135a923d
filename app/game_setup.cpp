#include "app/game_setup.h"

#include "app/credits.h"
#include "app/game_loop.h"
#include "app/race_game.h"
#include "app/start_up.h"
#include "console/block_digits.h"
#include "console/keyboard_clock.h"
#include "console/speaker.h"
#include "console/text_screen.h"
#include "members/member_file.h"
#include "members/statistics.h"
#include "platform/host.h"
#include "words/target_line.h"

namespace klackk {
namespace {

void resetGameState() {
    game.hits = 0;
    game.misses = 0;
    game.missLog = ShortString<80>();
    game.quitRequested = false;
    game.statusText = statusAtRest;
    game.score = 0;
    game.lineCount = 0;
    game.bonusSeconds = 0;
    game.wordRange = wholeWordTable;
    game.shownRemaining = gameSeconds;
}

// Texts of the console path keep the normal attribute the cleared screen
// gave their cells, whatever colour is selected: only the header row is
// reverse video and only "/sec" blinks.
void drawStaticScreen() {
    gotoXY(1, 1);
    setColour(9);
    putText(versionText);
    setColour(15);
    putText(" S: 1 H:  0 M: 0 ");
    setColour(10);
    putText("         ");
    gotoXY(33, 1);
    putText(currentMember.name);
    gotoXY(3, 14);
    setColour(7);
    putText("Lap TM:");
    gotoXY(2, 3);
    conWrite("TIME:");
    gotoXY(15, 3);
    setColour(timeColour(gameSeconds));
    drawNumber3(gameSeconds);
    gotoXY(20, 3);
    conWrite("SCORE:");
    gotoXY(34, 3);
    setScoreColour(game.score);
    drawNumber3(game.score);
    gotoXY(4, 12);
    conWrite("MISS: ");
    // The slots of the miss bar, one write each.
    for (std::size_t slot = 0; slot < missLimit; ++slot) conWrite("=");
    gotoXY(18, 14);
    conWrite(gaugeScale);
    gotoXY(18, 15);
    setColour(1);
    putText("0    5    10   15 ");
    setColour(17);
    putText("/sec");
}

// Three lamps turn from O to 0 one clock second apart; play begins one
// second after "GO !!!!". Keys typed before the go sound never count.
void giveStartSignal() {
    gotoXY(13, 9);
    setColour(4);
    putText("O ");
    putText("O ");
    setColour(2);
    putText("O ");
    waitNextSecond();
    playStartJingle(soundOn);
    putText("  ");
    setColour(20);
    putText("READY !");
    waitNextSecond();
    gotoXY(13, 9);
    setColour(4);
    putText("0 ");
    soundCountTick(soundOn);
    waitNextSecond();
    putText("0 ");
    soundCountTick(soundOn);
    waitNextSecond();
    setColour(2);
    putText("0 ");
    putText("  ");
    setColour(2);
    putText("GO !!!!");
    soundGo(soundOn);
    flushKeys();
    waitNextSecond();
}

}  // namespace

// A game confirmed during a race's join window is the race's: it waits on
// its drawn screen for the window's close, the member's record already
// stored, so that the games of the race all start from the same moment
// with no file between it and their start signals.
void setUpGame() {
    endRaceLines();
    const std::optional<Race> race = joinOpenRace();
    if (soundOn) speakerOff();  // already off: it changes nothing, but readies the speaker for the jingle
    if (!beginGameRecord()) refuseCrowdedMemberFile();
    resetGameState();
    host::tellFigures(0, 0, 0, gameSeconds);
    host::tellDoing(host::Doing::game);
    clearScreen();
    drawStaticScreen();
    if (race) {
        waitForRaceStart(*race);
        startRaceLines(race->seed);
    }
    giveStartSignal();
}

}  // namespace klackk
