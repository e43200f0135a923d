// klackk.mem is shared by every player who starts the game in the directory,
// possibly at the same moment on a multi-user machine: each open of it waits
// for its exclusive lock and holds it until the close, and no open lasts
// across a wait for a key.
#include "members/member_file.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "console/notice.h"
#include "platform/dos_errors.h"
#include "platform/dos_file.h"
#include "platform/host.h"
#include "platform/runtime_error.h"

namespace klackk {

MemberRecord currentMember;
MemberRecord recordBuffer;
std::int16_t memberIndex = 0;
std::int16_t memberCount = 0;
bool memberFound = false;

namespace {

DosFile memberFile;
bool crowded = false;

enum class LockWait : bool { wait, onTheWayOut };

// Another player's game holds the file for milliseconds; a wait longer than
// this says so on the screen, and one longer than the bound ends the program:
// the holder's machine may hang with the lock (a network file system keeps it
// for as long as the machine's client lives).
constexpr std::int64_t lockNoticeAfterUs = 3'000'000;
constexpr std::int64_t lockGiveUpAfterUs = 60'000'000;
// On its way out for a signal the program waits its turn as well, since many
// players may be hung up at once (a server stopping, a lab's machines shut
// down), but not for long: a program told to end must end.
constexpr std::int64_t lockOnTheWayOutUs = std::int64_t{lockOnTheWayOutSeconds} * 1'000'000;

Text trimmedName(const ShortString<8>& name) {
    std::string_view shown = name.view();
    while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
    return Text(shown.empty() ? std::string_view("You") : shown);
}

// True once locked; false when the file was found replaced meanwhile.
bool waitForLock(DosFile& file) {
    if (file.lockExclusiveWithin(lockNoticeAfterUs)) return true;
    if (file.replaced()) return false;
    showNotice(concat({trimmedName(currentMember.name), " waits for klackk.mem, m(..)m"}),
               "Another player is using it just now.");
    const host::Doing doing = host::playerStatus().doing;
    host::tellDoing(host::Doing::wait);
    const bool locked = file.lockExclusiveWithin(lockGiveUpAfterUs - lockNoticeAfterUs);
    hideNotice();
    host::tellDoing(doing);
    if (!locked && !file.replaced()) {
        runtimeError(dosErrorCode(EAGAIN, FileOperation::lock),
                     ErrorCause{memberFileName, "another player has held it for over 60 seconds"});
    }
    return locked;
}

// The import renames a new file over the one it locked; whoever waited for
// that lock then holds it on a file no longer named, and opens again. So
// does a step up to the lock that finds the file replaced on another machine
// (a stale handle), after a pause. On the way out, a lock still busy at the
// bound gives a file that is not open.
DosFile openLocked(bool createWhenAbsent, LockWait lockWait = LockWait::wait) {
    ReplacedFileTries tries;
    for (;;) {
        DosFile file = createWhenAbsent && !regularFileExists(memberFileName)
                           ? DosFile::openOrCreate(memberFileName)
                           : DosFile::open(memberFileName, DosFile::Access::readWrite);
        const bool locked = lockWait == LockWait::wait
                                ? waitForLock(file)
                                : file.lockExclusiveWithin(lockOnTheWayOutUs, DosFile::SignalsInWait::changeNothing);
        if (locked) file.openForAppending();
        if (!file.replaced()) {
            if (!locked) return DosFile();
            if (file.isStillNamed()) return file;
        }
        if (file.replaced()) tries.pauseAfter(file);
    }
}

std::int64_t recordOffset(std::int16_t number) { return static_cast<std::int64_t>(number) * std::int64_t{memberRecordBytes}; }

}  // namespace

// A handle left open by an abandoned run is closed before the new open: the
// close would otherwise drop the new handle's lock.
void openMemberFile() {
    memberFile.closeUntested();
    memberFile = openLocked(true);
}

void findMember(const ShortString<8>& name) {
    memberCount = 0;
    // Beyond the limit the count and the record numbers would wrap.
    crowded = recordsInMemberFile() > memberRecordLimit;
    if (crowded) {
        closeMemberFile();
        return;
    }
    MemberBlock block;
    while (!memberFileAtEnd()) {
        const std::size_t records = readNextMembers(block);
        for (std::size_t i = 0; i < records; ++i) {
            recordBuffer = block[i];
            ++memberCount;
            if (recordBuffer.name == name) {
                memberFound = true;
                currentMember = recordBuffer;
                memberIndex = static_cast<std::int16_t>(memberCount - 1);
            }
        }
    }
    crowded = !memberFound && memberCount >= memberRecordLimit;
    closeMemberFile();
}

bool memberFileCrowded() { return crowded; }

void reserveNewMember() {
    memberIndex = memberCount;
    ++memberCount;
}

void reopenMemberFile() {
    memberFile.closeUntested();
    memberFile = openLocked(false);
}

bool reopenMemberFileOnTheWayOut() {
    memberFile.closeUntested();
    memberFile = openLocked(false, LockWait::onTheWayOut);
    return memberFile.isOpen();
}

void readMember(std::int16_t number, MemberRecord& into) {
    memberFile.seek(recordOffset(number));
    memberFile.readExact(&into, memberRecordBytes);
}

void writeMember(std::int16_t number, const MemberRecord& record) {
    memberFile.seek(recordOffset(number));
    memberFile.writeExact(&record, memberRecordBytes);
}

std::int16_t appendMember(const MemberRecord& record) {
    const std::int64_t offset = memberFile.appendExact(&record, memberRecordBytes);
    return static_cast<std::int16_t>(offset / std::int64_t{memberRecordBytes});
}

void closeMemberFile() { memberFile.close(); }

std::int32_t recordsInMemberFile() { return static_cast<std::int32_t>(memberFile.size() / std::int64_t{memberRecordBytes}); }

bool memberFileAtEnd() { return memberFile.position() >= memberFile.size(); }

// The file is locked, so the records counted here are the ones read.
std::size_t readNextMembers(std::span<MemberRecord> into) {
    const std::int64_t wholeLeft = (memberFile.size() - memberFile.position()) / std::int64_t{memberRecordBytes};
    const std::size_t records = std::clamp<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(wholeLeft, 0)), 1, into.size());
    memberFile.readExact(into.data(), records * memberRecordBytes);
    return records;
}

void readMembers(std::int16_t first, std::span<MemberRecord> into) {
    memberFile.seek(recordOffset(first));
    memberFile.readExact(into.data(), into.size_bytes());
}

const DosFile& openedMemberFile() { return memberFile; }

std::string memberFileBytes() {
    memberFile.seek(0);
    return memberFile.readRest();
}

void emptyMemberFile() { memberFile.truncate(); }

std::int32_t locateMember(const ShortString<8>& name, std::int32_t expected) {
    if (expected >= 0 && expected < std::min(recordsInMemberFile(), memberRecordLimit)) {
        readMember(static_cast<std::int16_t>(expected), recordBuffer);
        if (recordBuffer.name == name) return expected;
    }
    std::int32_t found = -1;
    std::int32_t number = 0;
    memberFile.seek(0);
    MemberBlock block;
    while (!memberFileAtEnd()) {
        const std::size_t records = readNextMembers(block);
        for (std::size_t i = 0; i < records; ++i, ++number) {
            if (block[i].name == name) found = number;
        }
    }
    return found;
}

}  // namespace klackk
