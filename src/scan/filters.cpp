/*
 * Turns cut-off frequencies into coefficients for second-order sections and packs four of them
 * into vector lanes. Each filter class builds its sections from the sample rate, and the cascade
 * copies their coefficients but not their memories, so it starts silent. A pair gathers two
 * cascades' lanes to step both channels at once; splitting it hands the running state back, so
 * filtering can move between the two forms mid-signal.
 */
#include "scan/filters.hpp"

#include <cmath>

namespace turbotape::scan {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double butterworth_q = 0.70710678118654752;  // 1/sqrt 2: the maximally flat second order
// Quality factors of the two sections of a 4th-order Butterworth filter: 1/(2 cos(pi/8)), 1/(2 cos(3pi/8)).
constexpr double butterworth4_q1 = 0.54119610014619698;
constexpr double butterworth4_q2 = 1.30656296487637652;

}  // namespace

// Dividing by a0 here lets process() leave it out of the recursion.
Biquad::Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
    : b0_(b0 / a0), b1_(b1 / a0), b2_(b2 / a0), a1_(a1 / a0), a2_(a2 / a0)
{
}

Biquad Biquad::low_pass(double sample_rate, double cutoff, double q)
{
    // The cut-off must lie below half the sample rate: beyond it the sine, and with it alpha,
    // turns negative and the section becomes unstable.
    const double w = 2 * pi * cutoff / sample_rate;
    const double cos_w = std::cos(w), alpha = std::sin(w) / (2 * q);
    return Biquad((1 - cos_w) / 2, 1 - cos_w, (1 - cos_w) / 2, 1 + alpha, -2 * cos_w, 1 - alpha);
}

Biquad Biquad::high_pass(double sample_rate, double cutoff, double q)
{
    const double w = 2 * pi * cutoff / sample_rate;
    const double cos_w = std::cos(w), alpha = std::sin(w) / (2 * q);
    return Biquad((1 + cos_w) / 2, -(1 + cos_w), (1 + cos_w) / 2, 1 + alpha, -2 * cos_w, 1 - alpha);
}

Biquad Biquad::high_shelf(double sample_rate, double corner, double gain_db)
{
    // Half the gain in decibels, as a factor: the shelf's top reaches a squared. For 6 dB, a is
    // about 1.41 and the lift about 2, while the gain at DC stays 1.
    const double a = std::pow(10, gain_db / 40);
    const double w = 2 * pi * corner / sample_rate;
    const double cos_w = std::cos(w), alpha = std::sin(w) / 2 * std::sqrt(2.0);  // shelf slope 1
    const double root = 2 * std::sqrt(a) * alpha;
    return Biquad(a * ((a + 1) + (a - 1) * cos_w + root), -2 * a * ((a - 1) + (a + 1) * cos_w),
                  a * ((a + 1) + (a - 1) * cos_w - root), (a + 1) - (a - 1) * cos_w + root,
                  2 * ((a - 1) - (a + 1) * cos_w), (a + 1) - (a - 1) * cos_w - root);
}

TrebleBoost::TrebleBoost(double sample_rate) : section_(Biquad::high_shelf(sample_rate, corner_hz, gain_db)) {}

// At the cut-off each section's gain equals its q, so together they give 0.541 * 1.307 = 0.707,
// the -3 dB point.
HumFilter::HumFilter(double sample_rate)
    : first_(Biquad::high_pass(sample_rate, cutoff_hz, butterworth4_q1)),
      second_(Biquad::high_pass(sample_rate, cutoff_hz, butterworth4_q2))
{
}

BandLimit::BandLimit(double sample_rate)
    : section_(Biquad::low_pass(sample_rate, cutoff_hz, butterworth_q))
{
}

FilterCascade::FilterCascade(double sample_rate)
{
    const HumFilter hum(sample_rate);
    // The order is the signal's path: process() feeds each lane from the one before and reads lane
    // 2 as flat, lane 3 as lifted.
    const Biquad sections[] = {hum.first(), hum.second(), BandLimit(sample_rate).section(),
                               TrebleBoost(sample_rate).section()};
    for (int lane = 0; lane < 4; ++lane) {
        const Biquad::Coefficients c = sections[lane].coefficients();
        b0_[lane] = c.b0, a1_[lane] = c.a1, a2_[lane] = c.a2;
        c1_[lane] = c.b1 - c.a1 * c.b0;
        c2_[lane] = c.b2 - c.a2 * c.b0;
    }
}

FilterCascadePair::FilterCascadePair(const FilterCascade& first, const FilterCascade& second)
{
    const FilterCascade* cascades[] = {&first, &second};
    for (int channel = 0; channel < 2; ++channel) {
        const FilterCascade& c = *cascades[channel];
        for (int lane = 0; lane < 4; ++lane) {
            const int k = 4 * channel + lane;
            b0_[k] = c.b0_[lane], c1_[k] = c.c1_[lane], c2_[k] = c.c2_[lane], a1_[k] = c.a1_[lane], a2_[k] = c.a2_[lane];
            // y_ holds samples still on their way between sections; without it the next step would
            // feed them zeros.
            z1_[k] = c.z1_[lane], z2_[k] = c.z2_[lane], y_[k] = c.y_[lane];
        }
    }
}

void FilterCascadePair::split(FilterCascade& first, FilterCascade& second) const
{
    FilterCascade* cascades[] = {&first, &second};
    for (int channel = 0; channel < 2; ++channel) {
        FilterCascade& c = *cascades[channel];
        for (int lane = 0; lane < 4; ++lane) {
            const int k = 4 * channel + lane;
            // Coefficients are not written back, so the targets must already have those the pair
            // was built from.
            c.z1_[lane] = z1_[k], c.z2_[lane] = z2_[k], c.y_[lane] = y_[k];
        }
    }
}

}  // namespace turbotape::scan
