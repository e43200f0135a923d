// What the tests of the text library share: a text as a std::string, a real
// by its six bytes, the timer tick the lap time counts in, and a run on the
// simulated PC with the runtime error that ends it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sim/sim_pc.h"
#include "text/real48.h"
#include "text/short_string.h"

namespace klackk::testing {

inline std::string str(const Text& text) { return std::string(text.view()); }

inline Real48 bytes(std::array<std::uint8_t, 6> b) { return Real48{b}; }

// The value the lap time starts from: one timer tick in seconds.
inline const Real48 secondsPerTick = bytes({0x7C, 0x88, 0xD1, 0x8D, 0xF9, 0x60});

struct Ended {
    int status;
    std::string transcript;
};

inline Ended runOnSimPc(const std::function<void()>& program) {
    sim::SimPc pc;
    const int status = pc.run(program);
    return {status, pc.transcript()};
}

// "Runtime error NNN at XXXX:XXXX." and the line end, the place in hexadecimal.
inline bool isRuntimeErrorMessage(const std::string& transcript, int code) {
    const std::string head = "Runtime error " + std::to_string(code) + " at ";
    const std::string_view place = std::string_view(transcript).substr(std::min(head.size(), transcript.size()));
    const auto hex = [](std::string_view digits) {
        return digits.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
    };
    return transcript.starts_with(head) && place.size() == 12 && hex(place.substr(0, 4)) && place[4] == ':' &&
           hex(place.substr(5, 4)) && place.substr(9) == ".\r\n";
}

}  // namespace klackk::testing
