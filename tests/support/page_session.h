// The program for a page run as the WebSocket server runs it, its standard
// input and output the connection: the test stands in for the page, sends
// its messages and keeps the screen, the speaker's changes, the files and
// the end that the program sends.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/eventually.h"

namespace klackk::testing {

struct SpeakerChange {
    std::int64_t timerCount;  // the PC's clock: 1193182 a second
    int divisor;
    bool on;
};

struct PageEnd {
    int status;
    int signalNumber;
    std::string message;
};

class PageSession {
public:
    // outputPipeBytes: the room of the pipe the program writes into; 0 for
    // the system's. arguments: the program's, as a class's server gives them.
    PageSession(const std::string& program, const std::string& workingDirectory, int outputPipeBytes = 0,
                const std::vector<std::string>& arguments = {});
    ~PageSession();  // a program still running is killed
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    pid_t pid() const { return pid_; }
    // Bytes as the server would write them to the program's input.
    void sendRaw(std::string_view bytes);
    // A key as the page sends it: its modifiers, code and key.
    void sendKey(std::string_view key, std::string_view code = "", unsigned modifiers = 0);
    // Types text: every character as its own key.
    void type(std::string_view text);
    // The page goes away: the program's input ends.
    void closeInput();

    // Reads what the program sends until the condition holds; false when the time is up.
    template <typename Condition>
    bool waitUntil(Condition condition, double seconds = 20) {
        return eventually(condition, seconds, [this](std::chrono::milliseconds left) { return readMessages(left); });
    }
    bool waitForText(std::string_view text, double seconds = 20);
    // Waits for the program's end and gives its wait status; none when the time is up.
    std::optional<int> waitForExit(double seconds = 20);
    // The same, reading nothing the program sends: a page that has stalled.
    std::optional<int> waitForExitReadingNothing(double seconds);

    // The screen as the page shows it: a row's glyphs (1-based) in UTF-8.
    std::string row(int row) const;
    std::string text(int row, int firstColumn, int lastColumn) const;
    bool shows(std::string_view text) const;
    std::string screen() const;  // the game's 15 rows, for messages
    std::uint8_t attribute(int row, int column) const;
    bool displayTaken() const { return displayTaken_; }

    // What the program said the PC is, as it said it (JSON).
    const std::string& facts() const { return facts_; }
    const std::vector<SpeakerChange>& speaker() const { return speaker_; }
    const std::optional<PageEnd>& end() const { return end_; }
    // The answers to file requests: the file's bytes, or none when it was refused.
    const std::map<std::string, std::optional<std::string>>& files() const { return files_; }
    std::size_t messageCount() const { return messageCount_; }
    // The lines of kinds a page does not read: those for a class's server.
    const std::vector<std::string>& otherLines() const { return otherLines_; }

private:
    // Reads and takes what the program has sent, waiting at most `wait` for
    // it; false when nothing came meanwhile or nothing more can come.
    bool readMessages(std::chrono::milliseconds wait);
    // Whether the program has ended; its wait status is then taken.
    bool ended();
    void take(std::string_view line);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::optional<int> status_;
    std::string pending_;
    std::string facts_;
    std::array<char32_t, 256> glyphs_{};
    std::array<std::uint8_t, 4000> cells_{};
    bool displayTaken_ = false;
    std::vector<SpeakerChange> speaker_;
    std::optional<PageEnd> end_;
    std::map<std::string, std::optional<std::string>> files_;
    std::size_t messageCount_ = 0;
    std::vector<std::string> otherLines_;
};

}  // namespace klackk::testing
