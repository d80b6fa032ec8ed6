// The PC speaker through SDL audio: a square wave, faded in and out over
// 3 ms so that tones do not click. The stream runs only while a tone
// sounds; without an audio device the speaker is silent.
#pragma once

#include <SDL.h>

#include <atomic>

namespace platform::sdl {

class Speaker {
  public:
    Speaker() = default;
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;
    ~Speaker() { close(); }

    // Opens the audio device the first time; later calls do nothing.
    // With quiet_alsa ALSA's library says nothing on standard error (no
    // sound card gives eight lines of it otherwise).
    void open(bool quiet_alsa = true);
    bool tried() const { return tried_; }

    // A square wave at hz; 0 silences it (with a short fade).
    void tone(unsigned hz);
    // Pauses the stream once a silenced tone has faded out.
    void settle();
    // The stream runs: a tone sounds, or fades.
    bool sounding() const { return device_ && !paused_; }
    // Lets a sounding tone fade, then closes the device.
    void close();

    // The generator shared with the audio thread: the main thread only
    // stores the pitch, the callback owns the rest.
    struct Wave {
        std::atomic<unsigned> hz{0};
        std::atomic<bool> silent{true};  // ramped down to nothing
        int rate = 48000;
        double phase = 0;  // 0..1 of a period, continuous across pitch changes
        double step = 0;
        float amp = 0;
    };

  private:
    Wave wave_;
    SDL_AudioDeviceID device_ = 0;
    bool paused_ = true;
    bool tried_ = false;
};

}  // namespace platform::sdl
