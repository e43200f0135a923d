// A program in a real terminal: a tmux server of the test's own, with one
// window running a shell command. Keys go in as a player types them, and the
// window is read as tmux shows it.
#pragma once

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/shell_command.h"

namespace klackk::testing {

class TmuxWindow {
public:
    TmuxWindow(const std::string& command, int rows = 25, int columns = 80)
        : socket_("klackk-test-" + std::to_string(getpid()) + "-" + std::to_string(++windowsMade())) {
        started_ = runCommand(tmux() + " new-session -d -x " + std::to_string(columns) + " -y " +
                              std::to_string(rows) + " " + quoted(command)) == 0;
    }
    ~TmuxWindow() { runCommand(tmux() + " kill-server 2>/dev/null"); }
    TmuxWindow(const TmuxWindow&) = delete;
    TmuxWindow& operator=(const TmuxWindow&) = delete;

    // Whether tmux is there to run tests in.
    static bool installed() { return runCommand("tmux -V > /dev/null 2>&1") == 0; }
    bool started() const { return started_; }

    // From now on, every byte the window gets is copied into `file` as well.
    bool copyOutputTo(const std::filesystem::path& file) const {
        return runCommand(tmux() + " pipe-pane -o " + quoted("cat > " + quoted(file.string()))) == 0;
    }

    // The window's rows as tmux shows them, trailing blanks left out.
    std::vector<std::string> rows() const { return linesOf(commandOutput(tmux() + " capture-pane -p")); }
    // The same with the cells' attributes as SGR sequences, blanks kept.
    std::vector<std::string> rowsWithLooks() const {
        return linesOf(commandOutput(tmux() + " capture-pane -p -e -N 2>/dev/null"));
    }
    bool shows(std::string_view text) const {
        for (const std::string& row : rows()) {
            if (row.find(text) != std::string::npos) return true;
        }
        return false;
    }
    bool waitFor(std::string_view text, double seconds = 20) const {
        // Each look runs tmux.
        return eventually([&] { return shows(text); }, seconds, sleeping(std::chrono::milliseconds(50)));
    }

    // Text typed as it stands, a key by its tmux name (Enter, Escape), or
    // bytes as a terminal sends them.
    void type(const std::string& text) const { runCommand(tmux() + " send-keys -l " + quoted(text)); }
    void press(const std::string& keyName) const { runCommand(tmux() + " send-keys " + keyName); }
    bool sendBytes(std::string_view bytes) const {
        std::string command = tmux() + " send-keys -H";
        for (const char byte : bytes) {
            std::array<char, 4> hex;
            std::snprintf(hex.data(), hex.size(), " %02x", static_cast<unsigned char>(byte));
            command += hex.data();
        }
        return runCommand(command) == 0;
    }

private:
    // tmux and the shell of its window in a UTF-8 locale, whatever the test
    // runs in, and never inside a tmux the test itself may run in.
    std::string tmux() const { return "env -u TMUX LC_ALL=C.UTF-8 tmux -L " + socket_ + " -f /dev/null"; }
    static std::string quoted(const std::string& text) {
        std::string q = "'";
        for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
    // Counted across threads: a test may open its windows side by side.
    static std::atomic<int>& windowsMade() {
        static std::atomic<int> made = 0;
        return made;
    }

    std::string socket_;
    bool started_ = false;
};

}  // namespace klackk::testing
