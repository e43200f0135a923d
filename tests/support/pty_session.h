// A program run in a pseudo-terminal of its own, as a player would start it:
// keys sent, output read as the terminal gets it, the terminal's modes seen
// from outside before and after.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klackk::testing {

struct PtyOptions {
    std::vector<std::string> arguments;
    std::string term = "xterm-256color";
    std::string locale = "C.UTF-8";
    int rows = 25;
    int columns = 80;
    std::string workingDirectory;  // empty: the current one
};

class PtySession {
public:
    PtySession(const std::string& program, const PtyOptions& options);
    ~PtySession();  // a program still running is killed
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const { return pid_; }
    void send(std::string_view bytes);

    // Everything the program wrote so far, and the same without escape
    // sequences and control characters other than line ends.
    const std::string& output() const { return output_; }
    std::string plainOutput() const;

    // Reads until the plain output holds `text`; false when the time is up.
    bool waitForText(std::string_view text, double seconds);
    // Waits for the program's end and gives its wait status; none when the time is up.
    std::optional<int> waitForExit(double seconds);

    // `stty -g` of the pseudo-terminal now, and as it was before the program started.
    std::string terminalModes() const;
    const std::string& modesAtStart() const { return modesAtStart_; }

private:
    // Reads what is there, waiting at most this long for the first byte.
    void readOutput(int timeoutMs);

    int master_ = -1;
    int slave_ = -1;  // kept open so the terminal outlives the program
    std::string slaveName_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string output_;
    std::string modesAtStart_;
};

// The plain text of terminal output: escape sequences and control
// characters other than carriage return and line feed left out.
std::string withoutEscapes(std::string_view bytes);

}  // namespace klackk::testing
