// A stand-in for the sound library whose device takes 150 ms to open, as a
// sound server that is slow to answer does; everything else is SDL's own,
// reached through this library's dependency on it.
#include <SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <thread>

extern "C" SDL_AudioDeviceID SDLCALL SDL_OpenAudioDevice(const char* device, int iscapture,
                                                          const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                                          int allowed_changes) {
    using Open = SDL_AudioDeviceID(SDLCALL*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    static const auto sdlOpen =
        reinterpret_cast<Open>(dlsym(dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), "SDL_OpenAudioDevice"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return sdlOpen(device, iscapture, desired, obtained, allowed_changes);
}
