// The real program under the terminal types and locales that players have:
// a game's block digits and marker must be readable on each (plain ASCII
// where the locale takes no UTF-8), and every run must end with status 0 and
// the terminal's modes as they were.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_directory.h"
#include "tests/support/tmux_window.h"
#include "tests/support/vterm_screen.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_BINARY;
constexpr int screenRows = 25;
constexpr int screenColumns = 80;

using Rows = std::vector<std::string>;

Rows rowsOf(const VtermScreen& screen) {
    Rows rows;
    for (int row = 0; row < screen.rows(); ++row) rows.push_back(screen.text(row));
    return rows;
}

ShownCell blinking(char32_t glyph) { return ShownCell{.glyph = glyph, .blink = true}; }

// The screen for a failure message: the glyphs, and under each row the
// looks of its cells (R reverse, K blinking, X both, B bold, U underline).
std::string picture(const VtermScreen& screen) {
    std::string out = "\n";
    for (int row = 0; row < screen.rows(); ++row) {
        std::string looks;
        for (int column = 0; column < screen.columns(); ++column) {
            const ShownCell cell = screen.cell(row, column);
            looks += cell.reverse && cell.blink ? 'X' : cell.reverse ? 'R' : cell.blink ? 'K' : cell.bold ? 'B' : cell.underline ? 'U' : '.';
        }
        out += screen.text(row) + "\n" + looks + "\n";
    }
    return out;
}

// How the game is played there: keys in, the screen as the player sees it,
// and at the end the exit status with the terminal's modes before and after.
class Player {
public:
    virtual ~Player() = default;
    virtual void type(std::string_view keys) = 0;
    // The screen as it is now, read through the terminal emulator.
    virtual const VtermScreen& shown() = 0;
    Rows screen() { return rowsOf(shown()); }
    struct End {
        std::optional<int> status;
        std::string modesBefore;
        std::string modesAfter;
    };
    virtual End finish() = 0;
    // Every byte the program wrote to its terminal, once it has written `last`.
    virtual std::string output(std::string_view last) = 0;

    bool waitFor(const std::function<bool(const Rows&)>& shown, double seconds) {
        return eventually([&] { return shown(screen()); }, seconds, [this](std::chrono::milliseconds) { pause(); });
    }
    bool waitForText(std::string_view text, double seconds) {
        return waitFor([&](const Rows& rows) {
            for (const std::string& row : rows) {
                if (row.find(text) != std::string::npos) return true;
            }
            return false;
        }, seconds);
    }

protected:
    virtual void pause() = 0;
};

class PtyPlayer : public Player {
public:
    PtyPlayer(const std::string& term, const std::string& locale, const std::string& directory)
        : session_(program, {.arguments = {"-s"}, .term = term, .locale = locale, .workingDirectory = directory}) {}

    void type(std::string_view keys) override { session_.send(keys); }
    const VtermScreen& shown() override {
        const std::string& output = session_.output();
        screen_.feed(std::string_view(output).substr(fed_));
        fed_ = output.size();
        return screen_;
    }
    End finish() override {
        const std::optional<int> status = session_.waitForExit(20);
        return {status, session_.modesAtStart(), session_.terminalModes()};
    }
    std::string output(std::string_view last) override {
        session_.waitForText(last, 20);
        return session_.output();
    }

private:
    void pause() override { session_.waitForText("\x01", 0.05); }  // reads what comes meanwhile
    PtySession session_;
    VtermScreen screen_{screenRows, screenColumns};
    std::size_t fed_ = 0;
};

// The program in a tmux window, where the terminal is tmux's own; a shell
// around it notes the modes of tmux's terminal and the exit status, and
// starts the program once tmux copies what the window gets into a file.
class TmuxPlayer : public Player {
public:
    TmuxPlayer(const std::string& term, const std::string& locale, const std::filesystem::path& directory)
        : directory_(directory),
          window_("cd '" + directory.string() + "' && stty -g > modes-before; " +
                  "while [ ! -e copied ]; do sleep 0.01; done; env TERM=" + term + " LANG=" + locale +
                  " LC_ALL=" + locale + " '" + program + "' -s; echo $? > status; stty -g > modes-after; sleep 60",
                  screenRows, screenColumns) {
        EXPECT_TRUE(window_.started());
        EXPECT_TRUE(window_.copyOutputTo(directory / "output"));
        writeFile(directory / "copied", "");
    }

