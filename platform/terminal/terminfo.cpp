#include "platform/terminal/terminfo.h"

#include <unistd.h>

#include <string>
#include <string_view>

// Last: terminfo's header defines a macro for every capability's name.
#include <term.h>

namespace klackk::terminal {
namespace {

// The capability's string; empty when the terminal lacks it.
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

}  // namespace

TerminalCodes terminalCodesFor(const char* term, bool utf8) {
    TerminalCodes codes;
    codes.utf8 = utf8;
    int error = 0;
    if (setupterm(term, STDOUT_FILENO, &error) != 0) return codes;  // ERR: a type terminfo does not know
    const std::string cursorAddress = capability("cup");
    if (cursorAddress.empty()) {
        del_curterm(cur_term);
        return codes;
    }
    codes.enterScreen = capability("smcup");
    codes.leaveScreen = capability("rmcup");
    codes.hideCursor = capability("civis");
    codes.showCursor = capability("cnorm");
    codes.resetLook = capability("sgr0");
    if (const std::string clear = capability("clear"); !clear.empty()) codes.clearScreen = clear;
    // Attributes are switched off by the SGR reset: without it none is used.
    const bool sgrReset = codes.resetLook.find("\x1b[m") != std::string::npos ||
                          codes.resetLook.find("\x1b[0m") != std::string::npos;
    codes.reverse = sgrReset ? sgrParameter(capability("rev")) : 0;
    codes.blink = sgrReset ? sgrParameter(capability("blink")) : 0;
    codes.bold = sgrReset ? sgrParameter(capability("bold")) : 0;
    codes.underline = sgrReset ? sgrParameter(capability("smul")) : 0;
    codes.columnAddress = filled(capability("hpa"), 9) == "\x1b[10G";
    codes.cursorForward = filled(capability("cuf"), 3) == "\x1b[3C";
    codes.cursorUpDown = filled(capability("cuu"), 3) == "\x1b[3A" && filled(capability("cud"), 3) == "\x1b[3B";
    codes.lineFeed = capability("cud1") == "\n";
    codes.lastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    if (filled(cursorAddress, 4, 9) != "\x1b[5;10H") {
        codes.columnAddress = codes.cursorForward = codes.cursorUpDown = codes.lineFeed = false;
        codes.cursorAddress = [cursorAddress](std::string& out, int row, int column) {
            out += filled(cursorAddress, row, column);
        };
    }
    del_curterm(cur_term);
    return codes;
}

}  // namespace klackk::terminal
