// The real program's screen in a pseudo-terminal as the player's terminal
// emulator shows it, read as the program writes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tests/support/pty_session.h"
#include "tests/support/vterm_screen.h"

namespace klackk::testing {

// What xterm's terminal description gives for entering and leaving the alternate screen.
inline constexpr std::string_view enterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view leaveAlternateScreen = "\x1b[?1049l";

// The program's screen as a terminal emulator of the window's size shows it,
// fed what the program wrote so far.
class WatchedScreen {
public:
    WatchedScreen(PtySession& session, int rows, int columns) : session_(session), screen_(rows, columns) {}

    const VtermScreen& now() {
        screen_.feed(std::string_view(session_.output()).substr(fed_));
        fed_ = session_.output().size();
        return screen_;
    }
    // The window resized, the program told so; what it drew before is shown at the old size.
    void resize(int rows, int columns) {
        now();
        screen_.resize(rows, columns);
        session_.resize(rows, columns);
    }
    template <typename Condition>
    bool waitFor(Condition shown, double seconds = 20) {
        return session_.waitUntil([&] { return shown(now()); }, seconds);
    }
    std::string picture() {
        std::string rows;
        for (int row = 0; row < now().rows(); ++row) rows += now().text(row) + "\n";
        return rows;
    }

private:
    PtySession& session_;
    VtermScreen screen_;
    std::size_t fed_ = 0;
};

// The title asks for a name again: its prompt, and no confirmation left.
inline bool asksForAName(const VtermScreen& screen) {
    return screen.text(8).find("Your Name? ") != std::string::npos &&
           screen.text(12).find("OK? (Yes/No/Quit)") == std::string::npos;
}

}  // namespace klackk::testing
