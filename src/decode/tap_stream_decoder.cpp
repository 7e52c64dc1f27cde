#include "turbotape/decode/tap_stream_decoder.hpp"

#include "decode/rom_format_files.hpp"
#include "decode/rom_stream_files.hpp"
#include "decode/tap_pulse_reader.hpp"
#include "turbotape/decode/tape_addresses.hpp"
#include "turbotape/format/tap.hpp"
#include "turbotape/format/turbo_tape.hpp"
#include "turbotape/format/wav.hpp"

namespace turbotape::decode {

namespace {

namespace tap = format::tap;
namespace tt = format::turbo_tape;

// A pulse of the given cycles as whole samples at 44100 per second, as the statistics count it.
constexpr std::uint64_t cycles_to_samples(std::uint64_t cycles)
{
    return cycles * format::wav::sample_rate / format::tap::pal_clock;
}

}  // namespace

TapStreamDecoder::TapStreamDecoder(DecodingHandler& handler, std::uint8_t version, StreamOptions options)
    : handler_(handler), pulse_bytes_(version)
{
    if (options.rom_format && version <= 1) rom_ = std::make_unique<RomStreamFiles>(version);
}

TapStreamDecoder::TapStreamDecoder(TapStreamDecoder&&) noexcept = default;
TapStreamDecoder::~TapStreamDecoder() = default;

void TapStreamDecoder::start()
{
    if (started_) return;
    started_ = true;
    search();
}

void TapStreamDecoder::add(std::span<const std::uint8_t> pulse_data)
{
    start();
    if (step_ == Step::ended) return;
    // The ROM-format files settled in these bytes are handed over as the Turbo Tape decoding passes
    // the byte that settled each.
    if (rom_) {
        rom_->add(pulse_data);
        if (!rom_->settled().empty()) next_rom_file_at_ = rom_->settled().front().at;
    }
    for (const std::uint8_t b : pulse_data) {
        if (step_ == Step::ended) return;
        if (++bytes_ >= next_rom_file_at_) {
            give_rom_files();
            if (step_ == Step::ended) return;
        }
        if (std::uint32_t cycles; pulse_bytes_.take(b, cycles)) pulse(cycles);
    }
}

void TapStreamDecoder::finish()
{
    start();
    // Once the pulses have ended, a decoder reads every further pulse as a 0 (a long pulse whose
    // length was cut off included) but keeps only the byte during which they ended.
    switch (step_) {
    case Step::data:
        out_->put(static_cast<std::uint8_t>(assembling_ << (8 - bits_)));
        file_ended(Verdict::cut_off);
        break;
    case Step::checksum: file_ended(Verdict::cut_off); break;
    case Step::skip: handler_.searching(); break;  // the search after the file finds nothing
    default: break;
    }
    if (step_ != Step::ended && rom_) {
        rom_->finish();
        step_ = Step::slide;  // no Turbo Tape file is read any more
        next_rom_file_at_ = 0;
        give_rom_files();
    }
    end();
}

void TapStreamDecoder::give_rom_files()
{
    if (reading_file() || !rom_) return;
    auto& settled = rom_->settled();
    while (!settled.empty() && settled.front().at <= bytes_) {
        const RomFile file = std::move(settled.front().file);
        settled.pop_front();
        const bool go_on = report_rom_file(file, handler_);
        handler_.searching();
        if (!go_on) {
            end();
            return;
        }
    }
    next_rom_file_at_ = settled.empty() ? std::numeric_limits<std::uint64_t>::max() : settled.front().at;
}

void TapStreamDecoder::end()
{
    step_ = Step::ended;
    rom_.reset();
    next_rom_file_at_ = std::numeric_limits<std::uint64_t>::max();
}

void TapStreamDecoder::pulse(std::uint32_t cycles)
{
    ++pulses_;
    const int bit = cycles > tap_long_pulse_above ? 1 : 0;
    if (step_ == Step::slide) {
        window_ = static_cast<std::uint8_t>((window_ << 1) | bit);
        if (window_ == tt::pilot_byte) {
            step_ = Step::pilot;
            bits_ = 0;
        }
        return;
    }
    if (step_ == Step::data) {
        ++statistics_.count[bit];
        statistics_.samples[bit] += cycles_to_samples(cycles);
    }
    assembling_ = static_cast<std::uint8_t>((assembling_ << 1) | bit);
    if (++bits_ < 8) return;
    bits_ = 0;
    byte(assembling_);
}

void TapStreamDecoder::byte(std::uint8_t value)
{
    switch (step_) {
    case Step::pilot:
        if (value == tt::pilot_byte) return;
        expected_ = tt::sync_countdown.front();
        countdown_byte(value);
        return;
    case Step::countdown:
        --expected_;
        countdown_byte(value);
        return;
    case Step::header_type:
        if (tt::is_header_type(value)) {
            step_ = Step::header_fields;
            field_ = 0;
            file_.header = {};
        } else {
            seek_block_start(false);
        }
        return;
    case Step::header_fields: {
        const std::size_t offset = ++field_;  // counted from the block type
        AddressBytes& a = file_.header.addresses;
        if (offset == tt::header_start_low) a.start_low = value;
        else if (offset == tt::header_start_high) a.start_high = value;
        else if (offset == tt::header_end_low) a.end_low = value;
        else if (offset == tt::header_end_high) a.end_high = value;
        else if (offset >= tt::header_name && offset < tt::header_name + tt::name_size)
            file_.header.name.bytes[offset - tt::header_name] = value;
        if (offset + 1 == tt::header_block_size) seek_block_start(true);
        return;
    }
    case Step::data_type:  // not looked at: whatever block follows the header is taken as the data
        file_found();
        return;
    case Step::data:
        out_->put(value);
        checksum_ ^= value;
        if (--bytes_left_ == 0) step_ = Step::checksum;
        return;
    case Step::checksum: file_ended(value == checksum_ ? Verdict::complete : Verdict::checksum_error); return;
    case Step::skip:
        if (--bytes_left_ == 0) search();
        return;
    case Step::slide:
    case Step::ended: return;
    }
}

void TapStreamDecoder::countdown_byte(std::uint8_t value)
{
    if (value == expected_ && expected_ > tt::sync_countdown.back()) {
        step_ = Step::countdown;
    } else if (value == expected_) {
        block_start_found();
    } else {
        // Sliding on from the byte just read.
        window_ = value;
        step_ = Step::slide;
    }
}

void TapStreamDecoder::block_start_found()
{
    step_ = seeking_data_block_ ? Step::data_type : Step::header_type;
    bits_ = 0;
}

void TapStreamDecoder::file_found()
{
    file_.format = BlockFormat::turbo_tape;
    out_ = handler_.file_found(file_);
    const FileHeader& header = file_.header;
    if (!out_) {
        // The data bytes and the checksum; nothing at all when the end lies below the start.
        const unsigned start = header.addresses.start(), end = tape_end_address(header);
        bytes_left_ = end >= start ? end - start + 1 : 0;
        if (bytes_left_ == 0) search();
        else step_ = Step::skip;
        return;
    }
    bytes_left_ = static_cast<std::uint32_t>(tape_data_length(header));
    checksum_ = 0;
    statistics_ = {};
    step_ = bytes_left_ > 0 ? Step::data : Step::checksum;
}

void TapStreamDecoder::file_ended(Verdict verdict)
{
    out_->flush();
    const bool go_on = handler_.file_read(file_, {verdict, statistics_});
    out_ = nullptr;
    if (go_on) {
        search();
        give_rom_files();
    } else {
        handler_.searching();  // the search after the file finds nothing
        end();
    }
}

void TapStreamDecoder::search()
{
    handler_.searching();
    seek_block_start(false);
}

void TapStreamDecoder::seek_block_start(bool for_data_block)
{
    seeking_data_block_ = for_data_block;
    window_ = 0;
    step_ = Step::slide;
}

}  // namespace turbotape::decode
