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

// Writes signal as an audio file through libsndfile (format: SF_FORMAT_* major | subtype), clipping
// at full scale; false on failure.
bool write_audio(const std::string& path, const Signal& signal, int format, int channels = 1,
                 const Signal* second_channel = nullptr);

}  // namespace scan_test