    void type(std::string_view keys) override { EXPECT_TRUE(window_.sendBytes(keys)); }
    // tmux's own picture of its window, attributes as SGR sequences, drawn
    // row by row into a fresh emulator.
    const VtermScreen& shown() override {
        const Rows lines = window_.rowsWithLooks();
        screen_ = std::make_unique<VtermScreen>(screenRows, screenColumns);
        for (std::size_t row = 0; row < lines.size() && row < screenRows; ++row) {
            screen_->feed("\x1b[0m\x1b[" + std::to_string(row + 1) + ";1H" + lines[row]);
        }
        return *screen_;
    }
    End finish() override {
        const std::filesystem::path statusFile = directory_ / "status";
        eventually([&] { return !readFile(directory_ / "modes-after").empty(); }, 20);
        const std::string status = readFile(statusFile);
        if (status.empty()) return {};
        return {std::stoi(status) << 8, readFile(directory_ / "modes-before"), readFile(directory_ / "modes-after")};
    }
    std::string output(std::string_view last) override {
        std::string bytes;
        eventually([&] {
            bytes = readFile(directory_ / "output");
            return withoutEscapes(bytes).find(last) != std::string::npos;
        }, 20);
        return bytes;
    }

private:
    void pause() override { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
    std::filesystem::path directory_;
    TmuxWindow window_;
    std::unique_ptr<VtermScreen> screen_;
};

struct CompatCase {
    std::string term;
    std::string locale;
    bool insideTmux;
};

void PrintTo(const CompatCase& c, std::ostream* out) {
    *out << "TERM=" << c.term << " LC_ALL=" << c.locale << (c.insideTmux ? " inside tmux" : "");
}

// One game from the name to the ranking under one terminal type and locale.
void playUnder(const CompatCase& c, Player* player) {
    const bool utf8 = c.locale != "C";
    const std::string block = utf8 ? "\u2588" : "#";
    const std::string marker = utf8 ? "\u2584" : "_";
    const std::string threeDigitsTopRow = block + block + block + " " + block + block + block + " " + block + block + block;

    ASSERT_TRUE(player->waitForText("Your Name?", 20));
    player->type("bob\r");
    ASSERT_TRUE(player->waitForText("OK? (Yes/No/Quit)", 20));
    player->type("y");
    // The time (060 or 059) and the score (000) both start with a full top row.
    const bool gameShown = player->waitFor([&](const Rows& rows) {
        return rows.size() > 9 && rows[9].rfind(marker, 0) == 0 && rows[2].find("TIME:" + threeDigitsTopRow) == 1 &&
               rows[2].find("SCORE:" + threeDigitsTopRow) != std::string::npos;
    }, 20);
    ASSERT_TRUE(gameShown) << picture(player->shown());
    const VtermScreen& game = player->shown();
    const std::string expected = rowsOf(game)[8].substr(0, 1);
    // The header row is reverse video over the game's 40 columns, and no further.
    for (int column = 0; column < 40; ++column) EXPECT_TRUE(game.cell(0, column).reverse) << column << picture(game);
    EXPECT_TRUE(game.cell(0, 40).plain()) << picture(game);
    // The marker and "/sec" blink, the gauge's scale beside them does not.
    EXPECT_EQ(game.cell(9, 0), blinking(utf8 ? U'\u2584' : U'_')) << picture(game);
    for (int column = 35; column < 39; ++column) {
        EXPECT_EQ(game.cell(14, column), blinking(U"/sec"[column - 35])) << picture(game);
    }
    EXPECT_EQ(game.cell(14, 17), ShownCell{U'0'}) << picture(game);
    // A cell the game never writes shows nothing.
    EXPECT_EQ(game.cell(24, 79), ShownCell{}) << picture(game);

    // A wrong key: the expected character shows reversed in the miss bar.
    player->type("1");
    ASSERT_TRUE(player->waitFor([&](const Rows&) { return player->shown().cell(11, 9).reverse; }, 20))
        << picture(player->shown());
    EXPECT_EQ(utf8Of(player->shown().cell(11, 9).glyph), expected) << picture(player->shown());
    EXPECT_TRUE(player->shown().cell(11, 10).plain()) << picture(player->shown());

    player->type("\x1b");
    ASSERT_TRUE(player->waitForText("Try again? (Y/N)", 20)) << picture(player->shown());
    player->type("n");
    ASSERT_TRUE(player->waitForText("** KLACK RANKING **", 20));
    // The player's own row of the ranking blinks, the title does not.
    const VtermScreen& ranking = player->shown();
    const Rows rankingRows = rowsOf(ranking);
    const auto own = std::find_if(rankingRows.begin(), rankingRows.end(),
                                  [](const std::string& row) { return row.find("BOB") != std::string::npos; });
    ASSERT_NE(own, rankingRows.end()) << picture(ranking);
    const int ownRow = static_cast<int>(own - rankingRows.begin());
    for (int column = 0; column < 40; ++column) EXPECT_TRUE(ranking.cell(ownRow, column).blink) << column << picture(ranking);
    const int titleColumn = static_cast<int>(rankingRows[0].find("KLACK RANKING"));
    ASSERT_GE(titleColumn, 0) << picture(ranking);
    EXPECT_FALSE(ranking.cell(0, titleColumn).blink) << picture(ranking);
    player->type(" ");
    const Player::End end = player->finish();
    ASSERT_TRUE(end.status);
    ASSERT_TRUE(WIFEXITED(*end.status));
    EXPECT_EQ(WEXITSTATUS(*end.status), 0);
    EXPECT_FALSE(end.modesBefore.empty());
    EXPECT_EQ(end.modesAfter, end.modesBefore);
    // What the terminal got up to the ranking: the entry's strings, their
    // padding marks never as text.
    const std::string output = player->output("KLACK RANKING");
    ASSERT_NE(withoutEscapes(output).find("KLACK RANKING"), std::string::npos);
    EXPECT_EQ(output.find("$<"), std::string::npos);
    if (!utf8 && !c.insideTmux) {
        EXPECT_EQ(std::count_if(output.begin(), output.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; }), 0);
    }
}

