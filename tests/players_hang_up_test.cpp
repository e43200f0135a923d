// Eight players in one directory, four at terminals and four on a class's
// server, all in a game when they are hung up at once: each puts its
// member's last score back, waiting its turn for the member file's lock,
// also while another player holds that lock for a moment.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/lock_holder.h"
#include "tests/support/page_session.h"
#include "tests/support/pty_session.h"
#include "tests/support/temp_directory.h"

namespace klackk::testing {
namespace {

constexpr int terminals = 4;
constexpr int pages = 4;
constexpr int players = terminals + pages;

// A returning member as the game stores one: the name blank-filled to 8
// characters, a date, and a last score that the game holds back while it runs.
std::string record(int player, std::int16_t last) {
    std::string bytes(42, '\0');
    bytes[0] = 8;
    bytes.replace(1, 8, "PLAYER" + std::to_string(player) + " ");
    bytes[9] = 10;
    bytes.replace(10, 10, "2026- 9- 1");
    bytes[20] = 3;   // games
    bytes[30] = 90;  // best
    bytes[38] = static_cast<char>(last & 0xFF);
    bytes[39] = static_cast<char>(last >> 8);
    bytes[40] = 70;  // previous
    return bytes;
}

std::string members(bool playing) {
    std::string bytes;
    for (int player = 1; player <= players; ++player) bytes += record(player, playing ? 0 : static_cast<std::int16_t>(80 + player));
    return bytes;
}

class PlayersHungUpAtOnce : public ::testing::TestWithParam<double> {
protected:
    std::filesystem::path memberFile() const { return directory_.path() / "klackk.mem"; }

    // Reads what every program sends, so that none waits on a full pipe or terminal.
    void readAll() {
        for (auto& terminal : terminals_) terminal->waitUntil([] { return false; }, 0.002);
        for (auto& page : pages_) page->waitUntil([] { return false; }, 0.002);
    }

    // Until the condition holds, reading what every program sends meanwhile.
    template <typename Condition>
    bool eventuallyReadingAll(Condition condition, double seconds = 30) {
        return eventually(condition, seconds, [this](std::chrono::milliseconds) { readAll(); });
    }

    // Each player signs in and confirms; the game begins, its last score held back.
    void startPlaying() {
        for (int i = 0; i < terminals; ++i) {
            terminals_.push_back(std::make_unique<PtySession>(
                KLACKK_BINARY, PtyOptions{.arguments = {"-s"}, .workingDirectory = directory_.path().string()}));
        }
        for (int i = 0; i < pages; ++i) pages_.push_back(std::make_unique<PageSession>(KLACKK_SERVER_BINARY, directory_.path().string()));
        for (int i = 0; i < terminals; ++i) {
            PtySession& terminal = *terminals_[static_cast<std::size_t>(i)];
            ASSERT_TRUE(terminal.waitForText("Your Name?", 20)) << terminal.plainOutput();
            terminal.send("player" + std::to_string(i + 1) + "\r");
            ASSERT_TRUE(terminal.waitForText("OK? (Yes/No/Quit)", 20)) << terminal.plainOutput();
            terminal.send("y");
        }
        for (int i = 0; i < pages; ++i) {
            PageSession& page = *pages_[static_cast<std::size_t>(i)];
            ASSERT_TRUE(page.waitForText("Your Name?")) << page.screen();
            page.type("player" + std::to_string(terminals + i + 1) + "\n");
            ASSERT_TRUE(page.waitForText("OK? (Yes/No/Quit)")) << page.screen();
            page.type("y");
        }
        ASSERT_TRUE(eventuallyReadingAll([&] { return readFile(memberFile()) == members(true); }))
            << "every game begun, every last score held back";
    }

    std::vector<pid_t> pids() const {
        std::vector<pid_t> all;
        for (const auto& terminal : terminals_) all.push_back(terminal->pid());
        for (const auto& page : pages_) all.push_back(page->pid());
        return all;
    }

    TempDirectory directory_;
    std::vector<std::unique_ptr<PtySession>> terminals_;
    std::vector<std::unique_ptr<PageSession>> pages_;
};

// The parameter: how long another player holds the lock from the hang-up on.
TEST_P(PlayersHungUpAtOnce, PutEveryLastScoreBack) {
    writeFile(memberFile(), members(false));
    startPlaying();
    if (HasFatalFailure()) return;
    {
        std::optional<LockHolder> holder;
        // The last of the games to begin may be closing the file still.
        if (GetParam() > 0) {
            ASSERT_TRUE(eventuallyReadingAll([&] { return holder.emplace(memberFile()).held(); }));
        }
        for (const pid_t pid : pids()) ASSERT_EQ(::kill(pid, SIGHUP), 0);
        const auto released = std::chrono::steady_clock::now() + std::chrono::duration<double>(GetParam());
        eventuallyReadingAll([&] { return std::chrono::steady_clock::now() >= released; });
    }
    for (auto& terminal : terminals_) {
        const std::optional<int> status = terminal->waitForExit(20);
        ASSERT_TRUE(status) << "a terminal's program still runs";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    }
    for (auto& page : pages_) {
        const std::optional<int> status = page->waitForExit(20);
        ASSERT_TRUE(status) << "a page's program still runs";
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    }
    const std::string after = readFile(memberFile());
    int putBack = 0;
    for (int player = 1; player <= players; ++player) {
        const std::size_t at = static_cast<std::size_t>(player - 1) * 42;
        if (after.substr(at, 42) == record(player, static_cast<std::int16_t>(80 + player))) ++putBack;
    }
    EXPECT_EQ(putBack, players) << "last scores put back";
    EXPECT_EQ(after, members(false));
}

INSTANTIATE_TEST_SUITE_P(LockHeld, PlayersHungUpAtOnce, ::testing::Values(0.0, 1.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return info.param > 0 ? std::string("ForASecond") : std::string("ByNoOneElse");
                         });

}  // namespace
}  // namespace klackk::testing
