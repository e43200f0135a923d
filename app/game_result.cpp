/*
 * Closes a finished game: the totals left in game are stored, then passed to the race and the
 * host, then shown, and the player's answer decides whether another round runs. The miss rate is
 * worked out before the record is stored, and figures go out only once storing has succeeded. The
 * rank line waits for two changes of the clock second after the result line.
 */
#include "app/game_result.h"

#include "app/game_loop.h"
#include "app/race_game.h"
#include "app/start_up.h"
#include "console/keyboard_clock.h"
#include "console/speaker.h"
#include "console/text_screen.h"
#include "members/member_file.h"
#include "members/statistics.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "text/number_format.h"

namespace klackk {
namespace {

// Centred in columns 1 to 40: the message, " Your Rank : " and the title.
void showRankLine() {
    const ShortString<16> title = rankTitle(game.score);
    const int length = static_cast<int>(recordMessage.length() + title.length());
    // The 27 is the 40 columns less the 13 of " Your Rank : ". An 11-character message with a
    // 6-character title gives (27 - 17) / 2 + 1 = 6, so the 30 characters fill columns 6 to 35.
    gotoXY((27 - length) / 2 + 1, 10);
    setColour(23);
    putText(recordMessage);
    if (recordMessage == std::string_view("New record!")) soundNewRecord(soundOn);
    setColour(7);
    putText(" Your Rank : ");
    setColour(15);
    putText(title);
}

}  // namespace

bool askYesNo() {
    // Keys still queued from before the question must not answer it.
    flushKeys();
    const KeysAwaited awaited(KeyWait::yesNo);
    char letter = 0;
    do {
        letter = upCase(static_cast<char>(pollKey()));
    } while (letter != 'Y' && letter != 'N');
    return letter == 'Y';
}

bool showGameResult() {
    game.score = static_cast<std::int16_t>(game.hits - game.misses);
    gameMissRate = computeGameMissRate(game.hits, game.misses);
    // The refusal does not return, so a game that could not be stored reaches neither the race nor
    // the result line.
    if (!endGameRecord(game.hits, game.misses, game.score)) refuseCrowdedMemberFile();
    const Text missRate = formatReal(toDouble(gameMissRate), 4, 1);
    tellTheRace(game.score, game.hits, game.misses, missRate.view());
    host::tellFigures(game.score, game.hits, game.misses, 0);
    host::tellDoing(host::Doing::result);

    gotoXY(2, 9);
    conWriteLn(concat({"GAME OVER !  SCORE:", formatInt(game.score, 3), " MISS-RATE:", missRate, "%"}));
    waitNextSecond();
    waitNextSecond();
    showRankLine();
    playFanfare(soundOn, game.score);
    gotoXY(13, 13);
    setColour(23);
    putText("Try again? (Y/N)");
    gotoXY(29, 13);
    setColour(7);
    return askYesNo();
}

}  // namespace klackk
