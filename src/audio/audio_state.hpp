// Sound state: the effects the game synthesises at start-up, the voices
// playing them, and the volume. Mixed on the game's own thread and queued to
// the platform's audio device (none: silence).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The effects, each made once by buildSounds.
enum SoundKind : int32_t {
    sound_eat = 0,          // the player's snake eats; pitched by the food's size
    sound_boost_start = 1,  // a boost begins
    sound_boost_stop = 2,   // and ends
    sound_death = 3,        // the player's snake dies
    sound_click = 4,        // a button is clicked
    sound_kinds = 5,
};

// One sound playing: a place in an effect, read at a rate (1: as made).
struct Voice {
    int32_t kind = 0;
    double pos = 0;      // samples into the effect
    double rate = 1;     // samples of the effect per output sample
    float gain = 1;
};

inline constexpr int kAudioRate = 44100;       // samples a second, mono
inline constexpr size_t kMaxVoices = 16;       // a new sound past these takes the oldest's place
inline constexpr size_t kAudioAheadSamples = 2646;  // 60 ms kept queued ahead of the device
inline constexpr size_t kAudioChunk = 512;     // mixed at a time

struct AudioState {
    // ---- made by buildSounds (constructor), kept for the whole run -------
    std::array<std::vector<float>, sound_kinds> sounds;  // -1..1, kAudioRate
    // ---- the device: opened by rootCreated, kept ---------------------------
    bool audio_open = false;     // false: no device, every sound is silent
    // ---- playing: never reset ---------------------------------------------
    std::vector<Voice> voices;   // reserved to kMaxVoices
    std::vector<float> mix_buf;  // one chunk, reused
    std::vector<int16_t> mix_out;
    // ---- settings: read from the store by rootCreated ("volume", "muted") --
    double volume = 0.8;         // 0..1; stored as a whole percentage
    bool muted = false;          // M toggles it; stored as "yes" or "no"
};
