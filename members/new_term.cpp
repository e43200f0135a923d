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

bool nameTaken(const char* name) {
    struct stat status {};
    return ::lstat(name, &status) == 0;
}

}  // namespace

std::string keptTermName(std::string_view memberFile, const DosDate& today, int n) {
    const std::size_t dot = memberFile.rfind('.');
    const std::string_view stem = memberFile.substr(0, dot);
    const std::string_view ending = dot == std::string_view::npos ? std::string_view() : memberFile.substr(dot);
    std::array<char, 24> date{};
    std::snprintf(date.data(), date.size(), "-%04u-%02u-%02u", unsigned{today.year}, unsigned{today.month},
                  unsigned{today.day});
    std::string name(stem);
    name += date.data();
    if (n > 1) name += "-" + std::to_string(n);
    name += ending;
    return name;
}

// Kept whole and on the disk before the member file is cut: a failure on the
// way leaves the term as it was. A game that ends meanwhile waits for the
// lock and lands in the new term's file.
void startNewTerm() {
    const DosDate today = dosGetDate();
    openMemberFile();
    const std::string bytes = memberFileBytes();
    if (bytes.empty()) {
        closeMemberFile();
        host::endErrand(0, concat({memberFileName, " was empty: there was nothing to keep."}));
    }
    for (int n = 1;; ++n) {
        const std::string name = keptTermName(memberFileName, today, n);
        if (nameTaken(name.c_str())) continue;
        ReplacementFile kept(name.c_str(), openedMemberFile().permissionBits());
        kept.write(bytes);
        if (!kept.commitAsNew()) continue;
        emptyMemberFile();
        closeMemberFile();
        host::endErrand(0, concat({"The last term's ", memberFileName, " is kept as ", name, "."}));
    }
}

}  // namespace klackk
