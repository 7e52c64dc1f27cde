// The filters in front of the crossing detector: second-order sections designed for the sample
// rate of the recording at hand, so that no resampling is needed.
#pragma once

namespace turbotape::scan {

// One second-order IIR section in transposed direct form II (state kept in double precision).
class Biquad {
public:
    // Butterworth-style low-pass or high-pass with quality factor q, by the bilinear transform with
    // the cut-off pre-warped, so the -3 dB point (for q = 1/sqrt 2) lands on cutoff at any rate.
    static Biquad low_pass(double sample_rate, double cutoff, double q);
    static Biquad high_pass(double sample_rate, double cutoff, double q);
    // Shelf that lifts everything above corner by gain_db (shelf slope 1), leaving lower ones as they are.
    static Biquad high_shelf(double sample_rate, double corner, double gain_db);

    // The coefficients, normalised (a0 = 1).
    struct Coefficients {
        double b0, b1, b2, a1, a2;
    };
    Coefficients coefficients() const { return {b0_, b1_, b2_, a1_, a2_}; }

    double process(double x)
    {
        const double y = b0_ * x + z1_;
        // The sum of the terms known in advance first: the feedback term then ends the sum, and the
        // path from one output to the next is as short as it can be.
        z1_ = (b1_ * x + z2_) - a1_ * y;
        z2_ = b2_ * x - a2_ * y;
        return y;
    }

private:
    Biquad(double b0, double b1, double b2, double a0, double a1, double a2);

    double b0_, b1_, b2_, a1_, a2_;
    double z1_ = 0, z2_ = 0;
};

// Removes DC offset and mains hum. Design: 4th-order Butterworth high-pass at 150 Hz, as two
// sections. The slowest pulses of a tape (the ROM format's long ones, 680 us, about 1.5 kHz, and
// 1.2 kHz on a tape running 20 % slow) pass unharmed, while 50/60 Hz hum is cut by about 40 dB and
// a DC step dies out within a few milliseconds. A higher corner would delay the long pulses'
// crossings more than the short ones' and pull the two clusters towards each other.
class HumFilter {
public:
    static constexpr double cutoff_hz = 150;
    explicit HumFilter(double sample_rate);
    double process(double x) { return second_.process(first_.process(x)); }
    const Biquad& first() const { return first_; }
    const Biquad& second() const { return second_; }

private:
    Biquad first_, second_;
};

// Limits the band to where the pulses live. Design: 2nd-order Butterworth low-pass at 9 kHz, 0.41
// of the lowest rate a scan takes (22050 Hz) and so below half of every rate it takes. The
// shortest pulse (204 us, 4.9 kHz, 5.9 kHz on a fast tape) keeps its fundamental; hiss and white
// noise above it are cut, which steadies the zero crossings. Second order keeps the step response
// nearly free of overshoot, so a short pulse beside long ones is not pushed off its crossing.
class BandLimit {
public:
    static constexpr double cutoff_hz = 9000;
    explicit BandLimit(double sample_rate);
    double process(double x) { return section_.process(x); }
    const Biquad& section() const { return section_; }

private:
    Biquad section_;
};

// Lifts the treble that a worn head or a dull recording lost. Design: second-order high shelf,
// +6 dB from about 3 kHz up (slope 1). When the short pulses come out far weaker than the long
// ones, the long pulses' tails keep a short one from crossing zero at all; the lift gives it back
// its crossings. It also lifts hiss, so the meter runs it beside the flat chain and the signal
// decides.
class TrebleBoost {
public:
    static constexpr double corner_hz = 3000;
    static constexpr double gain_db = 6;
    explicit TrebleBoost(double sample_rate);
    double process(double x) { return section_.process(x); }
    const Biquad& section() const { return section_; }

private:
    Biquad section_;
};

// Every section of both chains in one step: the hum filter's two sections, the band limit and the
// lift as the four lanes of one vector. Each lane takes what the lane before it gave one step
// earlier, so the lanes run side by side in SIMD, and each output comes a few samples late: the
// flat signal (band-limited) flat_delay samples after its input, the lifted one lifted_delay.
// The outputs are those of the sections one after the other, but for rounding: each section's
// memory is updated from its input and its memory, without waiting for its output (see process).
class FilterCascade {
public:
    static constexpr int flat_delay = 2;
    static constexpr int lifted_delay = 3;

