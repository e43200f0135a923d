// The player's status is told the face only when it changes: the game tells
// its figures at every pass of a game, the face hears of each new one.
#include "platform/host.h"

#include <algorithm>

#include "platform/backend.h"
#include "platform/machine.h"

namespace klackk::host {
namespace {

PlayerStatus status;
bool statusTold = false;

void changeStatus(const PlayerStatus& changed) {
    if (statusTold && changed == status) return;
    status = changed;
    statusTold = true;
    backend::playerStatusChanged(status);
}

}  // namespace

Errand errand() { return backend::errand(); }

bool maintenanceNamesAllowed() { return backend::maintenanceNamesAllowed(); }

void tellDoing(Doing doing) {
    PlayerStatus changed = status;
    changed.doing = doing;
    changeStatus(changed);
}

void tellName(std::string_view name) {
    PlayerStatus changed = status;
    changed.name = {};
    changed.nameLength = static_cast<std::uint8_t>(std::min(name.size(), changed.name.size()));
    std::copy_n(name.begin(), changed.nameLength, changed.name.begin());
    changeStatus(changed);
}

void tellFigures(std::int16_t score, std::int16_t hits, std::int16_t misses, std::int16_t secondsLeft) {
    // Told at every pass of a game: most passes change nothing.
    if (statusTold && score == status.score && hits == status.hits && misses == status.misses &&
        secondsLeft == status.secondsLeft) {
        return;
    }
    PlayerStatus changed = status;
    changed.score = score;
    changed.hits = hits;
    changed.misses = misses;
    changed.secondsLeft = secondsLeft;
    changeStatus(changed);
}

const PlayerStatus& playerStatus() { return status; }

void handFile(std::string_view name, std::string_view contents) { backend::handOver(name, contents); }

std::optional<std::string> errandText(std::size_t mostBytes) { return backend::errandText(mostBytes); }

void endErrand(int status, std::string_view message) { backend::terminate(status, message); }

}  // namespace klackk::host

namespace klackk::machine {

void forgetHostStatus() {
    host::status = host::PlayerStatus{};
    host::statusTold = false;
}

}  // namespace klackk::machine
