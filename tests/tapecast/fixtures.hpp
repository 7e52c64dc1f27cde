// Input files for the encoder's tests, built byte by byte.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tapecast_test {

// One directory record of a T64 archive.
struct T64Record {
    unsigned char entry_type = 1;
    unsigned char file_type = 1;
    unsigned start = 0x0801;
    unsigned end = 0x0801;
    unsigned long offset = 0;  // 0: placed behind the directory, after the data of the records before
    std::string name = "";     // padded with spaces to 16 bytes
    std::string data;          // appended to the data area when offset is 0
};

// Deterministic program bytes: every value occurs, zero bytes included.
std::string pattern(std::size_t size, unsigned seed = 0);

// The 16 name bytes of text, padded with spaces.
std::string name16(const std::string& text);

// A program file: start address, low byte first, then the data.
std::string prg(unsigned start, const std::string& data);

// A P00 file holding a program named by 16 raw bytes.
std::string p00(const std::string& name_bytes, unsigned start, const std::string& data);

// A T64 archive with total directory slots (at least records.size()); a record with offset 0 gets
// the position of its data, which follow the directory in record order.
std::string t64(const std::vector<T64Record>& records, unsigned total, const std::string& tape_name = "TEST TAPE",
                const std::string& signature = "C64 tape image file");

}  // namespace tapecast_test
