#include "platform/backends/sdl/speaker.hpp"

#include <dlfcn.h>

#include <algorithm>

namespace platform::sdl {
namespace {

constexpr float kLevel = 0.18f;
constexpr double kRampSeconds = 0.003;

void SDLCALL fill(void* user, Uint8* stream, int len) {
    Speaker::Wave& t = *static_cast<Speaker::Wave*>(user);
    float* out = reinterpret_cast<float*>(stream);
    const int n = len / static_cast<int>(sizeof(float));
    const unsigned hz = t.hz.load(std::memory_order_relaxed);
    if (hz) t.step = std::min<double>(hz, t.rate / 2.0) / t.rate;
    const float goal = hz ? kLevel : 0.0f;
    const float ramp = static_cast<float>(kLevel / (t.rate * kRampSeconds));
    for (int i = 0; i < n; ++i) {
        if (t.amp < goal) {
            t.amp = std::min(goal, t.amp + ramp);
        } else if (t.amp > goal) {
            t.amp = std::max(goal, t.amp - ramp);
        }
        out[i] = t.phase < 0.5 ? t.amp : -t.amp;
        t.phase += t.step;
        if (t.phase >= 1.0) t.phase -= 1.0;
    }
    t.silent.store(hz == 0 && t.amp == 0.0f, std::memory_order_relaxed);
}

// libasound reports its errors through one handler for the process, which
// snd_lib_error_set_handler() replaces. SDL loads the library itself when
// its ALSA driver starts (dlopen of libasound.so.2); loading the same
// library first and keeping it loaded sets the handler SDL's copy uses.
// Without the library there is nothing to silence.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    auto* set = reinterpret_cast<int (*)(Handler)>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set) set(quiet_alsa_errors);
}

}  // namespace

void Speaker::open(bool quiet_alsa) {
    if (tried_) return;
    tried_ = true;
    if (quiet_alsa) silence_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = fill;
    want.userdata = &wave_;
    SDL_AudioSpec got{};
    device_ = SDL_OpenAudioDevice(
        nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    wave_.rate = got.freq > 0 ? got.freq : 48000;
    paused_ = true;  // opened paused; runs only while a tone sounds
}

void Speaker::tone(unsigned hz) {
    if (!device_) return;
    wave_.hz.store(hz, std::memory_order_relaxed);
    if (hz && paused_) {
        wave_.silent.store(false, std::memory_order_relaxed);
        SDL_PauseAudioDevice(device_, 0);
        paused_ = false;
    }
}

void Speaker::settle() {
    // A silent stream costs CPU for nothing.
    if (device_ && !paused_ && wave_.hz.load(std::memory_order_relaxed) == 0 &&
        wave_.silent.load(std::memory_order_relaxed)) {
        SDL_PauseAudioDevice(device_, 1);
        paused_ = true;
    }
}

void Speaker::close() {
    if (!device_) return;
    // Let a sounding tone fade out rather than stop with a click.
    wave_.hz.store(0, std::memory_order_relaxed);
    for (int i = 0; i < 50 && !paused_ && !wave_.silent.load(std::memory_order_relaxed); ++i)
        SDL_Delay(1);
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace platform::sdl
