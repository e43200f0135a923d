// A program run in a pseudo-terminal of its own, as a player would start it:
// keys sent, output read as the terminal gets it, the terminal's modes seen
// from outside before and after.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/eventually.h"

namespace klackk::testing {

// How the program is started: as the leader of the terminal's session, or as
// a shell with job control starts a command, in a process group of its own
// under a stand-in for the shell, in the foreground or in the background (&);
// or in the background with no shell to bring it forward, as `(klackk &)`
// leaves it: its parent gone, its process group orphaned. (For that one the
// test process takes in the program as its child: it becomes a subreaper.)
enum class PtyStart { sessionLeader, foregroundJob, backgroundJob, orphanedBackgroundJob };

struct PtyOptions {
    std::vector<std::string> arguments;
    std::string term = "xterm-256color";
    std::string locale = "C.UTF-8";
    int rows = 25;
    int columns = 80;
    std::string workingDirectory;  // empty: the current one
    PtyStart start = PtyStart::sessionLeader;
    std::vector<int> blockedSignals{};  // left blocked by whatever starts the program
    bool nonBlockingOutput = false;     // the terminal's O_NONBLOCK set, as another program may leave it
};

class PtySession {
public:
    PtySession(const std::string& program, const PtyOptions& options);
    ~PtySession();  // a program still running is killed
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // The program's process.
    pid_t pid() const { return programPid_; }
    void send(std::string_view bytes);
    // The window's new size, as a terminal emulator tells it (the program is sent SIGWINCH).
    void resize(int rows, int columns);

    // A job: the stand-in shell makes the program's process group the
    // terminal's foreground group and continues it, as fg does.
    void bringToForeground();
    // The stand-in shell takes the terminal's foreground back for itself, as
    // a shell does when a job stops; returns once it has.
    void takeForegroundForTheShell();
    // Reads output until the program is stopped, and then what has come of
    // its writes so far (the terminal may hand on the last of them later);
    // false when the time is up.
    bool waitUntilStopped(double seconds);

    // Everything the program wrote so far, and the same without escape
    // sequences and control characters other than line ends.
    const std::string& output() const { return output_; }
    std::string plainOutput() const;

    // Reads output until the condition holds; false when the time is up.
    template <typename Condition>
    bool waitUntil(Condition condition, double seconds = 20) {
        return eventually(condition, seconds, [this](std::chrono::milliseconds left) {
            readOutput(std::min(left, std::chrono::milliseconds(20)));
        });
    }
    // Reads until the plain output holds `text`, in what came from byte
    // `since` of the output on; false when the time is up.
    bool waitForText(std::string_view text, double seconds, std::size_t since = 0);
    // The same for the bytes as the program wrote them, escape sequences and all.
    bool waitForBytes(std::string_view bytes, double seconds, std::size_t since = 0);
    // Waits for the program's end and gives its wait status; none when the time is up.
    std::optional<int> waitForExit(double seconds);

    // `stty -g` of the pseudo-terminal now, and as it was before the program started.
    std::string terminalModes() const;
    // `stty -a` of the pseudo-terminal now.
    std::string terminalSettings() const;
    // Sets the pseudo-terminal's modes from the outside, as a shell does
    // for its prompt; `modes` as `stty -g` gives them.
    void setTerminalModes(const std::string& modes) const;
    const std::string& modesAtStart() const { return modesAtStart_; }
    // `stty -a` as it was before the program started.
    const std::string& settingsAtStart() const { return settingsAtStart_; }

private:
    // Reads what is there, waiting at most this long for the first byte.
    void readOutput(std::chrono::milliseconds wait);

    int master_ = -1;
    int slave_ = -1;  // kept open so the terminal outlives the program
    std::string slaveName_;
    pid_t pid_ = -1;         // the child: the program, or the stand-in shell of a job
    pid_t programPid_ = -1;
    pid_t waitedPid_ = -1;  // the child whose end is the program's
    std::optional<int> status_;
    std::string output_;
    std::string modesAtStart_;
    std::string settingsAtStart_;
};

// The plain text of terminal output: escape sequences and control
// characters other than carriage return and line feed left out.
std::string withoutEscapes(std::string_view bytes);

}  // namespace klackk::testing
