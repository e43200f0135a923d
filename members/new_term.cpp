#include "members/new_term.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <string>

#include "members/member_file.h"
#include "platform/dos_file.h"
#include "platform/host.h"
#include "platform/pc.h"
#include "text/short_string.h"

namespace klackk {
namespace {

// Today's name for the kept file, the n-th of the day.
std::array<char, 40> keptFileName(const DosDate& today, int n) {
    std::array<char, 40> name{};
    if (n == 1) {
        std::snprintf(name.data(), name.size(), "klackk-%04u-%02u-%02u.mem", unsigned{today.year}, unsigned{today.month},
                      unsigned{today.day});
    } else {
        std::snprintf(name.data(), name.size(), "klackk-%04u-%02u-%02u-%d.mem", unsigned{today.year},
                      unsigned{today.month}, unsigned{today.day}, n);
    }
    return name;
}

bool nameTaken(const char* name) {
    struct stat status {};
    return ::lstat(name, &status) == 0;
}

}  // namespace

// Kept whole and on the disk before the member file is cut: a failure on the
// way leaves the term as it was. A game that ends meanwhile waits for the
// lock and lands in the new term's file.
void startNewTerm() {
    const DosDate today = dosGetDate();
    openMemberFile();
    const std::string bytes = memberFileBytes();
    if (bytes.empty()) {
        closeMemberFile();
        host::endErrand(0, "klackk.mem was empty: there was nothing to keep.");
    }
    for (int n = 1;; ++n) {
        const std::array<char, 40> name = keptFileName(today, n);
        if (nameTaken(name.data())) continue;
        ReplacementFile kept(name.data(), openedMemberFile().permissionBits());
        kept.write(bytes);
        if (!kept.commitAsNew()) continue;
        emptyMemberFile();
        closeMemberFile();
        host::endErrand(0, concat({"The last term's klackk.mem is kept as ", name.data(), "."}));
    }
}

}  // namespace klackk
