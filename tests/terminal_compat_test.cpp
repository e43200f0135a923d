// The real program under the terminal types and locales that players have:
// a game's block digits and marker must be readable on each (plain ASCII
// where the locale takes no UTF-8), and every run must end with status 0 and
// the terminal's modes as they were.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

#include "tests/support/pty_session.h"
#include "tests/support/shell_command.h"
#include "tests/support/temp_directory.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_BINARY;
constexpr int screenRows = 25;
constexpr int screenColumns = 80;

using Rows = std::vector<std::string>;

// What a terminal shows for the output, as far as ncurses drives it: cursor
// addressing, erasing, repeats; attributes do not change a cell's glyph.
class ScreenModel {
public:
    explicit ScreenModel(std::string_view bytes) : cells_(screenRows, std::vector<std::string>(screenColumns, " ")) {
        for (std::size_t i = 0; i < bytes.size(); ++i) i = take(bytes, i);
    }

    Rows rows() const {
        Rows shown;
        for (const std::vector<std::string>& row : cells_) {
            std::string line;
            for (const std::string& cell : row) line += cell;
            shown.push_back(line);
        }
        return shown;
    }

private:
    std::size_t take(std::string_view bytes, std::size_t i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B && i + 1 < bytes.size()) return escape(bytes, i + 1);
        if (c == '\r') column_ = 0;
        if (c == '\n') row_ = std::min(row_ + 1, screenRows - 1);
        if (c == '\b') column_ = std::max(column_ - 1, 0);
        if (c < 0x20 || c == 0x7F) return i;
        std::size_t length = 1;
        if (c >= 0xF0) {
            length = 4;
        } else if (c >= 0xE0) {
            length = 3;
        } else if (c >= 0xC0) {
            length = 2;
        }
        put(std::string(bytes.substr(i, length)));
        return i + length - 1;
    }

    std::size_t escape(std::string_view bytes, std::size_t i) {
        if (bytes[i] == '(' || bytes[i] == ')') return i + 1;
        if (bytes[i] != '[') return i;
        std::vector<int> numbers{0};
        std::size_t at = i + 1;
        for (; at < bytes.size() && !(bytes[at] >= 0x40 && bytes[at] <= 0x7E); ++at) {
            if (bytes[at] >= '0' && bytes[at] <= '9') numbers.back() = numbers.back() * 10 + (bytes[at] - '0');
            if (bytes[at] == ';') numbers.push_back(0);
        }
        if (at >= bytes.size() || bytes[i + 1] == '?') return at;
        const auto number = [&](std::size_t n) { return n < numbers.size() && numbers[n] > 0 ? numbers[n] : 1; };
        switch (bytes[at]) {
            case 'H': case 'f': moveTo(number(0) - 1, number(1) - 1); break;
            case 'd': moveTo(number(0) - 1, column_); break;
            case 'G': moveTo(row_, number(0) - 1); break;
            case 'A': moveTo(row_ - number(0), column_); break;
            case 'B': moveTo(row_ + number(0), column_); break;
            case 'C': moveTo(row_, column_ + number(0)); break;
            case 'D': moveTo(row_, column_ - number(0)); break;
            case 'X': erase(row_, column_, column_ + number(0)); break;
            case 'K': erase(row_, numbers[0] == 0 ? column_ : 0, numbers[0] == 1 ? column_ + 1 : screenColumns); break;
            case 'J':
                for (int row = numbers[0] == 0 ? row_ : 0; row < screenRows; ++row) erase(row, 0, screenColumns);
                break;
            case 'b':
                for (int n = number(0); n > 0; --n) put(last_);
                break;
            default: break;
        }
        return at;
    }

    void put(const std::string& glyph) {
        if (column_ < screenColumns) cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_++)] = glyph;
        last_ = glyph;
    }
    void moveTo(int row, int column) {
        row_ = std::clamp(row, 0, screenRows - 1);
        column_ = std::clamp(column, 0, screenColumns - 1);
    }
    void erase(int row, int from, int to) {
        for (int column = std::max(from, 0); column < std::min(to, screenColumns); ++column) {
            cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = " ";
        }
    }

    std::vector<std::vector<std::string>> cells_;
    int row_ = 0;
    int column_ = 0;
    std::string last_ = " ";
};

// How the game is played there: keys in, the screen as the player sees it,
// and at the end the exit status with the terminal's modes before and after.
class Player {
public:
    virtual ~Player() = default;
    virtual void type(std::string_view keys) = 0;
    virtual Rows screen() = 0;
    struct End {
        std::optional<int> status;
        std::string modesBefore;
        std::string modesAfter;
    };
    virtual End finish() = 0;

    bool waitFor(const std::function<bool(const Rows&)>& shown, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (shown(screen())) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            pause();
        }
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
    Rows screen() override { return ScreenModel(session_.output()).rows(); }
    End finish() override {
        const std::optional<int> status = session_.waitForExit(20);
        return {status, session_.modesAtStart(), session_.terminalModes()};
    }
    const std::string& output() const { return session_.output(); }

private:
    void pause() override { session_.waitForText("\x01", 0.05); }  // reads what comes meanwhile
    PtySession session_;
};