    explicit FilterCascade(double sample_rate);

    struct Output {
        double flat, lifted;
    };
    Output process(double x)
    {
        const Lanes u = __builtin_shufflevector(y_, Lanes{x, x, x, x}, 4, 0, 1, 2);
        const Lanes z1 = z1_;
        const Lanes y = b0_ * u + z1;
        // The transposed direct form with the output put in (b1 u + z2 - a1 y is
        // (b1 - a1 b0) u + z2 - a1 z1): the memory's next value no longer waits for the output's
        // multiply and add, and the chain from one step to the next, which bounds the speed of the
        // loop, is that much shorter.
        z1_ = (c1_ * u + z2_) - a1_ * z1;
        z2_ = c2_ * u - a2_ * z1;
        y_ = y;
        return {y[2], y[3]};
    }

    // Scales what the hum filter holds of the past by factor: as if the signal so far had been that
    // much louder. When the tape's level falls away all at once, the low frequencies of the loud
    // signal before would otherwise ring on in the hum filter for milliseconds, as loud as the weak
    // signal itself; scaled with the level they fall away with it.
    void scale_hum_memory(double factor)
    {
        const Lanes scale = {factor, factor, 1, 1};
        z1_ *= scale;
        z2_ *= scale;
    }

private:
    friend class FilterCascadePair;
    // Aligned as a double only: the meters live wherever their owners put them, and loads that
    // need no alignment cost nothing here.
    typedef double Lanes __attribute__((vector_size(32), aligned(8)));
    Lanes b0_, c1_, c2_, a1_, a2_;  // c1 = b1 - a1 b0, c2 = b2 - a2 b0
    Lanes z1_{}, z2_{}, y_{};
};

// Two channels' cascades in one step: the first one's four lanes, then the second one's, as the
// eight lanes of one vector. Lane by lane the arithmetic is that of a FilterCascade for each, so
// every output is the same to the bit; but a step costs little more than one cascade's, where
// a processor has vectors of eight doubles, and elsewhere the two recursions at least overlap.
class FilterCascadePair {
public:
    // One value for each channel.
    typedef double Two __attribute__((vector_size(16), aligned(8)));

    // Takes over both cascades' coefficients and memories; split() gives the memories back.
    FilterCascadePair(const FilterCascade& first, const FilterCascade& second);
    void split(FilterCascade& first, FilterCascade& second) const;

    struct Output {
        Two flat, lifted;
    };
    Output process(double first_x, double second_x)
    {
        const Lanes inputs = {first_x, first_x, first_x, first_x, second_x, second_x, second_x, second_x};
        const Lanes u = __builtin_shufflevector(y_, inputs, 8, 0, 1, 2, 12, 4, 5, 6);
        const Lanes z1 = z1_;
        const Lanes y = b0_ * u + z1;
        z1_ = (c1_ * u + z2_) - a1_ * z1;
        z2_ = c2_ * u - a2_ * z1;
        y_ = y;
        return {__builtin_shufflevector(y, y, 2, 6), __builtin_shufflevector(y, y, 3, 7)};
    }

    // FilterCascade::scale_hum_memory for each cascade, by its own factor (1 leaves it as it is).
    void scale_hum_memory(Two factors)
    {
        const Lanes scale = __builtin_shufflevector(factors, Two{1, 1}, 0, 0, 2, 2, 1, 1, 3, 3);
        z1_ *= scale;
        z2_ *= scale;
    }

private:
    typedef double Lanes __attribute__((vector_size(64), aligned(8)));
    Lanes b0_, c1_, c2_, a1_, a2_;
    Lanes z1_, z2_, y_;
};

}  // namespace turbotape::scan
