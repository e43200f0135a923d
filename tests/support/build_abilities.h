// What a test process of this build can do. The browser's build runs the
// tests of the simulated PC as a wasm under node: one process, with no second
// one to fork and no file size limit to make a write fail. A test that needs
// one of them skips itself there:
//
//     KLACKK_SKIP_WITHOUT(testing::secondProcesses);
#pragma once

namespace klackk::testing {

struct BuildAbility {
    bool present;
    const char* missing;  // why a test that needs it is skipped
};

#ifdef __EMSCRIPTEN__
inline constexpr bool wasmUnderNode = true;
#else
inline constexpr bool wasmUnderNode = false;
#endif

inline constexpr BuildAbility secondProcesses{!wasmUnderNode, "this build's tests run in one process: none to fork"};
inline constexpr BuildAbility fileSizeLimits{!wasmUnderNode, "this build's processes take no file size limit"};

}  // namespace klackk::testing

// Ends the test as skipped where the build lacks the ability.
#define KLACKK_SKIP_WITHOUT(ability) \
    if (!(ability).present) GTEST_SKIP() << (ability).missing
