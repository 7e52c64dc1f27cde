// Tape-like damage for the scanner's tests: a clean recording as samples (full scale +-1) at a
// sample rate, and the ways a cassette and a sound card spoil it. Noise comes from a seeded
// generator, so every run builds the same recordings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scan_test {

struct Signal {
    double rate = 44100;
    std::vector<double> samples;
};

// The samples of an 8-bit mono WAV file (128 is the zero line, 128 steps are full scale).
Signal from_wav8(const std::string& wav_file);

// Plays signal back at rate out_rate with the tape running at speed (1 = nominal) and, on top, a
// sinusoidal speed change of depth (0.08 = +-8 %) at modulation_hz; windowed-sinc interpolation.
Signal replay(const Signal& signal, double out_rate, double speed = 1, double depth = 0, double modulation_hz = 0);

// Mean power of the samples that are not exactly zero (the pulses, not the silence between files).
double signal_power(const Signal& signal);

void scale(Signal& signal, double factor);
double peak(const Signal& signal);
// Adds Gaussian noise whose power is signal_power / 10^(snr_db / 10); with hiss_hz, the noise is
// low-passed there (second order) before it is scaled.
void add_noise(Signal& signal, double snr_db, std::uint32_t seed, double hiss_hz = 0);
void add_hum(Signal& signal, double amplitude, double hz = 50);
void add_offset(Signal& signal, double offset);
// Clips at +-limit.
void clip(Signal& signal, double limit);
// Rounds every sample to a multiple of step.
void quantize(Signal& signal, double step);
void low_pass(Signal& signal, double cutoff_hz);

// Plays signal back with the speed drifting linearly from from_speed at its start to to_speed at
// its end (1 = nominal).
Signal replay_drifting(const Signal& signal, double out_rate, double from_speed, double to_speed);
// Worn oxide: once in every interval_s seconds, at a seeded random place, the level falls by
// depth_db for seconds; the fall and the recovery each take a millisecond, as the flaw's edges
// pass the head gap.
void add_dropouts(Signal& signal, double depth_db, double seconds, std::uint32_t seed, double interval_s = 1);
// Level pumping: the gain swings between 1 and 1 - depth at hz.
void pump_level(Signal& signal, double depth, double hz);
// Clicks: once in every interval_s seconds, at a seeded random place and polarity, a one-sided
// spike (a raised-cosine bump) of height times the signal's peak and width_s seconds is added.
void add_clicks(Signal& signal, double height, double width_s, double interval_s, std::uint32_t seed);
// Phase distortion: a second-order all-pass centred on hz.
void all_pass(Signal& signal, double hz);
// Even-order distortion: the negative half-waves shrunk by share (0.5: to half the positive ones').
void shrink_negative_half_waves(Signal& signal, double share);
// Loud music (seeded chords of sine tones with a little noise, peak loudness) for seconds, in front
// of the signal.
Signal with_music_before(const Signal& signal, double seconds, double loudness, std::uint32_t seed);
// Seeded Gaussian noise of the signal's length and rate, of the given RMS.
Signal noise_like(const Signal& signal, double rms, std::uint32_t seed);

// A lossy copy: signal written as a 16-bit WAV file, encoded by a Debian encoder into path (whose
// extension names the format: .mp3 through lame, .opus through opusenc, .ogg through sox) with
// the given setting (kbit/s for MP3 and Opus, the quality for Vorbis); false when the encoder
// failed or is missing. With headroom, the encoder's source holds float samples instead, for a
// signal that reaches beyond full scale.
bool write_lossy(const std::string& path, const Signal& signal, double setting, bool headroom = false);

// Writes signal as an audio file through libsndfile (format: SF_FORMAT_* major | subtype), clipping
// at full scale; false on failure.
bool write_audio(const std::string& path, const Signal& signal, int format, int channels = 1,
                 const Signal* second_channel = nullptr);

}  // namespace scan_test
