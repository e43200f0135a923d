/*
 * Runs a program as a child process, with pipes in place of its keyboard and screen, and keeps a
 * model of what it shows. Keys go out as text lines; what comes back is gathered in pending_, cut
 * into lines by readMessages and applied by take to the cells, glyphs, speaker changes, files and
 * end report. The model moves on only when something calls readMessages, so a wait for new output
 * has to keep reading. The screen queries turn cells into text through the glyph table, which an
 * "h" line fills.
 */
#include "tests/support/page_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "tests/support/vterm_screen.h"

namespace klackk::testing {
namespace {

// Two digits make a byte, so "4142" gives "AB"; an odd last digit is dropped.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// The fields are views into the line and live no longer than it does. Two spaces in a row give an
// empty field, and even an empty line gives one field, so fields[0] always exists.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t end = line.find(' ', start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

int toInt(std::string_view field) { return std::stoi(std::string(field)); }

}  // namespace

PageSession::PageSession(const std::string& program, const std::string& workingDirectory, int outputPipeBytes,
                         const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int toProgram[2];
    int fromProgram[2];
    // Close-on-exec keeps the pipes' own descriptors out of the program. If it inherited the
    // writing end of its own input, it would never see that input end.
    if (pipe2(toProgram, O_CLOEXEC) != 0 || pipe2(fromProgram, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // A small pipe makes the program meet a full output soon; 0 or less leaves the system's size.
    if (outputPipeBytes > 0 && fcntl(fromProgram[0], F_SETPIPE_SZ, outputPipeBytes) < 0) throw std::runtime_error("F_SETPIPE_SZ");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // The copies made by dup2 do not carry the close-on-exec flag, so these two survive execv.
        dup2(toProgram[0], STDIN_FILENO);
        dup2(fromProgram[1], STDOUT_FILENO);
        // The directory changes before execv, so a relative program path is looked up from there.
        // Exit code 125 tells this failure from 127, a program that could not be started. _exit
        // leaves the test's buffers and exit handlers alone in the child.
        if (chdir(workingDirectory.c_str()) != 0) _exit(125);
        // As the server starts it: no signal blocked or ignored.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal stays ignored across fork and execv, and an earlier session in this
        // process has set SIGPIPE to be ignored.
        signal(SIGPIPE, SIG_DFL);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // With the parent's copy of the program's writing end still open, reading would never come to
    // an end of file.
    close(toProgram[0]);
    close(fromProgram[1]);
    input_ = toProgram[1];
    output_ = fromProgram[0];
    // The test goes on when the program no longer reads.
    signal(SIGPIPE, SIG_IGN);
}

PageSession::~PageSession() {
    // A known status means the process has been reaped and its number may belong to another by
    // now, so it is not signalled.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) close(input_);
    if (output_ >= 0) close(output_);
}

void PageSession::sendRaw(std::string_view bytes) {
    while (input_ >= 0 && !bytes.empty()) {
        // A pipe may take only part of the bytes, so the rest goes round again; a full pipe blocks
        // here until the program reads.
        const ssize_t written = write(input_, bytes.data(), bytes.size());
        if (written <= 0) return;  // the program has stopped reading
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The line puts the code before the key: Enter without modifiers goes out as "k 0 Enter Enter".
void PageSession::sendKey(std::string_view key, std::string_view code, unsigned modifiers) {
    sendRaw("k " + std::to_string(modifiers) + " " + std::string(code) + " " + std::string(key) + "\n");
}

void PageSession::type(std::string_view text) {
    for (const char c : text) {
        if (c == '\n') {
            sendKey("Enter", "Enter");
        } else if (c == '\x1b') {
            sendKey("Escape", "Escape");
        } else {
            sendKey(std::string_view(&c, 1));
        }
    }
}

void PageSession::closeInput() {
    if (input_ >= 0) close(input_);
    // The -1 turns later sends into no-ops and keeps the destructor from closing the descriptor
    // twice.
    input_ = -1;
}

// Waits once and reads at most once. True means that bytes came, not that a whole line did; false
// means no news in time or no more output.
bool PageSession::readMessages(std::chrono::milliseconds wait) {
    if (output_ < 0 || wait.count() <= 0) return false;
    pollfd ready{output_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return false;
    char bytes[65536];
    const ssize_t count = read(output_, bytes, sizeof bytes);
    if (count <= 0) {
        close(output_);
        // From here on each call returns false at once, without waiting.
        output_ = -1;
        return false;
    }
    pending_.append(bytes, static_cast<std::size_t>(count));
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
        take(std::string_view(pending_).substr(start, end - start));
    // The part after the last line break stays for the next read: from "d 1" with its break and
    // then "p 8", only "p 8" is kept. It is erased after the loop because take is given views into
    // this string.
    pending_.erase(0, start);
    return true;
}

// The first field chooses what is updated. A missing field makes at() throw, so a broken line ends
// the test instead of passing unnoticed; lines of an unknown kind are kept for inspection.
void PageSession::take(std::string_view line) {
    ++messageCount_;
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (fields[0] == "h") {
        facts_ = std::string(line.substr(2));
        // The glyphs of the facts: "glyphs":[32,9786,...].
        const std::size_t list = line.find("\"glyphs\":[");
        if (list == std::string_view::npos) return;
        std::size_t at = list + 10;
        for (std::size_t code = 0; code < 256 && at < line.size(); ++code) {
            std::size_t used = 0;
            // stoul stops at the comma and reports the digits used: for "32,9786" that is 2, and
            // one more skips the comma. The short substr avoids copying the rest of the line for
            // every number.
            glyphs_[code] = static_cast<char32_t>(std::stoul(std::string(line.substr(at, 12)), &used));
            at += used + 1;
        }
    } else if (fields[0] == "d") {
        displayTaken_ = fields.at(1) == "1";
    } else if (fields[0] == "p") {
        // Each field from the fifth on is a cell number and hex bytes, two bytes to a cell:
        // "80:4107" sets bytes 160 and 161, the character and attribute at the start of row 2.
        // Cells not named keep their contents.
        for (std::size_t i = 4; i < fields.size(); ++i) {
            const std::size_t colon = fields[i].find(':');
            std::size_t at = 2 * static_cast<std::size_t>(toInt(fields[i].substr(0, colon)));
            const std::string bytes = fromHex(fields[i].substr(colon + 1));
            for (const char byte : bytes) cells_.at(at++) = static_cast<std::uint8_t>(byte);
        }
    } else if (fields[0] == "s") {
        speaker_.push_back(SpeakerChange{std::stoll(std::string(fields.at(1))), toInt(fields.at(2)), fields.at(3) == "1"});
    } else if (fields[0] == "f") {
        const std::string name(fields.at(1));
        if (fields.at(2) == "-" || fields.at(2) == "+") {
            // The name stays in the map without contents, which differs from an empty file and
            // from a name never reported.
            files_[name] = std::nullopt;
        } else {
            files_[name] = fromHex(fields[2]);
        }
    } else if (fields[0] == "e") {
        end_ = PageEnd{toInt(fields.at(1)), toInt(fields.at(2)), fromHex(fields.at(3))};
    } else if (fields[0] != "o" && fields[0] != "l") {
        otherLines_.emplace_back(line);
    }
}

bool PageSession::waitForText(std::string_view text, double seconds) {
    return waitUntil([&] { return shows(text); }, seconds);
}

bool PageSession::ended() {
    int status = 0;
    // A process can be reaped only once, so the result is kept. It is the raw wait status: exit
    // code 1 is stored as 256.
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
}

std::optional<int> PageSession::waitForExit(double seconds) {
    if (status_) return status_;
    // Reading goes on during the wait, as a program blocked on a full pipe would never end. Once
    // the output is closed readMessages no longer waits, and the short sleep keeps the loop from
    // spinning.
    const bool endedInTime = eventually([this] { return ended(); }, seconds, [this](std::chrono::milliseconds left) {
        if (!readMessages(std::min(left, std::chrono::milliseconds(10)))) usleep(2000);
    });
    if (!endedInTime) return std::nullopt;
    // What it sent before its end.
    while (readMessages(std::chrono::milliseconds(200))) {}
    return status_;
}

// Leaves the output in the pipe, so a program that writes more than the pipe holds must manage to
// end by itself; otherwise the result is empty when the time is up.
std::optional<int> PageSession::waitForExitReadingNothing(double seconds) {
    eventually([this] { return ended(); }, seconds, sleeping(std::chrono::milliseconds(10)));
    return status_;
}

std::string PageSession::row(int row) const {
    std::string text;
    for (int column = 0; column < 80; ++column) {
        const std::size_t at = 2 * static_cast<std::size_t>((row - 1) * 80 + column);
        const std::uint8_t attribute = cells_[at + 1];
        // The mask drops the bright and blink bits, so black on black counts as invisible even
        // when bright: 0x08 gives a blank, 0x07 and 0x70 show their glyph.
        const bool invisible = (attribute & 0x77) == 0;
        text += invisible ? std::string(" ") : utf8Of(glyphs_[cells_[at]]);
    }
    return text;
}

std::string PageSession::text(int row, int firstColumn, int lastColumn) const {
    // Columns count glyphs, not bytes.
    const std::string whole = this->row(row);
    std::string part;
    int column = 1;
    for (std::size_t i = 0; i < whole.size(); ++column) {
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(whole[i]);
        // The first byte of a UTF-8 sequence tells its length: glyph 9786 is E2 98 BA, three bytes
        // in one column.
        if (lead >= 0xF0) length = 4; else if (lead >= 0xE0) length = 3; else if (lead >= 0xC0) length = 2;
        if (column >= firstColumn && column <= lastColumn) part += whole.substr(i, length);
        i += length;
    }
    return part;
}

// Looks at one row at a time, so text that runs on into the next row is not found.
bool PageSession::shows(std::string_view text) const {
    for (int r = 1; r <= 25; ++r)
        if (row(r).find(text) != std::string::npos) return true;
    return false;
}

std::string PageSession::screen() const {
    std::string text;
    // Only the upper left part is given, 15 rows of 40 columns.
    for (int r = 1; r <= 15; ++r) text += this->text(r, 1, 40) + "\n";
    return text;
}

std::uint8_t PageSession::attribute(int row, int column) const {
    // Both numbers count from 1 and the attribute follows its character: row 2, column 1 is byte
    // 161.
    return cells_[2 * static_cast<std::size_t>((row - 1) * 80 + column - 1) + 1];
}

}  // namespace klackk::testing