// The program in a tmux window, where the terminal is tmux's own; a shell
// around it notes the modes of tmux's terminal and the exit status.
class TmuxPlayer : public Player {
public:
    TmuxPlayer(const std::string& term, const std::string& locale, const std::filesystem::path& directory)
        : directory_(directory), tmux_("env -u TMUX LC_ALL=C.UTF-8 tmux -L klackk-compat-" + std::to_string(getpid()) +
                                       " -f /dev/null ") {
        const std::string inner = "cd '" + directory.string() + "' && stty -g > modes-before; env TERM=" + term +
                                  " LANG=" + locale + " LC_ALL=" + locale + " '" + program +
                                  "' -s; echo $? > status; stty -g > modes-after; sleep 60";
        EXPECT_EQ(runCommand(tmux_ + "new-session -d -x 80 -y 25 -s compat \"" + inner + "\""), 0);
    }
    ~TmuxPlayer() override { runCommand(tmux_ + "kill-server 2>/dev/null"); }

    void type(std::string_view keys) override {
        std::string command = tmux_ + "send-keys -t compat -H";
        for (const char key : keys) {
            std::array<char, 4> hex;
            std::snprintf(hex.data(), hex.size(), " %02x", static_cast<unsigned char>(key));
            command += hex.data();
        }
        EXPECT_EQ(runCommand(command), 0);
    }
    Rows screen() override { return linesOf(commandOutput(tmux_ + "capture-pane -p -t compat 2>/dev/null")); }
    End finish() override {
        const std::filesystem::path statusFile = directory_ / "status";
        for (int tries = 0; tries < 400 && readFile(directory_ / "modes-after").empty(); ++tries) pause();
        const std::string status = readFile(statusFile);
        if (status.empty()) return {};
        return {std::stoi(status) << 8, readFile(directory_ / "modes-before"), readFile(directory_ / "modes-after")};
    }

private:
    void pause() override { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
    std::filesystem::path directory_;
    std::string tmux_;
};

struct CompatCase {
    std::string term;
    std::string locale;
    bool insideTmux;
};

void PrintTo(const CompatCase& c, std::ostream* out) {
    *out << "TERM=" << c.term << " LC_ALL=" << c.locale << (c.insideTmux ? " inside tmux" : "");
}

std::string caseName(const ::testing::TestParamInfo<CompatCase>& info) {
    std::string name = info.param.term + "_" + info.param.locale;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

class TerminalCompat : public ::testing::TestWithParam<CompatCase> {};

TEST_P(TerminalCompat, ShowsTheGameReadablyAndHandsTheTerminalBack) {
    const CompatCase& c = GetParam();
    if (c.insideTmux && runCommand("tmux -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    const bool utf8 = c.locale != "C";
    const std::string block = utf8 ? "\u2588" : "#";
    const std::string marker = utf8 ? "\u2584" : "_";
    const std::string threeDigitsTopRow = block + block + block + " " + block + block + block + " " + block + block + block;

    TempDirectory directory;
    std::unique_ptr<Player> player;
    if (c.insideTmux) {
        player = std::make_unique<TmuxPlayer>(c.term, c.locale, directory.path());
    } else {
        player = std::make_unique<PtyPlayer>(c.term, c.locale, directory.path().string());
    }

    ASSERT_TRUE(player->waitForText("Your Name?", 20));
    player->type("bob\r");
    ASSERT_TRUE(player->waitForText("OK? (Yes/No/Quit)", 20));
    player->type("y");
    // The time (060 or 059) and the score (000) both start with a full top row.
    const bool gameShown = player->waitFor([&](const Rows& rows) {
        return rows.size() > 9 && rows[9].rfind(marker, 0) == 0 && rows[2].find("TIME:" + threeDigitsTopRow) == 1 &&
               rows[2].find("SCORE:" + threeDigitsTopRow) != std::string::npos;
    }, 20);
    const Rows game = player->screen();
    std::string shown;
    for (const std::string& row : game) shown += row + "\n";
    ASSERT_TRUE(gameShown) << shown;

    player->type("\x1b");
    ASSERT_TRUE(player->waitForText("Try again? (Y/N)", 20)) << shown;
    player->type("n");
    ASSERT_TRUE(player->waitForText("** KLACK RANKING **", 20));
    player->type(" ");
    const Player::End end = player->finish();
    ASSERT_TRUE(end.status);
    ASSERT_TRUE(WIFEXITED(*end.status));
    EXPECT_EQ(WEXITSTATUS(*end.status), 0);
    EXPECT_FALSE(end.modesBefore.empty());
    EXPECT_EQ(end.modesAfter, end.modesBefore);
    if (!utf8 && !c.insideTmux) {
        const std::string& output = static_cast<PtyPlayer&>(*player).output();
        EXPECT_EQ(std::count_if(output.begin(), output.end(), [](char b) { return static_cast<unsigned char>(b) >= 0x80; }), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(TermsAndLocales, TerminalCompat,
                         ::testing::Values(CompatCase{"xterm-256color", "C.UTF-8", false},
                                           CompatCase{"xterm-256color", "C", false},
                                           CompatCase{"linux", "C.UTF-8", false},
                                           CompatCase{"linux", "C", false},
                                           CompatCase{"screen-256color", "C.UTF-8", true},
                                           CompatCase{"screen-256color", "C", true}),
                         caseName);

}  // namespace
}  // namespace klackk::testing
