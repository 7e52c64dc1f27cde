#include "rom_block_repair.hpp"

#include <algorithm>
#include <optional>

namespace turbotape::decode {

namespace {

std::uint8_t xor_of(const std::vector<std::uint8_t>& bytes)
{
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x ^= b;
    return x;
}

bool byte_ok(const RomBlock& block, std::size_t i) { return i < block.bytes.size() && block.parity_ok[i]; }

// The verdict of a block that stands alone.
RomVerdict verdict_alone(const RomBlock& block)
{
    if (block.incomplete) return RomVerdict::cut_off;
    return block.good() ? RomVerdict::complete : RomVerdict::checksum_error;
}

}  // namespace

RomRepairedBlock repair_block(const RomBlock* first, const RomBlock* repeat)
{
    RomRepairedBlock out;
    out.end_position = first ? first->end_position : repeat->end_position;
    if (first && (first->good() || !repeat)) {
        out.bytes = first->bytes;
        out.verdict = verdict_alone(*first);
        return out;
    }
    if (!first) {
        out.bytes = repeat->bytes;
        for (std::size_t i = 0; i < out.bytes.size(); ++i) out.taken_from_repeat.push_back(i);
        const RomVerdict alone = verdict_alone(*repeat);
        out.verdict = alone == RomVerdict::complete ? RomVerdict::repaired : alone;
        return out;
    }
    const RomBlock& a = *first;
    const RomBlock& b = *repeat;
    // The length a whole copy gives; without one, as much as either holds.
    const bool whole = !a.incomplete || !b.incomplete;
    const std::size_t n = !a.incomplete ? a.bytes.size()
                          : !b.incomplete ? b.bytes.size()
                                          : std::max(a.bytes.size(), b.bytes.size());

    // Byte by byte, the first copy where its check bit holds, else the repeat where its does.
    std::vector<bool> ok(n);
    out.bytes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (byte_ok(a, i)) {
            out.bytes[i] = a.bytes[i];
            ok[i] = true;
        } else if (byte_ok(b, i)) {
            out.bytes[i] = b.bytes[i];
            ok[i] = true;
            out.taken_from_repeat.push_back(i);
        } else {
            out.bytes[i] = i < a.bytes.size() ? a.bytes[i] : b.bytes[i];
        }
    }
    if (!whole) {
        out.verdict = RomVerdict::cut_off;
        return out;
    }
    std::optional<std::uint8_t> checkbyte;
    if (a.checkbyte && a.checkbyte_parity_ok) {
        checkbyte = a.checkbyte;
    } else if (b.checkbyte && b.checkbyte_parity_ok) {
        checkbyte = b.checkbyte;
    }
    const bool all_ok = checkbyte && std::all_of(ok.begin(), ok.end(), [](bool v) { return v; });
    const std::uint8_t sum = xor_of(out.bytes);
    if (all_ok && sum == *checkbyte) {
        out.verdict = RomVerdict::repaired;  // a good first copy was handled above
        return out;
    }

    // The checkbyte fails over bytes whose check bits all held: some byte took an even number of
    // flipped bits. A good repeat replaces the bytes it differs in.
    if (b.good() && b.bytes.size() == n) {
        for (std::size_t i = 0; i < n; ++i)
            if (out.bytes[i] != b.bytes[i] &&
                !std::binary_search(out.taken_from_repeat.begin(), out.taken_from_repeat.end(), i))
                out.taken_from_repeat.insert(
                    std::lower_bound(out.taken_from_repeat.begin(), out.taken_from_repeat.end(), i), i);
        out.bytes = b.bytes;
        out.verdict = RomVerdict::repaired;
        return out;
    }
    // Both copies fail: where they differ in one byte whose check bits held in both, taking the
    // repeat's byte there may be what makes the checkbyte hold; it is taken when exactly one does.
    if (all_ok) {
        std::optional<std::size_t> fix;
        int fixes = 0;
        for (std::size_t i = 0; i < n && i < b.bytes.size(); ++i) {
            if (!byte_ok(a, i) || !byte_ok(b, i) || a.bytes[i] == b.bytes[i]) continue;
            if ((sum ^ out.bytes[i] ^ b.bytes[i]) == *checkbyte) {
                fix = i;
                ++fixes;
            }
        }
        if (fixes == 1) {
            out.bytes[*fix] = b.bytes[*fix];
            out.taken_from_repeat.insert(
                std::lower_bound(out.taken_from_repeat.begin(), out.taken_from_repeat.end(), *fix), *fix);
            out.verdict = RomVerdict::repaired;
            return out;
        }
    }
    out.verdict = RomVerdict::checksum_error;
    return out;
}

}  // namespace turbotape::decode
