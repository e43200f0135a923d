// A stand-in for the sound library with a slow device: it takes 150 ms to
// open, as a sound server that is slow to answer does, and once, half a
// second into playing, stalls for 200 ms before asking for more sound.
// Everything else is SDL's own, reached through this library's dependency on it.
#include <SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <thread>

namespace {

SDL_AudioCallback programCallback = nullptr;
int framesPlayed = 0;  // -1 once the stall is over

void SDLCALL stallingCallback(void* userdata, Uint8* stream, int length) {
    const int frames = length / static_cast<int>(sizeof(float));
    // Counted in the device's own time, at 48000 frames a second.
    if (framesPlayed >= 0 && (framesPlayed += frames) >= 24000) {
        framesPlayed = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    programCallback(userdata, stream, length);
}

}  // namespace

extern "C" SDL_AudioDeviceID SDLCALL SDL_OpenAudioDevice(const char* device, int iscapture,
                                                          const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                                          int allowed_changes) {
    using Open = SDL_AudioDeviceID(SDLCALL*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    static const auto sdlOpen =
        reinterpret_cast<Open>(dlsym(dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), "SDL_OpenAudioDevice"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    SDL_AudioSpec stalling = *desired;
    programCallback = desired->callback;
    stalling.callback = stallingCallback;
    return sdlOpen(device, iscapture, &stalling, obtained, allowed_changes);
}
