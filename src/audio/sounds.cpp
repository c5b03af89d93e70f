// Sound: a handful of short effects the game makes itself at start-up (no
// sound files), a small mixer, and the queue to the platform's audio device,
// topped up once a frame on the game's own thread. Without a device every
// sound is silent and nothing else changes.
#include <algorithm>
#include <cmath>

#include "audio/audio.hpp"
#include "core/settings_store.hpp"
#include "platform/platform.hpp"

namespace {

constexpr double kTwoPi = 2 * M_PI;

// A little deterministic noise, the same at every start.
struct Noise {
    uint32_t s = 0x1234567u;
    double next() {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) / 8388608.0 - 1;  // -1..1
    }
};

std::vector<float> make(double seconds) { return std::vector<float>(static_cast<size_t>(seconds * kAudioRate), 0.f); }

// A soft start (2 ms) so that no effect begins with a click.
double attack(size_t i) { return std::min(1.0, static_cast<double>(i) / (0.002 * kAudioRate)); }

// Eating: a bright blip gliding up a fifth, dying fast.
std::vector<float> eatSound() {
    auto v = make(0.09);
    double ph = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        double t = static_cast<double>(i) / kAudioRate;
        double f = 660 + 330 * std::min(1.0, t / 0.05);
        ph += kTwoPi * f / kAudioRate;
        double env = attack(i) * std::exp(-t * 38);
        v[i] = static_cast<float>(0.5 * env * (std::sin(ph) + 0.25 * std::sin(2 * ph)));
    }
    return v;
}

// A boost: breathy noise through a low-pass whose corner rises (start) or
// falls (stop), over a low hum.
std::vector<float> whoosh(double seconds, bool rising) {
    auto v = make(seconds);
    Noise n;
    double lp = 0, ph = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        double u = static_cast<double>(i) / static_cast<double>(v.size());  // 0..1
        double k = rising ? u : 1 - u;
        double corner = 300 + 2700 * k;  // Hz
        double a = 1 - std::exp(-kTwoPi * corner / kAudioRate);
        lp += a * (n.next() - lp);
        ph += kTwoPi * (90 + 60 * k) / kAudioRate;
        double env = attack(i) * std::sin(M_PI * u);
        v[i] = static_cast<float>(env * (0.55 * lp + 0.15 * std::sin(ph)));
    }
    return v;
}

// A death: a falling saw from 520 Hz to 70 Hz with a crackle, fading out.
std::vector<float> deathSound() {
    auto v = make(0.7);
    Noise n;
    double ph = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        double t = static_cast<double>(i) / kAudioRate;
        double f = 70 + 450 * std::exp(-t * 5);
        ph += f / kAudioRate;
        ph -= std::floor(ph);
        double saw = 2 * ph - 1;
        double env = attack(i) * std::exp(-t * 3.2);
        v[i] = static_cast<float>(env * (0.4 * saw + 0.12 * n.next()));
    }
    return v;
}

// A button: a short woody tick.
std::vector<float> clickSound() {
    auto v = make(0.03);
    for (size_t i = 0; i < v.size(); ++i) {
        double t = static_cast<double>(i) / kAudioRate;
        v[i] = static_cast<float>(0.45 * attack(i) * std::exp(-t * 160) * std::sin(kTwoPi * 1250 * t));
    }
    return v;
}

}  // namespace

Audio::Audio(Platform& platform, SettingsStore& store) : platform_(platform), store_(store) {
    sounds[sound_eat] = eatSound();
    sounds[sound_boost_start] = whoosh(0.2, true);
    sounds[sound_boost_stop] = whoosh(0.16, false);
    sounds[sound_death] = deathSound();
    sounds[sound_click] = clickSound();
    voices.reserve(kMaxVoices);
    mix_buffer.assign(kAudioChunk, 0.f);
    mix_output.assign(kAudioChunk, 0);
}

void Audio::readSettings() {
    volume = static_cast<double>(store_.getInt("volume", 80, 0, 100)) / 100;
    muted = store_.get("muted") == "yes";
}

void Audio::openDevice() {
    device_open = platform_.openAudio(kAudioRate);
    if (!device_open) platform_.log("sound: no audio device, playing silently");
}

void Audio::play(SoundKind kind, double pitch, double gain) {
    if (kind < 0 || kind >= sound_kinds || sounds[static_cast<size_t>(kind)].empty()) return;
    if (!device_open) return;  // nothing hears it
    if (!(pitch > 0) || !std::isfinite(pitch)) pitch = 1;
    if (voices.size() >= kMaxVoices) voices.erase(voices.begin());  // the oldest makes room
    voices.push_back({kind, 0, pitch, static_cast<float>(gain)});
}

void Audio::playEat(double food_size) {
    // Small food sounds high, big food low: 1.6 times the blip's pitch for
    // the smallest, falling by 1/16 a unit of size, down to 0.6 from size 16.
    play(sound_eat, std::clamp(1.6 - food_size / 16, 0.6, 1.6), 0.7);
}

void Audio::mix(int16_t* out, size_t n) {
    double g = muted ? 0 : volume;
    size_t done = 0;
    while (done < n) {
        size_t m = std::min(n - done, mix_buffer.size());
        std::fill(mix_buffer.begin(), mix_buffer.begin() + static_cast<std::ptrdiff_t>(m), 0.f);
        for (size_t vi = voices.size(); vi-- > 0;) {
            Voice& v = voices[vi];
            const std::vector<float>& s = sounds[static_cast<size_t>(v.kind)];
            size_t last = s.size() - 1;
            for (size_t i = 0; i < m; ++i) {
                auto at = static_cast<size_t>(v.position);
                if (at >= last) {
                    v.position = static_cast<double>(s.size());
                    break;
                }
                double frac = v.position - static_cast<double>(at);
                mix_buffer[i] += static_cast<float>(v.gain * (s[at] + (s[at + 1] - s[at]) * frac));
                v.position += v.rate;
            }
            if (v.position >= static_cast<double>(last)) voices.erase(voices.begin() + static_cast<std::ptrdiff_t>(vi));
        }
        for (size_t i = 0; i < m; ++i) {
            double x = std::clamp(static_cast<double>(mix_buffer[i]) * g, -1.0, 1.0);
            out[done + i] = static_cast<int16_t>(std::lround(x * 32767));
        }
        done += m;
    }
}

void Audio::frame() {
    if (!device_open) return;
    // Keep about 60 ms queued: enough to ride out a slow frame, little
    // enough that a sound follows its event at once.
    size_t queued = platform_.audioQueued();
    while (queued < kAudioAheadSamples) {
        mix(mix_output.data(), mix_output.size());
        platform_.queueAudio(mix_output.data(), mix_output.size());
        queued += mix_output.size();
    }
}

void Audio::setVolume(double v) {
    volume = std::clamp(v, 0.0, 1.0);
    store_.set("volume", std::to_string(static_cast<int>(std::lround(volume * 100))));
}

void Audio::toggleMute() {
    muted = !muted;
    store_.set("muted", muted ? "yes" : "no");
}
