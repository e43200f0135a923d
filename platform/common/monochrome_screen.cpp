/*
 * Turns an attribute byte into flags, then the flags into three colours, in two steps without
 * state. Blink lives in the flags alone and leaves the colours as they are.
 */
#include "platform/common/monochrome_screen.h"

namespace klackk::common {
namespace {

// The monitor's black, and its normal and bright intensities as greys.
constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t normal = 0xAAAAAA;
constexpr std::uint32_t bright = 0xFFFFFF;

}  // namespace

MonochromeLook monochromeLook(std::uint8_t attribute) {
    const int foreground = attribute & 0x07;
    const int background = attribute >> 4 & 0x07;
    MonochromeLook look;
    look.invisible = foreground == 0 && background == 0;
    look.reverse = background == 7 && foreground == 0;
    look.underline = foreground == 1 && background == 0;
    look.bright = (attribute & 0x08) != 0;
    look.blink = (attribute & 0x80) != 0;
    return look;
}

PaintedLook paintedLook(const MonochromeLook& look) {
    if (look.invisible) return {black, black, normal};
    // Tested before bright, so reverse wins: 78h has bit 3 set too, yet paints black on the normal
    // grey.
    if (look.reverse) return {black, normal, black};
    return {look.bright ? bright : normal, black, normal};
}

}  // namespace klackk::common
