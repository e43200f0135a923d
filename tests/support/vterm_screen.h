// A terminal screen as a real terminal emulator (libvterm) shows the bytes a
// program sent: each cell's glyph and attributes, and the cursor.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct VTerm;

namespace klackk::testing {

struct ShownCell {
    char32_t glyph = U' ';  // an empty cell shows a blank
    bool bold = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;

    bool operator==(const ShownCell&) const = default;
    bool plain() const { return !bold && !underline && !blink && !reverse; }
};

// "R" reverse, "K" blink, "B" bold, "U" underline: for messages.
std::string describe(const ShownCell& cell);

class VtermScreen {
public:
    VtermScreen(int rows, int columns);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    void feed(std::string_view bytes);
    void resize(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    ShownCell cell(int row, int column) const;
    // The glyphs of a row in UTF-8, trailing blanks kept.
    std::string text(int row) const;

    bool cursorVisible() const { return cursorVisible_; }
    bool alternateScreen() const { return alternateScreen_; }
    int cursorRow() const;
    int cursorColumn() const;

    // Called by libvterm when a terminal property changes.
    static int takeProperty(int property, void* value, void* self);

private:

    struct Free {
        void operator()(VTerm* vt) const;
    };
    std::unique_ptr<VTerm, Free> vt_;
    int rows_;
    int columns_;
    bool cursorVisible_ = true;
    bool alternateScreen_ = false;
};

// The bytes with xterm's way of entering and leaving the alternate screen
// (CSI ? 1049 h and l) as libvterm would show them on xterm: libvterm saves
// and restores the cursor's visibility with the cursor there, xterm does
// not, so a cursor left hidden would show again only in libvterm.
std::string asXtermShowsIt(std::string_view bytes);

// UTF-8 of one character.
std::string utf8Of(char32_t character);

}  // namespace klackk::testing
