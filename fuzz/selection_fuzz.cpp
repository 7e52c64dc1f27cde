// The selection-line parser: typed lines read from standard input by get_range_from_keyboard,
// against a small T64 archive.
//
// The first byte of a fuzz input shapes the archive (bits 0-2: the maximum number of entries,
// 0 to 7; bits 3-7: which of the entries 1 to 5 are used); the rest is what the user types.
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <vector>

#include "turbotape/io/descriptor.hpp"
#include "turbotape/format/little_endian.hpp"
#include "turbotape/format/t64.hpp"
#include "fuzz/scratch.hpp"
#include "tapecast/directory.hpp"
#include "tapecast/selection.hpp"

namespace {

constexpr const char* archive_name = "archive.t64";
constexpr const char* typed_name = "typed.txt";

// Header and directory of an archive with total slots, slot k used when bit k - 1 of used is set.
std::vector<unsigned char> make_archive(unsigned total, unsigned used)
{
    namespace t64 = turbotape::format::t64;
    std::vector<unsigned char> archive(t64::header_template.begin(), t64::header_template.end());
    turbotape::format::write_le16(&archive[t64::max_entries_offset], total);
    archive.resize(t64::record_position(total + 1), 0);
    std::size_t data_offset = archive.size();
    for (unsigned k = 1; k <= total; ++k) {
        if (!(used & (1u << (k - 1)))) continue;
        unsigned char* record = &archive[t64::record_position(k)];
        record[t64::entry_type_offset] = 1;
        record[t64::file_type_offset] = 1;
        turbotape::format::write_le16(&record[t64::start_offset], 0x0801);
        turbotape::format::write_le16(&record[t64::end_offset], 0x0802);
        turbotape::format::write_le32(&record[t64::data_offset_offset], static_cast<std::uint32_t>(data_offset));
        for (std::size_t i = 0; i < t64::name_size; ++i) record[t64::name_offset + i] = 'A' + k;
    }
    archive.push_back(0);  // the one program byte that every used entry shares
    return archive;
}

void read_standard_input_from(const std::string& path)
{
    if (std::freopen(path.c_str(), "r", stdin) == nullptr) fuzz::fail("cannot read standard input from " + path);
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
    unsigned total = data[0] & 7;
    unsigned used = data[0] >> 3;
    std::vector<unsigned char> archive = make_archive(total, used);
    fuzz::write_scratch_file(archive_name, archive.data(), archive.size());
    fuzz::write_scratch_file(typed_name, data + 1, size - 1);

    turbotape::io::Descriptor ingresso(::open(fuzz::scratch_path(archive_name).c_str(), O_RDONLY | O_CLOEXEC));
    if (!ingresso.is_open()) fuzz::fail("cannot open the archive");
    read_standard_input_from(fuzz::scratch_path(typed_name));

    empty_list();
    get_range_from_keyboard(ingresso.get());

    // Whatever was typed, the selection holds used entries only, each once, in ascending order.
    int previous = 0;
    for (int entry : files_to_convert) {
        if (entry <= previous) fuzz::fail("selection not strictly ascending");
        if (entry < 1 || entry > static_cast<int>(total) || !(used & (1u << (entry - 1))))
            fuzz::fail("selection holds an entry that is not used: " + std::to_string(entry));
        previous = entry;
    }
    empty_list();

    read_standard_input_from("/dev/null");
    fuzz::clear_scratch();
    return 0;
}
