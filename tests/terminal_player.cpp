// A player at a terminal, for tests that have the real program played in a
// pseudo-terminal beside other players: signs in, plays the games it is
// told (so many right keys, then so many wrong ones, then Escape), declines
// another game, and leaves the ranking. The screen is read through a
// terminal emulator, as the player sees it.
//
//     terminal_player PROGRAM DIRECTORY NAME HITS:MISSES [HITS:MISSES...]
//
// Exits 0 when every step showed what it should; otherwise prints what it
// waited for and the screen, and exits 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/vterm_screen.h"

namespace klackk::testing {
namespace {

const std::string marker = "\u2584";  // under the next character to type

class Player {
public:
    Player(const std::string& program, const std::string& directory)
        : session_(program, PtyOptions{.arguments = {}, .workingDirectory = directory}), screen_(25, 80) {}

    // The glyphs of a row (1-based) from column `first` to `last`.
    std::string text(int row, int first, int last) {
        const std::string whole = screen_.text(row - 1);
        std::string part;
        int column = 1;
        for (std::size_t i = 0; i < whole.size(); ++column) {
            const auto lead = static_cast<unsigned char>(whole[i]);
            const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (column >= first && column <= last) part += whole.substr(i, length);
            i += length;
        }
        return part;
    }

    bool shows(const std::string& wanted) {
        for (int row = 1; row <= 25; ++row)
            if (screen_.text(row - 1).find(wanted) != std::string::npos) return true;
        return false;
    }

    template <typename Condition>
    void waitUntil(Condition condition, const std::string& what) {
        const bool shown = session_.waitUntil([&] {
            screen_.feed(std::string_view(session_.output()).substr(fed_));
            fed_ = session_.output().size();
            return condition();
        }, 60);
        if (!shown) fail("timed out waiting for " + what);
    }

    void waitFor(const std::string& wanted) {
        waitUntil([&] { return shows(wanted); }, "\"" + wanted + "\"");
    }

    void type(const std::string& keys) {
        for (const char key : keys) {
            session_.send(std::string(1, key));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

    void play(int hits, int misses) {
        waitUntil([&] { return text(10, 1, 1) == marker; }, "the marker under the first character");
        type(text(9, 1, hits));
        type(std::string(static_cast<std::size_t>(misses), '#'));
        char counts[32];
        std::snprintf(counts, sizeof counts, "H:%3d M:%2d", hits, misses);
        waitUntil([&] { return text(1, 21, 30) == counts; }, counts);
        type("\x1b");
        waitFor("Try again? (Y/N)");
        // The next game's marker is then known to be its own.
        if (text(10, 1, 1) == marker) fail("the marker is still there after the game");
    }

    int finish() {
        const std::optional<int> status = session_.waitForExit(30);
        if (!status) fail("the program still runs");
        return *status;
    }

    [[noreturn]] void fail(const std::string& why) {
        std::fprintf(stderr, "terminal player: %s; the screen:\n", why.c_str());
        for (int row = 0; row < 15; ++row) std::fprintf(stderr, "%s\n", screen_.text(row).c_str());
        std::exit(1);
    }

private:
    PtySession session_;
    VtermScreen screen_;
    std::size_t fed_ = 0;
};

}  // namespace
}  // namespace klackk::testing

int main(int argc, char** argv) {
    using klackk::testing::Player;
    if (argc < 5) {
        std::fprintf(stderr, "usage: terminal_player PROGRAM DIRECTORY NAME HITS:MISSES [HITS:MISSES...]\n");
        return 2;
    }
    // The program is started in the directory: its path must not be relative to here.
    char* program = realpath(argv[1], nullptr);
    if (program == nullptr) return 2;
    Player player(program, argv[2]);
    player.waitFor("Your Name?");
    player.type(std::string(argv[3]) + "\r");
    player.waitFor("OK? (Yes/No/Quit)");
    player.type("y");
    for (int game = 4; game < argc; ++game) {
        int hits = 0;
        int misses = 0;
        if (std::sscanf(argv[game], "%d:%d", &hits, &misses) != 2) return 2;
        player.play(hits, misses);
        player.type(game + 1 < argc ? "y" : "n");
    }
    player.waitFor("** KLACK RANKING **");
    player.type(" ");
    const int status = player.finish();
    return status == 0 ? 0 : 1;
}
