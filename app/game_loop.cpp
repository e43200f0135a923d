#include "app/game_loop.h"

#include "app/credits.h"
#include "app/start_up.h"
#include "console/block_digits.h"
#include "console/keyboard_clock.h"
#include "console/leave_program.h"
#include "console/speaker.h"
#include "console/text_screen.h"
#include "members/statistics.h"
#include "platform/host.h"
#include "text/number_format.h"
#include "words/target_line.h"

namespace klackk {

GameState game;

namespace {

constexpr std::uint8_t escapeKey = 27;

void writeAt(int col, int row, std::uint8_t colour, std::string_view text) {
    gotoXY(col, row);
    setColour(colour);
    putText(text);
}

void writeCharAt(int col, int row, std::uint8_t colour, char c) { writeAt(col, row, colour, std::string_view(&c, 1)); }

// A game may not run into the next day: its member gets the last score back
// before the message, so the next recent average is not spoiled.
[[noreturn]] void refuseNearMidnight() {
    abandonGameRecord();
    clearScreen();
    conWriteLn("Today meets tomorrow...");
    conWriteLn(concat({"    ", versionText, "  ", authorCredit, " "}));
    waitKey();
    leaveProgram(savedVideoMode, 1);
}

void startNewLine() {
    game.targetLine = buildTargetLine(game.wordRange);
    game.linePos = 1;
    game.lineLength = static_cast<std::int16_t>(game.targetLine.length());
    ++game.lineCount;
    writeAt(18, 1, 15, formatInt(game.lineCount, 2));
    showStatusLine(game.bonusSeconds, game.statusText);
    writeAt(1, 9, game.bonusSeconds > 0 ? 18 : 2, game.targetLine);
    writeCharAt(1, 10, 23, markerGlyph);
}

// The lap time and its text for the ticks of the game so far, worked out
// again only when the ticks have changed: a pass that comes before the next
// tick (a key's, the second's) shows the same figure.
struct LapShown {
    bool known = false;
    std::uint16_t ticks = 0;
    Real48 seconds;
    ShortString<8> text;
};
LapShown lapShown;

void showLapTime() {
    gotoXY(11, 14);
    setColour(7);
    const auto ticks = static_cast<std::uint16_t>(readTicks() - game.startTicks);
    if (!lapShown.known || ticks != lapShown.ticks) {
        lapShown.seconds = real48Product(integerToReal48(ticks), secondsPerTick);
        lapShown.text = formatReal(toDouble(lapShown.seconds), 5, 2);
        lapShown.ticks = ticks;
        lapShown.known = true;
    }
    game.lapSeconds = lapShown.seconds;
    putText(lapShown.text);
}

void judgeKey(char key) {
    const char expected = game.targetLine.at(static_cast<std::size_t>(game.linePos));
    if (sameLetter(key, expected)) {
        // The key as typed, not the expected character, goes under the line.
        writeCharAt(game.linePos, 10, 7, key);
        writeCharAt(game.linePos + 1, 10, 23, markerGlyph);
        ++game.linePos;
        ++game.hits;
        ++game.keysThisSecond;
        if (game.keysThisSecond > game.peakKeysPerSecond) game.peakKeysPerSecond = game.keysThisSecond;
        writeCharAt(18 + game.keysThisSecond, 14, 10, key);
    } else if (static_cast<std::uint8_t>(key) == escapeKey) {
        game.quitRequested = true;
    } else {
        game.missLog.append(expected);
        writeCharAt(10 + game.misses, 12, 13, expected);
        ++game.misses;
        soundMiss(soundOn);
    }

    game.score = static_cast<std::int16_t>(game.hits - game.misses);
    gotoXY(34, 3);
    setScoreColour(game.score);
    drawNumber3(static_cast<std::int16_t>(game.score < 0 ? -game.score : game.score));
    if (game.score > 0 && game.score % 50 == 0) {
        writeAt(4, 15, 7, concat({"(", formatInt(game.score, 3), "):", formatReal(toDouble(game.lapSeconds), 6, 2)}));
    }
    writeAt(23, 1, 15, concat({formatInt(game.hits, 3), " M:"}));
    putText(concat({formatInt(game.misses, 2), " "}));
}

// Whole seconds of the time of day count; should the day change during a
// game anyway, the time is up.
std::int16_t secondsLeft() {
    if (game.quitRequested) return 0;
    if (secondsOfDay() < game.startSeconds) return 0;
    const std::int32_t left = gameSeconds + game.bonusSeconds - (secondsOfDay() - game.startSeconds);
    return static_cast<std::int16_t>(left < 0 ? 0 : left);
}

// The scale's first peak characters are rewritten through the console path,
// which restores their characters but leaves the reverse video of the keys
// typed there: the best second so far stays as a bar.
void showSecondsLeft() {
    if (game.remaining != game.shownRemaining) {
        game.keysThisSecond = 0;
        const Text restored = substring(gaugeScale, 1, game.peakKeysPerSecond);
        if (!restored.empty()) {
            gotoXY(18, 14);
            conWrite(restored);
        }
        gotoXY(15, 3);
        setColour(timeColour(game.remaining));
        drawNumber3(game.remaining);
    }
    game.shownRemaining = game.remaining;
}

void grantBonusTime() {
    soundBonus(soundOn);
    game.lineLength = 0;
    game.bonusSeconds = bonusSecondsFor(game.score);
    game.remaining = game.bonusSeconds;
    // Every bonus line repeats the first word of the table.
    game.wordRange = 0;
    game.statusText = bonusBanner;
}

bool bonusEarned() {
    return game.remaining <= 0 && game.bonusSeconds == 0 && game.score >= bonusMinScore &&
           game.score % 10 == dayOfMonth() % 10;
}

}  // namespace

bool sameLetter(char typed, char expected) {
    return (static_cast<std::uint8_t>(typed) | 0x20) == (static_cast<std::uint8_t>(expected) | 0x20);
}

// The first test that holds wins: a negative score blinks whatever its size.
std::uint8_t scoreColour(std::int16_t score) {
    if (score < 0) return 20;
    if (score >= 400) return 7;
    if (score >= 300) return 4;
    if (score >= 250) return 5;
    if (score >= 200) return 6;
    if (score >= 150) return 2;
    if (score >= 100) return 3;
    return 1;
}

void setScoreColour(std::int16_t score) { setColour(scoreColour(score)); }

std::uint8_t timeColour(std::int16_t seconds) {
    if (seconds <= 5) return 20;
    if (seconds <= 10) return 4;
    if (seconds <= 30) return 3;
    return 2;
}

std::int16_t bonusSecondsFor(std::int16_t score) {
    if (score < 200) return 3;
    if (score < 250) return 5;
    return 10;
}

void showStatusLine(std::int16_t bonus, std::string_view text) {
    setColour(7);
    clearRow(9);
    if (bonus > 0) setColour(14);
    gotoXY(1, 10);
    putText(text);
}

void runGameLoop() {
    game.startTicks = readTicks();
    game.startSeconds = secondsOfDay();
    if (game.startSeconds >= latestStartSecond) refuseNearMidnight();
    game.linePos = 1;
    game.lineLength = 0;
    game.keysThisSecond = 0;
    game.peakKeysPerSecond = 0;

    do {
        if (game.linePos > game.lineLength) startNewLine();
        showLapTime();
        if (const auto key = static_cast<char>(pollKey()); key != 0) judgeKey(key);
        game.remaining = secondsLeft();
        host::tellFigures(game.score, game.hits, game.misses, game.remaining);
        showSecondsLeft();
        // The quit request is not looked at here: a bonus granted on the
        // pass that saw Escape lasts that one pass.
        if (bonusEarned()) grantBonusTime();
    } while (game.remaining > 0 && game.missLog.length() < missLimit);

    writeAt(11, 14, 7, "**.**");
    soundTimeUp(soundOn);
    game.bonusSeconds = 0;
    game.statusText = statusAtRest;
    showStatusLine(0, game.statusText);
}

}  // namespace klackk
