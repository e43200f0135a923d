#include "platform/terminal/terminfo.h"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

// Last: terminfo's header defines a macro for every capability's name.
#include <term.h>

namespace klackk::terminal {
namespace {

// The capability's string as the entry has it, padding marks and all; empty
// when the terminal lacks it.
std::string capability(const char* name) {
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return value;
}

// The capability with parameters filled in; empty when the terminal lacks it.
std::string filled(const std::string& format, int first, int second = 0) {
    if (format.empty()) return {};
    const char* value = tiparm(format.c_str(), first, second);
    return value == nullptr ? std::string() : std::string(value);
}

// The string with its padding marks left out: what the terminal is told,
// whatever delays it needs after it. The marks go to `marks` when given.
std::string withoutPadding(std::string_view text, std::string* marks = nullptr) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "$<") {
            const std::size_t end = text.find('>', i);
            const std::string_view delay = end == std::string_view::npos ? std::string_view() : text.substr(i + 2, end - i - 2);
            // A delay in milliseconds, with a tenth, proportional (*) or mandatory (/).
            if (!delay.empty() && delay.find_first_not_of("0123456789.*/") == std::string_view::npos) {
                if (marks != nullptr) marks->append(text.substr(i, end + 1 - i));
                i = end;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The output's speed in bits per second; 0 when it is not a terminal.
long outputBaudRate() {
    termios modes{};
    if (tcgetattr(STDOUT_FILENO, &modes) != 0) return 0;
    constexpr std::array<std::pair<speed_t, long>, 15> speeds = {{{B50, 50}, {B75, 75}, {B110, 110}, {B150, 150},
        {B300, 300}, {B600, 600}, {B1200, 1200}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200},
        {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}}};
    const speed_t speed = cfgetospeed(&modes);
    for (const auto& [code, rate] : speeds) {
        if (code == speed) return rate;
    }
    return speed == B0 ? 0 : 1'000'000;
}

// tputs hands each byte to a function that takes nothing else: the string it fills.
std::string* tputsOutput = nullptr;

int appendToTputsOutput(int byte) {
    tputsOutput->push_back(static_cast<char>(byte));
    return byte;
}

// The bytes to send for a string of the entry, as terminfo means its padding
// marks ($<5>): a delay the terminal needs (a mandatory one, or any on a
// terminal without xon/xoff from the speed `pb` on) is made by tputs with
// pad characters; else the marks are left out. Never a mark as text.
std::string sent(const std::string& text) {
    std::string marks;
    std::string plain = withoutPadding(text, &marks);
    if (marks.empty()) return plain;
    const int lowestPaddedRate = tigetnum("pb");
    const bool delayNeeded = marks.find('/') != std::string::npos ||
                             (tigetflag("xon") <= 0 && (lowestPaddedRate <= 0 || outputBaudRate() >= lowestPaddedRate));
    if (!delayNeeded) return plain;
    std::string out;
    tputsOutput = &out;
    tputs(text.c_str(), 1, appendToTputsOutput);
    tputsOutput = nullptr;
    return out;
}

// The parameter N of an attribute that is the plain SGR form CSI N m; 0 for
// any other form, which this program does not combine with the others.
int sgrParameter(const std::string& code) {
    const std::string_view text = code;
    if (text.size() < 4 || text.substr(0, 2) != "\x1b[" || text.back() != 'm') return 0;
    int value = 0;
    for (const char c : text.substr(2, text.size() - 3)) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Whether the terminal's way to switch every attribute off is an SGR that
// begins with the reset (CSI m, CSI 0 m, CSI 0;10 m, with or without a
// character set chosen beside it), so that the program's own SGR resets mean
// the same there.
bool resetsBySgr(const std::string& resetLook) {
    for (std::size_t at = resetLook.find("\x1b["); at != std::string::npos; at = resetLook.find("\x1b[", at + 2)) {
        std::size_t end = at + 2;
        while (end < resetLook.size() && ((resetLook[end] >= '0' && resetLook[end] <= '9') || resetLook[end] == ';')) ++end;
        if (end >= resetLook.size() || resetLook[end] != 'm') continue;
        const std::string_view parameters = std::string_view(resetLook).substr(at + 2, end - at - 2);
        const std::string_view first = parameters.substr(0, parameters.find(';'));
        if (first.empty() || first == "0") return true;
    }
    return false;
}

}  // namespace

TerminalCodes terminalCodesFor(const char* term, bool utf8) {
    TerminalCodes codes;
    codes.utf8 = utf8;
    int error = 0;
    if (setupterm(term, STDOUT_FILENO, &error) != 0) return codes;  // ERR: a type terminfo does not know
    const std::string cursorAddressWithPadding = capability("cup");
    if (cursorAddressWithPadding.empty()) {
        del_curterm(cur_term);
        return codes;
    }
    codes.enterScreen = sent(capability("smcup"));
    codes.leaveScreen = sent(capability("rmcup"));
    codes.hideCursor = sent(capability("civis"));
    codes.showCursor = sent(capability("cnorm"));
    codes.resetLook = sent(capability("sgr0"));
    if (const std::string clear = sent(capability("clear")); !clear.empty()) codes.clearScreen = clear;
    // Attributes are switched off by the SGR reset: without it none is used.
    // The looks are told apart by what they say, whatever delay follows.
    const bool sgrReset = resetsBySgr(withoutPadding(capability("sgr0")));
    const auto attribute = [&](const char* name) { return sgrReset ? sgrParameter(withoutPadding(capability(name))) : 0; };
    codes.reverse = attribute("rev");
    codes.blink = attribute("blink");
    codes.bold = attribute("bold");
    codes.underline = attribute("smul");
    codes.columnAddress = sent(filled(capability("hpa"), 9)) == "\x1b[10G";
    codes.lineAddress = sent(filled(capability("vpa"), 9)) == "\x1b[10d";
    codes.cursorForward = sent(filled(capability("cuf"), 3)) == "\x1b[3C";
    codes.cursorBackward = sent(filled(capability("cub"), 3)) == "\x1b[3D";
    codes.cursorUpDown = sent(filled(capability("cuu"), 3)) == "\x1b[3A" && sent(filled(capability("cud"), 3)) == "\x1b[3B";
    codes.lineFeed = sent(capability("cud1")) == "\n";
    codes.eraseLine = sent(capability("el")) == "\x1b[K";
    codes.lastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    // The cursor address's delay, as the entry means it, follows each address.
    std::string cursorAddressMarks;
    const std::string cursorAddress = withoutPadding(cursorAddressWithPadding, &cursorAddressMarks);
    const std::string cursorAddressDelay = sent(cursorAddressMarks);
    if (filled(cursorAddress, 4, 9) != "\x1b[5;10H" || !cursorAddressDelay.empty()) {
        codes.columnAddress = codes.lineAddress = codes.cursorForward = codes.cursorBackward = codes.cursorUpDown =
            codes.lineFeed = false;
        codes.cursorAddress = [cursorAddress, cursorAddressDelay](std::string& out, int row, int column) {
            out += filled(cursorAddress, row, column);
            out += cursorAddressDelay;
        };
    }
    del_curterm(cur_term);
    return codes;
}

}  // namespace klackk::terminal
