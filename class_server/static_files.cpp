/*
 * Opens a site's files for the paths that pages ask for. A path is first split and decoded into
 * plain names, then walked from the site's folder one openat at a time, so each step is checked on
 * its own. A compressed copy may take the file's place, and the descriptor leaves in the SiteFile
 * with its size, type and tag. Any failure gives a SiteFile with none of these filled in.
 */
#include "class_server/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace klackk::class_server {
namespace {

// A path's component, percent-decoded; none when it could lead elsewhere
// (empty, a dot or two, a slash or a NUL once decoded) or is not a plain name.
std::optional<std::string> componentOf(std::string_view encoded) {
    std::string name;
    for (std::size_t at = 0; at < encoded.size(); ++at) {
        char c = encoded[at];
        if (c == '%') {
            // Two digits must follow: "%4" is refused here, "%41" goes on.
            if (at + 2 >= encoded.size()) return std::nullopt;
            unsigned value = 0;
            for (int digit = 1; digit <= 2; ++digit) {
                const char h = encoded[at + digit];
                value <<= 4;
                if (h >= '0' && h <= '9') value |= static_cast<unsigned>(h - '0');
                else if (h >= 'a' && h <= 'f') value |= static_cast<unsigned>(h - 'a' + 10);
                else if (h >= 'A' && h <= 'F') value |= static_cast<unsigned>(h - 'A' + 10);
                else return std::nullopt;
            }
            // For "%2f", 2 is shifted to 0x20 and 15 joins it, giving 0x2f, a slash, which the
            // test below then refuses. Decoding happens once: "%252e" becomes the name "%2e", not
            // a dot.
            c = static_cast<char>(value);
            at += 2;
        }
        // Tested after decoding, so both spellings are caught. A NUL would cut the name short
        // where c_str() is handed to openat.
        if (c == '/' || c == '\0' || c == '\\') return std::nullopt;
        name += c;
    }
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

// The regular file of that name in the folder, not through a link.
int openRegular(int folder, const std::string& name, struct stat& status) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang the thread; with it the
    // open returns, and the S_ISREG test turns the FIFO away.
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string_view contentTypeOf(std::string_view name) {
    struct Type {
        std::string_view extension, type;
    };
    static constexpr std::array<Type, 10> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".ico", "image/vnd.microsoft.icon"},
    }};
    for (const Type& type : types) {
        // The name must be longer than the extension, so a file called just ".js" gets the
        // fallback type. Case counts: "A.PNG" gets it too.
        if (name.size() > type.extension.size() && name.substr(name.size() - type.extension.size()) == type.extension)
            return type.type;
    }
    return "application/octet-stream";
}

SiteFolder::SiteFolder(const std::string& path) {
    // A folder that cannot be opened leaves -1 here, and every later open then finds nothing.
    // Unlike the folders below it, this one may be a link.
    folder_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

SiteFolder::~SiteFolder() {
    if (folder_ >= 0) close(folder_);
}

SiteFile SiteFolder::open(std::string_view path, bool takesGzip) const {
    SiteFile file;
    if (folder_ < 0) return file;
    // "a/b.js" gives "a" and "b.js"; "a/" and the empty path end in index.html. A leading or
    // doubled slash makes an empty component, which is refused.
    std::vector<std::string> names;
    while (true) {
        const std::size_t slash = path.find('/');
        if (slash == std::string_view::npos) {
            if (path.empty()) names.emplace_back("index.html");
            else if (auto name = componentOf(path)) names.push_back(std::move(*name));
            else return file;
            break;
        }
        auto name = componentOf(path.substr(0, slash));
        if (!name) return file;
        names.push_back(std::move(*name));
        path.remove_prefix(slash + 1);
    }
    // Every folder on the way opened as a folder, never through a link.
    int folder = folder_;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const int next = openat(folder, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The folder just left is closed before the result is tested, so a failed step leaks
        // nothing. folder_ itself stays open for later calls.
        if (folder != folder_) close(folder);
        if (next < 0) return file;
        folder = next;
    }
    const std::string& name = names.back();
    struct stat status {};
    int fd = openRegular(folder, name, status);
    // The copy is looked for only when the plain file exists, and the type below still comes from
    // the plain name.
    if (fd >= 0 && takesGzip) {
        // The copy in its place, unless it is older than the file (left from an earlier build).
        struct stat gzipped {};
        const int copy = openRegular(folder, name + ".gz", gzipped);
        // Equal times count as fresh, down to the nanosecond.
        if (copy >= 0 && (gzipped.st_mtim.tv_sec > status.st_mtim.tv_sec ||
                          (gzipped.st_mtim.tv_sec == status.st_mtim.tv_sec &&
                           gzipped.st_mtim.tv_nsec >= status.st_mtim.tv_nsec))) {
            close(fd);
            fd = copy;
            status = gzipped;
            file.gzipped = true;
        } else if (copy >= 0) {
            close(copy);
        }
    }
    if (folder != folder_) close(folder);
    if (fd < 0) return file;
    file.fd = fd;
    file.size = static_cast<std::uint64_t>(status.st_size);
    file.contentType = contentTypeOf(name);
    std::array<char, 64> tag;
    // Size and modification time in hex: 255 bytes changed one second after the epoch give
    // "ff-3b9aca00" within its quotes. The suffix keeps the compressed form's tag apart from the
    // plain one's. At most 38 characters are written, so the buffer holds them and `length` is the
    // true length.
    const int length = std::snprintf(tag.data(), tag.size(), "\"%llx-%llx%s\"",
                                     static_cast<unsigned long long>(status.st_size),
                                     static_cast<unsigned long long>(status.st_mtim.tv_sec) * 1'000'000'000ULL +
                                         static_cast<unsigned long long>(status.st_mtim.tv_nsec),
                                     file.gzipped ? "-gz" : "");
    file.etag.assign(tag.data(), static_cast<std::size_t>(length));
    return file;
}

}  // namespace klackk::class_server
