/*
 * Sets up what the server's connections share and keeps its two counts: Server is built once the
 * port is known, classAt finds a path's class, and a SessionCount raises both counts for as long
 * as it lives.
 */
#include "class_server/server.h"

#include "class_server/session_count.h"

namespace klackk::class_server {

Server::Server(boost::asio::io_context& io, const Settings& settings, std::uint16_t port)
    : io(io),
      settings(settings),
      programs(io, settings.program),
      addressing(settings.listenAddress, port, !settings.certificate.empty(), settings.names),
      site(settings.site),
      teacherSite(settings.teacherSite),
      relays(settings.relayThreads) {}

// The first class in order whose prefix the path begins with wins. `below` is a view into the
// path's own characters, and is left as it was when no class matches.
ClassRoom* Server::classAt(std::string_view path, std::string_view& below) const {
    for (const auto& room : classes) {
        const std::string& prefix = room->path();
        if (path.substr(0, prefix.size()) == prefix) {
            below = path.substr(prefix.size());
            return room.get();
        }
    }
    return nullptr;
}

SessionCount::SessionCount(Server& server) : server_(server) {
    ++server_.connections;
    ++server_.sessions;
}

SessionCount::~SessionCount() {
    --server_.connections;
    --server_.sessions;
}

}  // namespace klackk::class_server
