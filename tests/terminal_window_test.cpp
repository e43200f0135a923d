// The real program in a pseudo-terminal whose window is too small for the
// game or changes its size: the notice wrapped at the window's width, and
// the screen drawn again at the size the terminal has now.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/temp_directory.h"
#include "tests/support/vterm_screen.h"
#include "tests/support/watched_screen.h"

namespace klackk::testing {
namespace {

const std::string program = KLACKK_BINARY;

// A window too small for the game's 40 x 15 shows the notice wrapped over
// the lines it has, as much of it as fits; the game waits behind it.
struct SmallWindow {
    int rows;
    int columns;
    std::vector<std::string> lines;
};

class TooSmallWindow : public ::testing::TestWithParam<SmallWindow> {};

TEST_P(TooSmallWindow, ShowsTheNoticeWrapped) {
    const SmallWindow& window = GetParam();
    TempDirectory directory;
    PtySession session(program, {.arguments = {"-s"}, .rows = window.rows, .columns = window.columns,
                                 .workingDirectory = directory.path().string()});
    VtermScreen screen(window.rows, window.columns);
    std::size_t fed = 0;
    const auto shown = [&] {
        screen.feed(std::string_view(session.output()).substr(fed));
        fed = session.output().size();
        for (int row = 0; row < window.rows; ++row) {
            std::string wanted = row < static_cast<int>(window.lines.size()) ? window.lines[static_cast<std::size_t>(row)] : "";
            wanted.resize(static_cast<std::size_t>(window.columns), ' ');
            if (screen.text(row) != wanted) return false;
        }
        return !screen.cursorVisible();
    };
    session.waitUntil(shown, 5);
    std::string picture;
    for (int row = 0; row < window.rows; ++row) picture += screen.text(row) + "\n";
    EXPECT_TRUE(shown()) << picture;
    kill(session.pid(), SIGTERM);
    EXPECT_TRUE(session.waitForExit(20));
}

INSTANTIATE_TEST_SUITE_P(Sizes, TooSmallWindow,
                         ::testing::Values(SmallWindow{10, 30, {"Enlarge the window to at least", "40 x 15 to play."}},
                                           SmallWindow{2, 5, {"Enlar", "ge"}},
                                           SmallWindow{24, 39, {"Enlarge the window to at least 40 x 15", "to play."}}));

// Whether the screen shows the cells of `before` in its top left corner and
// blanks elsewhere.
bool showsCornerOf(const VtermScreen& screen, const VtermScreen& before) {
    for (int row = 0; row < screen.rows(); ++row) {
        for (int column = 0; column < screen.columns(); ++column) {
            const bool inside = row < before.rows() && column < before.columns();
            if (screen.cell(row, column) != (inside ? before.cell(row, column) : ShownCell{})) return false;
        }
    }
    return true;
}

// Each resize is drawn at the size the terminal has now: a window too small
// shows the notice wrapped at its new width, a larger one the game's screen
// again, clipped to the window, and the old size again shows what it showed.
TEST(Resize, TheScreenIsDrawnAtTheSizeTheTerminalHasNow) {
    TempDirectory directory;
    PtySession session(program, {.arguments = {}, .workingDirectory = directory.path().string()});
    WatchedScreen watched(session, 25, 80);
    ASSERT_TRUE(watched.waitFor([](const VtermScreen& screen) {
        for (int row = 0; row < screen.rows(); ++row) {
            if (screen.text(row).find("Your Name?") != std::string::npos) return true;
        }
        return false;
    })) << watched.picture();
    VtermScreen title(25, 80);
    title.feed(session.output());

    watched.resize(12, 35);
    const std::vector<std::string> notice = {"Enlarge the window to at least 40 x", "15 to play."};
    EXPECT_TRUE(watched.waitFor([&](const VtermScreen& screen) {
        for (int row = 0; row < screen.rows(); ++row) {
            std::string wanted = row < 2 ? notice[static_cast<std::size_t>(row)] : "";
            wanted.resize(35, ' ');
            if (screen.text(row) != wanted) return false;
        }
        return true;
    })) << watched.picture();

    watched.resize(20, 60);
    EXPECT_TRUE(watched.waitFor([&](const VtermScreen& screen) { return showsCornerOf(screen, title); }))
        << watched.picture();
    watched.resize(25, 80);
    EXPECT_TRUE(watched.waitFor([&](const VtermScreen& screen) { return showsCornerOf(screen, title); }))
        << watched.picture();
}

}  // namespace
}  // namespace klackk::testing
