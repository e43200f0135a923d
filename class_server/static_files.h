// The site's files as the server sends them: only regular files inside the
// site's folder, reached without following a link at any step, each with its
// content type, and its precompressed copy (NAME.gz beside it) where the
// browser takes gzip and there is one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace klackk::class_server {

// An open file of the site; fd -1 when there is none of that name.
struct SiteFile {
    int fd = -1;
    std::uint64_t size = 0;
    bool gzipped = false;
    std::string_view contentType;
    std::string etag;
};

class SiteFolder {
public:
    explicit SiteFolder(const std::string& path);
    ~SiteFolder();
    SiteFolder(const SiteFolder&) = delete;
    SiteFolder& operator=(const SiteFolder&) = delete;

    bool opened() const { return folder_ >= 0; }
    // The file at `path` (a URL's path below the site, '/'-separated,
    // percent-encoded); a path ending in '/' is its folder's index.html.
    SiteFile open(std::string_view path, bool takesGzip) const;

private:
    int folder_ = -1;
};

std::string_view contentTypeOf(std::string_view name);

}  // namespace klackk::class_server
