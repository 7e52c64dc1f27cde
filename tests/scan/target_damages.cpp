/*
 * Builds the damage cases that recordings are run through. Each entry pairs a name with a function
 * that replays the clean recording at the wanted rate and then, unless the replay is itself the
 * damage, spoils that copy. The caller's signal stays untouched, and noise and filters work on
 * samples at the final rate. The list is made once and shared by reference; a test with cases of
 * its own gets a copy with them at the end.
 */
#include "target_damages.hpp"

namespace scan_test {

const std::vector<Damage>& target_damages()
{
    // Built on the first call, so it is ready even if another file's static initialisation asks
    // for it. The flags after a function are positional (inverts, shows_polarity, needs_headroom):
    // setting the last means writing out the two before it.
    static const std::vector<Damage> damages = {
        {"white_noise_15dB", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_noise(d, 15, 1); return d; }},
        {"hiss_11dB", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_noise(d, 11, 2, 8000); return d; }},
        {"hum_150_percent", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_hum(d, 1.5 * target_level); return d; }},
        {"dc_offset_95_percent_half_level", [](const Signal& s, double rate) {
            Signal d = replay(s, rate);
            scale(d, 0.5);
            // A recording peaking at 0.35 is now at 0.175, and the offset is 0.95 * 0.175 =
            // 0.16625. The wave then runs from about -0.009 to 0.341, so it barely crosses zero
            // yet stays far from full scale.
            add_offset(d, 0.95 * target_level * 0.5);
            return d;
        }},
        {"speed_20_percent_slow", [](const Signal& s, double rate) { return replay(s, rate, 0.8); }},
        {"speed_20_percent_fast", [](const Signal& s, double rate) { return replay(s, rate, 1.2); }},
        {"flutter_8_percent_6Hz", [](const Signal& s, double rate) { return replay(s, rate, 1, 0.08, 6); }},
        {"wow_12_percent_half_Hz", [](const Signal& s, double rate) { return replay(s, rate, 1, 0.12, 0.5); }},
        {"clipped_64_times", [](const Signal& s, double rate) { Signal d = replay(s, rate); scale(d, 64); clip(d, target_level); return d; }},
        {"one_8bit_step", [](const Signal& s, double rate) {
            Signal d = replay(s, rate);
            // Brings a peak of 0.35 down to 1/128, a single step of the quantizing that follows.
            // Quantizing first would keep about 45 steps and lose the point of the case.
            scale(d, 1 / 128.0 / target_level);
            quantize(d, 1 / 128.0);
            return d;
        }},
        {"low_pass_2000Hz", [](const Signal& s, double rate) { Signal d = replay(s, rate); low_pass(d, 2000); return d; }},
        {"dropouts_20ms_40dB", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_dropouts(d, 40, 0.02, 4); return d; }},
        {"dropouts_50ms_30dB", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_dropouts(d, 30, 0.05, 5); return d; }},
        {"dropouts_100ms_20dB", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_dropouts(d, 20, 0.1, 6); return d; }},
        {"level_pumping_95_percent_4Hz", [](const Signal& s, double rate) { Signal d = replay(s, rate); pump_level(d, 0.95, 4); return d; }},
        {"level_pumping_90_percent_40Hz", [](const Signal& s, double rate) { Signal d = replay(s, rate); pump_level(d, 0.9, 40); return d; }},
        {"all_pass_1kHz", [](const Signal& s, double rate) { Signal d = replay(s, rate); all_pass(d, 1000); return d; }, false, false},
        {"negative_half_waves_halved", [](const Signal& s, double rate) { Signal d = replay(s, rate); shrink_negative_half_waves(d, 0.5); return d; }},
        {"speed_drifting_from_80_to_120_percent", [](const Signal& s, double rate) { return replay_drifting(s, rate, 0.8, 1.2); }},
        // Clicks as narrow as a short pulse at twice the peak, once a second, and a millisecond
        // wide at four times the peak, every 5 s; as float samples, which keep their tops.
        {"clicks_0_2ms_twice_the_peak_every_second", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_clicks(d, 2, 0.0002, 1, 7); return d; }, false, true, true},
        {"clicks_1ms_four_times_the_peak_every_5s", [](const Signal& s, double rate) { Signal d = replay(s, rate); add_clicks(d, 4, 0.001, 5, 8); return d; }, false, true, true},
        {"ten_seconds_of_loud_music_before", [](const Signal& s, double rate) { return with_music_before(replay(s, rate), 10, 0.9, 5); }},
        {"old_tape", [](const Signal& s, double rate) {
            // Worn oxide (dropouts of 10 ms, 12 dB deep, once a second), a pumping level, hiss and
            // phase distortion at once.
            Signal d = replay(s, rate);
            add_dropouts(d, 12, 0.01, 9);
            pump_level(d, 0.3, 4);
            // Comes after the dropouts and the pumping, so the hiss keeps its level where the
            // signal sinks.
            add_noise(d, 28, 10, 8000);
            all_pass(d, 2000);
            return d;
        }},
        {"worn_tape", [](const Signal& s, double rate) {
            // Slow, wavering, dull, noisy and humming at once, on an inverted recording.
            Signal d = replay(s, rate, 0.9, 0.03, 6);
            // One replay takes one depth and frequency of wavering, so a second adds the slow wow
            // to the 6 Hz flutter. Its speed is 1 because the first has already slowed the tape to
            // 0.9.
            Signal wow = replay(d, rate, 1, 0.04, 0.5);
            low_pass(wow, 4000);
            add_noise(wow, 24, 3, 8000);
            add_hum(wow, 0.5 * target_level);
            // The minus sign is what the inverts flag below declares; change both together.
            scale(wow, -0.5);
            return wow;
        }, true},
    };
    return damages;
}

std::vector<Damage> with_damages(std::vector<Damage> more)
{
    // A copy, so a test's own cases never reach the shared list.
    std::vector<Damage> all = target_damages();
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

}  // namespace scan_test