const std::vector<CompatCase> compatCases = {
    {"xterm-256color", "C.UTF-8", false}, {"xterm-256color", "C", false}, {"linux", "C.UTF-8", false},
    {"linux", "C", false},           {"screen-256color", "C.UTF-8", true}, {"screen-256color", "C", true},
    {"vt100", "C.UTF-8", true},      {"vt100", "C", false},                 {"ansi", "C.UTF-8", true},
    {"ansi", "C", false},
};

// The games are played side by side, each in a terminal of its own: a game
// spends its seconds waiting for the start signal and the screen, and one
// after the other they kept a test's place for a minute, most of it idle.
// The programs are all started first, from this thread alone: a child forked
// while another thread allocates may find the allocator locked for good
// (the sanitizers' allocator is not made ready for a fork).
TEST(TerminalCompat, ShowsTheGameReadablyAndHandsTheTerminalBackUnderEachTermAndLocale) {
    const bool tmux = TmuxWindow::installed();
    if (!tmux) std::printf("tmux is not installed: the games inside tmux are left out\n");
    struct Game {
        CompatCase terminal;
        std::unique_ptr<TempDirectory> directory;
        std::unique_ptr<Player> player;
    };
    std::vector<Game> games;
    for (const CompatCase& c : compatCases) {
        if (c.insideTmux && !tmux) continue;
        auto directory = std::make_unique<TempDirectory>();
        std::unique_ptr<Player> player;
        if (c.insideTmux) {
            player = std::make_unique<TmuxPlayer>(c.term, c.locale, directory->path());
        } else {
            player = std::make_unique<PtyPlayer>(c.term, c.locale, directory->path().string());
        }
        games.push_back({c, std::move(directory), std::move(player)});
    }
    std::vector<std::thread> playing;
    for (Game& game : games) {
        playing.emplace_back([&game] {
            SCOPED_TRACE(::testing::PrintToString(game.terminal));
            playUnder(game.terminal, game.player.get());
        });
    }
    for (std::thread& thread : playing) thread.join();
    // The last made first: each directory goes back to the one made before it.
    while (!games.empty()) games.pop_back();
}

}  // namespace
}  // namespace klackk::testing
