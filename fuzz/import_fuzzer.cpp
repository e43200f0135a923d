// The import on any text: it ends with 0 and a member file of whole records
// with sane string lengths, or with 106 and the old member file untouched;
// either way nothing is left beside the two files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_directory.h"
#include "members/export_import.h"
#include "members/member_file.h"
#include "platform/sim/sim_pc.h"

namespace {

// Two records as sign-in makes them, the first with its string bytes filled.
std::string oldMemberFile() {
    std::string bytes(2 * klackk::memberRecordBytes, '\0');
    const std::string first = std::string("\x08TARO    \x0A" "1995- 3- 5", 20);
    bytes.replace(0, first.size(), first);
    bytes[42] = 0x05;
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace klackk;
    fuzzing::fuzzDirectory();
    static const std::string old = oldMemberFile();
    fuzzing::writeFile(memberFileName, old);
    fuzzing::writeFile(exportFileName, std::string(reinterpret_cast<const char*>(data), size));

    sim::SimPc pc;
    const int status = pc.run([] {
        openMemberFile();
        importMembers(3);
    });
    const std::string after = fuzzing::readFile(memberFileName);
    if (status == 0) {
        KLACKK_FUZZ_CHECK(after.size() % memberRecordBytes == 0);
        for (std::size_t at = 0; at < after.size(); at += memberRecordBytes) {
            KLACKK_FUZZ_CHECK(static_cast<std::uint8_t>(after[at]) <= 8);
            KLACKK_FUZZ_CHECK(static_cast<std::uint8_t>(after[at + 9]) <= 10);
        }
    } else {
        KLACKK_FUZZ_CHECK(status == 106);
        KLACKK_FUZZ_CHECK(after == old);
    }
    KLACKK_FUZZ_CHECK(fuzzing::holdsOnly({memberFileName, exportFileName}));
    return 0;
}
