/*
 * Bytes go through libvterm's parser, and the resulting screen is read back from it on demand
 * rather than copied here. Glyphs and attributes come from its screen layer, the cursor's position
 * from its state layer. Cursor visibility and the alternate screen are instead remembered from the
 * property callback, which runs while bytes are being fed.
 */
#include "tests/support/vterm_screen.h"

#include <vterm.h>

namespace klackk::testing {
namespace {

VTermScreenCallbacks callbacksFor() {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = [](VTermProp property, VTermValue* value, void* self) {
        return VtermScreen::takeProperty(property, value, self) ;
    };
    return callbacks;
}

}  // namespace

// The top bits go into the lead byte and six bits into each one after it: U+2588 becomes E2 96 88.
std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// A sequence is recognised only when it lies whole within `bytes`; one cut between two calls
// passes through unchanged.
std::string asXtermShowsIt(std::string_view bytes) {
    std::string out;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::string_view rest = bytes.substr(at);
        if (rest.starts_with("\x1b[?1049h") || rest.starts_with("\x1b[?1049l")) {
            // The screen switched, the cursor's visibility left as it is.
            out += rest[7] == 'h' ? "\x1b[?1047h" : "\x1b[?1047l";
            at += 8;
            continue;
        }
        out += bytes[at++];
    }
    return out;
}

std::string describe(const ShownCell& cell) {
    std::string out = "'" + utf8Of(cell.glyph) + "'";
    if (cell.reverse) out += " R";
    if (cell.blink) out += " K";
    if (cell.bold) out += " B";
    if (cell.underline) out += " U";
    return out;
}

void VtermScreen::Free::operator()(VTerm* vt) const { vterm_free(vt); }

VtermScreen::VtermScreen(int rows, int columns) : vt_(vterm_new(rows, columns)), rows_(rows), columns_(columns) {
    vterm_set_utf8(vt_.get(), 1);
    VTermScreen* screen = vterm_obtain_screen(vt_.get());
    // libvterm keeps the pointer to this table, not a copy, so the table must outlive every
    // screen.
    static const VTermScreenCallbacks callbacks = callbacksFor();
    vterm_screen_set_callbacks(screen, &callbacks, this);
    // Without this libvterm refuses the switch to the alternate screen, and the property callback
    // would not report it.
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
}

VtermScreen::~VtermScreen() = default;

// The untyped parameters keep libvterm's types out of the header; `self` is the pointer registered
// in the constructor.
int VtermScreen::takeProperty(int property, void* value, void* self) {
    auto& screen = *static_cast<VtermScreen*>(self);
    const auto* v = static_cast<const VTermValue*>(value);
    if (property == VTERM_PROP_CURSORVISIBLE) screen.cursorVisible_ = v->boolean != 0;
    if (property == VTERM_PROP_ALTSCREEN) screen.alternateScreen_ = v->boolean != 0;
    return 1;
}

void VtermScreen::feed(std::string_view bytes) {
    vterm_input_write(vt_.get(), bytes.data(), bytes.size());
    vterm_screen_flush_damage(vterm_obtain_screen(vt_.get()));
}

// The stored size must change along with libvterm's, because text() takes its row length from
// `columns_`.
void VtermScreen::resize(int rows, int columns) {
    vterm_set_size(vt_.get(), rows, columns);
    rows_ = rows;
    columns_ = columns;
}

ShownCell VtermScreen::cell(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(vterm_obtain_screen(vt_.get()), VTermPos{row, column}, &cell);
    ShownCell shown;
    // An erased cell holds 0, shown as a blank; of a character with combining marks only the base
    // is kept.
    shown.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    shown.bold = cell.attrs.bold;
    // Underline is a style number rather than a flag, so a double or curly one counts too.
    shown.underline = cell.attrs.underline != 0;
    shown.blink = cell.attrs.blink;
    shown.reverse = cell.attrs.reverse;
    return shown;
}

std::string VtermScreen::text(int row) const {
    std::string line;
    for (int column = 0; column < columns_; ++column) line += utf8Of(cell(row, column).glyph);
    return line;
}

int VtermScreen::cursorRow() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &position);
    return position.row;
}

int VtermScreen::cursorColumn() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &position);
    return position.col;
}

}  // namespace klackk::testing
