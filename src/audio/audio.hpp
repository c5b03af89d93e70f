// The game's sound: the effects it synthesises at start-up, the voices
// playing them, the volume, and the queue to the platform's audio device
// (none: silence). Mixed on the game's own thread, topped up once a frame.
// Audio calls nobody but the platform and the settings store.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class Platform;
class SettingsStore;

// The effects, each made once when Audio is built.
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
    double position = 0;  // samples into the effect
    double rate = 1;      // samples of the effect per output sample
    float gain = 1;
};

inline constexpr int kAudioRate = 44100;       // samples a second, mono
inline constexpr size_t kMaxVoices = 16;       // a new sound past these takes the oldest's place
inline constexpr size_t kAudioAheadSamples = 2646;  // 60 ms kept queued ahead of the device
inline constexpr size_t kAudioChunk = 512;     // mixed at a time

class Audio {
public:
    // Makes every effect; the device is opened later, by openDevice.
    Audio(Platform& platform, SettingsStore& store);
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // A new game: sounds already playing play on, the settings stay.
    void reset() {}

    void readSettings();  // rootCreated: "volume" and "muted" from the store
    void openDevice();    // rootCreated: the audio device, if there is one
    void play(SoundKind kind, double pitch = 1, double gain = 1);
    void playEat(double food_size);  // the eating blip, pitched by the food's size
    void mix(int16_t* out, size_t n);  // the next n samples of every voice, at the volume
    void frame();               // loop, last: keeps the device's queue topped up
    void setVolume(double v);   // 0..1, stored
    void toggleMute();          // M; stored

    // ---- made by the constructor, kept for the whole run -------------------
    std::array<std::vector<float>, sound_kinds> sounds;  // -1..1, kAudioRate
    // ---- the device: opened by rootCreated, kept ---------------------------
    bool device_open = false;    // false: no device, every sound is silent
    // ---- playing: never reset ---------------------------------------------
    std::vector<Voice> voices;   // reserved to kMaxVoices
    std::vector<float> mix_buffer;      // one chunk, reused
    std::vector<int16_t> mix_output;    // the same chunk as samples for the device
    // ---- settings: read from the store by rootCreated ("volume", "muted") --
    double volume = 0.8;         // 0..1; stored as a whole percentage
    bool muted = false;          // M toggles it; stored as "yes" or "no"

private:
    Platform& platform_;
    SettingsStore& store_;
};
