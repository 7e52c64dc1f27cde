#include "rom_tape_decoder.hpp"

#include <algorithm>

#include "turbotape/format/rom_tape.hpp"

namespace turbotape::decode {

namespace {

namespace rom = format::rom_tape;

RomVerdict worse(RomVerdict a, RomVerdict b) { return std::max(a, b); }

// A header block: 192 bytes, or cut off behind its name, with a header type first.
bool is_header(const RomRepairedBlock& block)
{
    const bool long_enough = block.bytes.size() == rom::header_block_size ||
                             (block.verdict == RomVerdict::cut_off && block.bytes.size() >= rom::header_filler);
    return long_enough && rom::is_header_type(block.bytes[rom::header_type]);
}

RomFile file_of_header(const RomRepairedBlock& block)
{
    RomFile file;
    std::copy_n(block.bytes.begin(), std::min(block.bytes.size(), file.header_block.size()), file.header_block.begin());
    const auto& h = file.header_block;
    file.header.type = h[rom::header_type];
    file.header.addresses = {h[rom::header_start_low], h[rom::header_start_high], h[rom::header_end_low],
                             h[rom::header_end_high]};
    std::copy_n(h.begin() + rom::header_name, rom::name_size, file.header.name.bytes.begin());
    file.verdict = block.verdict;
    // A header block cut off by the recording may have run on past its size: what lies past it is
    // no part of the header.
    for (std::size_t position : block.taken_from_repeat)
        if (position < file.header_block.size()) file.header_repaired_positions.push_back(position);
    file.position = block.end_position;
    return file;
}

// Bytes from start to end; an end of 0 stands for 65536.
std::size_t program_length(const AddressBytes& a)
{
    const std::size_t end = a.end() == 0 ? 0x10000 : a.end();
    return end > a.start() ? end - a.start() : 0;
}

void append_block(RomFile& file, const RomRepairedBlock& block, std::size_t from)
{
    const std::size_t base = file.bytes.size();
    if (block.bytes.size() > from) file.bytes.insert(file.bytes.end(), block.bytes.begin() + from, block.bytes.end());
    for (std::size_t i : block.taken_from_repeat)
        if (i >= from) file.repaired_positions.push_back(base + i - from);
    file.verdict = worse(file.verdict, block.verdict);
}

}  // namespace

RomTapeDecoder::RomTapeDecoder(RomPulseSource& pulses, const volatile std::sig_atomic_t& stop_flag)
    : reader_(std::in_place, pulses, stop_flag)
{
}

RomTapeDecoder::RomTapeDecoder(RomBlockSource& blocks, Lookahead lookahead)
    : blocks_(&blocks), held_block_(std::move(lookahead.block)), held_(std::move(lookahead.repaired))
{
}

std::optional<RomBlock> RomTapeDecoder::next_block() { return blocks_ ? blocks_->next_block() : reader_->next_block(); }

std::optional<RomTapeDecoder::BlockPair> RomTapeDecoder::next_pair()
{
    std::optional<RomBlock> first = held_block_ ? std::move(held_block_) : next_block();
    held_block_.reset();
    if (!first) return std::nullopt;
    if (first->copy == RomCopy::repeat) return BlockPair{std::nullopt, std::move(first)};
    std::optional<RomBlock> repeat = next_block();
    // Copies of one block are of one length, unless one of them broke off.
    if (repeat && repeat->copy == RomCopy::repeat &&
        (first->incomplete || repeat->incomplete || first->bytes.size() == repeat->bytes.size()))
        return BlockPair{std::move(first), std::move(repeat)};
    held_block_ = std::move(repeat);
    return BlockPair{std::move(first), std::nullopt};
}

std::optional<RomRepairedBlock> RomTapeDecoder::next_repaired_block()
{
    if (held_) {
        std::optional<RomRepairedBlock> block = std::move(held_);
        held_.reset();
        return block;
    }
    const std::optional<BlockPair> pair = next_pair();
    if (!pair) return std::nullopt;
    return repair_block(pair->first ? &*pair->first : nullptr, pair->repeat ? &*pair->repeat : nullptr);
}

std::optional<RomFile> RomTapeDecoder::next_file()
{
    for (;;) {
        const std::optional<RomRepairedBlock> header = next_repaired_block();
        if (!header) return std::nullopt;
        if (!is_header(*header)) continue;
        RomFile file = file_of_header(*header);
        if (file.header.type == rom::type_end_of_tape) return file;
        if (file.verdict == RomVerdict::cut_off) return file;  // the recording ended in the header

        if (file.header.type == rom::type_data_file) {
            // Data blocks follow until a block of another kind, or the end of the recording.
            while (std::optional<RomRepairedBlock> block = next_repaired_block()) {
                const bool data_block = !block->bytes.empty() && block->bytes[rom::data_block_type] == rom::type_data_block &&
                                        (block->bytes.size() == rom::data_block_size || block->verdict == RomVerdict::cut_off);
                if (!data_block) {
                    held_ = std::move(block);
                    break;
                }
                append_block(file, *block, rom::data_block_data);
            }
            return file;
        }

        std::optional<RomRepairedBlock> data = next_repaired_block();
        if (!data) {
            file.verdict = RomVerdict::cut_off;
            return file;
        }
        if (is_header(*data) && program_length(file.header.addresses) != data->bytes.size()) {
            // The data block was lost; this is the next file's header.
            held_ = std::move(data);
            file.verdict = worse(file.verdict, RomVerdict::checksum_error);
            return file;
        }
        append_block(file, *data, 0);
        return file;
    }
}

}  // namespace turbotape::decode
