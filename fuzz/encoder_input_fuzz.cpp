// The encoder's reading of an arbitrary input file: kind detection, get_entry, the listing and a
// conversion into a WAV file in a scratch folder.
//
// The first byte of a fuzz input holds the options (bit 0: -i, bit 1: -s); the rest is the file.
#include <array>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/wav.hpp"
#include "fuzz/scratch.hpp"
#include "tapecast/directory.hpp"
#include "tapecast/globals.hpp"
#include "tapecast/kind_detection.hpp"
#include "tapecast/selection.hpp"
#include "tapecast/turbo_writer.hpp"
#include "tapecast/wav_output.hpp"

namespace {

constexpr const char* input_name = "input.bin";
constexpr const char* output_name = "output.wav";

// Without a typed line, an archive whose used entries are not exactly one is converted as if
// "1-3" had been typed: enough to reach several entries and the silence between them.
constexpr int typed_last_entry = 3;

struct Entry {
    int start_address = 0, end_address = 0;
    long offset = 0;
    char name[17] = {};
};

bool read_entry(int count, int ingresso, Entry& entry)
{
    return tapecast::get_entry(count, ingresso, &entry.start_address, &entry.end_address, &entry.offset,
                               entry.name) == 1;
}

// The chosen entry numbers, as the driver picks them for this kind of file.
std::vector<int> choose_entries(tapecast::filetype type, int ingresso)
{
    using namespace tapecast;
    if (type != t64) return {1};
    int used = get_used_entries(ingresso);
    int total = get_total_entries(ingresso);
    if (used > total) fuzz::fail("more used entries than entries");
    empty_list();
    if (used == 1) {
        for (int count = 1; count <= total; ++count) {
            Entry entry;
            if (read_entry(count, ingresso, entry)) set_range(count, count, ingresso);
        }
        if (files_to_convert.size() != 1) fuzz::fail("one used entry, but not one selected");
    } else {
        get_range_from_keyboard(ingresso);  // standard input is empty: selects nothing
        if (!files_to_convert.empty()) fuzz::fail("an empty standard input selected entries");
        set_range(1, typed_last_entry, ingresso);
    }
    std::vector<int> chosen = files_to_convert;
    empty_list();
    return chosen;
}

void check_wav_header(const std::string& path)
{
    turbotape::io::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd.is_open() || ::fstat(fd.get(), &st) != 0) fuzz::fail("cannot open the WAV output");
    if (static_cast<std::size_t>(st.st_size) <= turbotape::format::wav::header_size) fuzz::fail("WAV output without samples");
    std::array<unsigned char, turbotape::format::wav::header_size> header;
    if (turbotape::io::read_full(fd.get(), header.data(), header.size()) != static_cast<ssize_t>(header.size()))
        fuzz::fail("cannot read the WAV header");
    if (header != turbotape::format::wav::make_header(static_cast<std::uint32_t>(st.st_size)))
        fuzz::fail("WAV header does not match the file length");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silence_standard_streams();
    fuzz::scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tapecast;
    if (size == 0) return 0;
    inverted_waveform = data[0] & 1;
    stand_alone = (data[0] >> 1) & 1;
    fuzz::write_scratch_file(input_name, data + 1, size - 1);

    turbotape::io::Descriptor input(::open(fuzz::scratch_path(input_name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.is_open()) fuzz::fail("cannot open the input");
    int ingresso = input.get();
    long length = static_cast<long>(size - 1);
    if (file_size(ingresso) != length) fuzz::fail("file_size differs from the bytes written");

    filetype type = detect_type(ingresso);
    list_contents(ingresso);
    if (type == not_a_valid_file) {
        Entry entry;
        if (read_entry(1, ingresso, entry)) fuzz::fail("get_entry found a program in an unrecognised file");
        fuzz::clear_scratch();
        return 0;
    }

    std::string output_path = fuzz::scratch_path(output_name);
    int uscita = open_output(output_path);
    if (uscita < 0) fuzz::fail("cannot create the WAV output");

    int converted = 0;
    for (int count : choose_entries(type, ingresso)) {
        Entry entry;
        if (!read_entry(count, ingresso, entry)) fuzz::fail("a chosen entry cannot be read");
        long announced = entry.end_address > entry.start_address ? long(entry.end_address) - entry.start_address : 0;
        if (type != t64) {
            // A single program is the whole file behind its header, and detection capped its end.
            if (entry.offset + announced != length || entry.end_address > 65536)
                fuzz::fail("program file entry does not span the file");
        }
        if (converted > 0) add_silence(uscita);
        long missing = convert(ingresso, uscita, entry.start_address, entry.end_address, entry.offset, entry.name);
        if (missing < 0 || missing > announced) fuzz::fail("convert reports more missing bytes than announced");
        if (type != t64 && missing != 0) fuzz::fail("bytes missing from a complete program file");
        if (output_failed()) fuzz::fail("writing the WAV output failed");
        ++converted;
    }

    if (converted > 0) {
        if (!create_WAV(uscita)) fuzz::fail("create_WAV failed");
        if (::close(uscita) != 0) fuzz::fail("closing the WAV output failed");
        check_wav_header(output_path);
    } else {
        remove_output(uscita, output_path);
        if (::access(output_path.c_str(), F_OK) == 0) fuzz::fail("empty WAV output not removed");
    }

    fuzz::clear_scratch();
    return 0;
}
