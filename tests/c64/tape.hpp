// A datasette playing WAV samples: the squared signal's edges on the cassette read line, timed in
// clock cycles of a PAL C64.
#pragma once

#include <cstddef>
#include <vector>

namespace c64 {

// Which crossing of the zero line (128) in the audio the datasette turns into a falling edge of
// the read line; the other crossing is lost. Which one a player delivers depends on its wiring.
enum class EdgeDirection { rising, falling };

// The edge times, in cycles after sample first, of samples[first...] played at speed (1 = nominal,
// above 1 a tape running fast). The signal is squared at 128: a sample of exactly 128 keeps the
// level, and a crossing is placed where the straight line between two samples meets 128.
std::vector<double> tape_edges(const std::vector<unsigned char>& samples, std::size_t first,
                               EdgeDirection direction, double speed);

}  // namespace c64
