#include "class_server/class_room.h"

#include <openssl/crypto.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <chrono>

#include "class_server/page_session.h"
#include "class_server/teacher_session.h"

namespace klackk::class_server {
namespace {

// The teacher's page is told of changes at most this often.
constexpr std::chrono::milliseconds teacherToldEvery{250};

}  // namespace

std::string newSecret() {
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) filled += static_cast<std::size_t>(got);
    }
    static constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string secret;
    unsigned bits = 0;
    int held = 0;
    for (const unsigned char byte : bytes) {
        bits = bits << 8 | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            secret += digits[(bits >> held) & 63];
        }
    }
    if (held > 0) secret += digits[(bits << (6 - held)) & 63];
    return secret;
}

ClassRoom::ClassRoom(boost::asio::io_context& io, std::string name, std::string path, std::string directory,
                     int directoryFd, Places places)
    : name_(std::move(name)),
      path_(std::move(path)),
      directory_(std::move(directory)),
      directoryFd_(directoryFd),
      places_(places),
      secret_(newSecret()),
      teacherTimer_(io) {}

ClassRoom::~ClassRoom() {
    if (directoryFd_ >= 0) close(directoryFd_);
}

bool ClassRoom::isSecret(std::string_view text) const {
    // The length is no secret; the bytes are compared in a time that does not depend on them.
    return text.size() == secret_.size() && CRYPTO_memcmp(text.data(), secret_.data(), secret_.size()) == 0;
}

std::uint64_t ClassRoom::join(const std::shared_ptr<PageSession>& page) {
    const std::uint64_t id = nextPageId_++;
    pages_[id] = page;
    noteChange();
    return id;
}

void ClassRoom::leave(std::uint64_t id) {
    pages_.erase(id);
    noteChange();
}

std::shared_ptr<PageSession> ClassRoom::page(std::uint64_t id) const {
    const auto found = pages_.find(id);
    return found == pages_.end() ? nullptr : found->second.lock();
}

void ClassRoom::forEachPage(const std::function<void(PageSession&)>& visit) const {
    for (const auto& [id, weak] : pages_) {
        if (const auto page = weak.lock()) visit(*page);
    }
}

void ClassRoom::joinTeacher(const std::shared_ptr<TeacherSession>& teacher) { teachers_[teacher.get()] = teacher; }

void ClassRoom::leaveTeacher(const TeacherSession* teacher) { teachers_.erase(teacher); }

void ClassRoom::forEachTeacher(const std::function<void(TeacherSession&)>& visit) const {
    for (const auto& [key, weak] : teachers_) {
        if (const auto teacher = weak.lock()) visit(*teacher);
    }
}

void ClassRoom::noteChange() {
    if (teachers_.empty() || teacherToldSoon_) return;
    teacherToldSoon_ = true;
    teacherTimer_.expires_after(teacherToldEvery);
    teacherTimer_.async_wait([this](const boost::system::error_code& error) {
        teacherToldSoon_ = false;
        if (!error) tellTeachers();
    });
}

void ClassRoom::tellTeachers() {
    forEachTeacher([](TeacherSession& teacher) { teacher.showClass(); });
}

}  // namespace klackk::class_server
