// Length-prefixed strings of fixed capacity: every text of the game is one.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace klackk {

// A length byte followed by room for N 8-bit characters, byte for byte as it
// is stored in a record. Assigning a longer text keeps its first N characters.
template <std::size_t N>
struct ShortString {
    static_assert(N >= 1 && N <= 255);
    static constexpr std::size_t capacity = N;

    std::uint8_t len = 0;
    std::array<char, N> chars{};

    constexpr ShortString() = default;
    constexpr ShortString(std::string_view text) { assign(text); }
    constexpr ShortString(const char* text) { assign(std::string_view(text)); }
    template <std::size_t M>
    constexpr ShortString(const ShortString<M>& other) { assign(other.view()); }

    constexpr void assign(std::string_view text) {
        len = static_cast<std::uint8_t>(std::min(text.size(), N));
        std::copy_n(text.begin(), len, chars.begin());
    }
    constexpr void append(std::string_view text) {
        const std::size_t room = N - length();
        const std::size_t n = std::min(text.size(), room);
        std::copy_n(text.begin(), n, chars.begin() + length());
        len = static_cast<std::uint8_t>(length() + n);
    }
    constexpr void append(char c) { append(std::string_view(&c, 1)); }

    // A length byte read from a damaged file may exceed the field; it is
    // taken as the capacity, so nothing ever reads past the record.
    constexpr std::size_t length() const { return std::min<std::size_t>(len, N); }
    constexpr bool empty() const { return length() == 0; }
    constexpr std::string_view view() const { return {chars.data(), length()}; }
    constexpr operator std::string_view() const { return view(); }
    // 1-based, as positions in texts are counted throughout the game.
    constexpr char at(std::size_t position) const { return chars[position - 1]; }
};

// Equal only when lengths and characters are equal; otherwise ordered by the
// first differing unsigned character code, a prefix first.
template <std::size_t N, std::size_t M>
constexpr bool operator==(const ShortString<N>& a, const ShortString<M>& b) {
    return a.view() == b.view();
}
template <std::size_t N>
constexpr bool operator==(const ShortString<N>& a, std::string_view b) {
    return a.view() == b;
}
template <std::size_t N, std::size_t M>
constexpr std::strong_ordering operator<=>(const ShortString<N>& a, const ShortString<M>& b) {
    return a.view().compare(b.view()) <=> 0;
}

// The general text: messages, formatted numbers, names as typed.
using Text = ShortString<255>;

// The texts one after the other, cut after 255 characters.
Text concat(std::initializer_list<std::string_view> parts);

// Characters from the 1-based index on, at most count of them; an index
// below 1 counts as 1, past the end gives the empty text, a negative count 0.
Text substring(std::string_view text, int index, int count);

// The capital for a to z; every other code unchanged.
char upCase(char c);

}  // namespace klackk
