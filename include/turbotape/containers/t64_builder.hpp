// Building a T64 archive from decoded files: the data wait in a store while the directory grows,
// then header, directory and data go out in one pass.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "turbotape/c64_file.hpp"
#include "turbotape/format/t64.hpp"
#include "turbotape/io/byte_sink.hpp"
#include "turbotape/result.hpp"

namespace turbotape::containers {

// Where the files' data bytes wait until the archive is written. Writes append at size().
class T64DataStore : public io::ByteSink {
public:
    // Bytes stored so far: where the next write lands.
    virtual std::uint64_t size() const = 0;
    // Reads exactly out.size() bytes stored at position; false when they are not all there.
    virtual bool read(std::uint64_t position, std::span<std::uint8_t> out) = 0;
};

// Keeps the data in memory.
class MemoryDataStore final : public T64DataStore {
public:
    bool write(std::span<const std::uint8_t> bytes) override;
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t position, std::span<std::uint8_t> out) override;

private:
    std::vector<std::uint8_t> bytes_;
};

// Keeps the data in an open read-write file (not owned), from its start on. A failed write
// leaves size() where it was.
class DescriptorDataStore final : public T64DataStore {
public:
    explicit DescriptorDataStore(int fd) : fd_(fd) {}
    bool write(std::span<const std::uint8_t> bytes) override;
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t position, std::span<std::uint8_t> out) override;

private:
    int fd_;
    std::uint64_t size_ = 0;
};

// The 24 bytes of the tape name field: text upper-cased (ASCII letters only), cut or padded with spaces.
std::array<std::uint8_t, format::t64::tape_name_size> t64_tape_name(std::string_view text);

// name with ".t64" appended, unless it is longer than four characters and ends in ".t64" or ".T64".
std::string complete_t64_name(std::string name);

class T64Builder {
public:
    // Both entry counts of the header are 16-bit, so the directory stops at 65535 files.
    static constexpr std::size_t max_files = format::t64::max_files;

    explicit T64Builder(T64DataStore& store) : store_(store) {}

    // Where the data of the next file begin in the store.
    std::uint64_t data_end() const { return store_.size(); }

    // Records a file whose end - start data bytes lie in the store from data_position on;
    // limit_reached when the directory is full.
    Result<void> add_file(const FileHeader& header, std::uint64_t data_position);

    std::size_t file_count() const { return records_.size(); }
    bool full() const { return records_.size() >= max_files; }

    // Writes header, directory and data to out. tape_name, when given, replaces the default
    // name. Fails with cannot_write when out refuses bytes, cannot_read when the store does, and
    // limit_reached, before writing anything, when a file's data would start beyond 4 GiB.
    Result<void> write_archive(io::ByteSink& out, std::optional<std::string_view> tape_name = std::nullopt) const;

private:
    struct Record {
        FileHeader header;
        std::uint64_t data_position;
    };

    T64DataStore& store_;
    std::vector<Record> records_;
};

// The whole archive in memory: the bytes a write_archive over a memory sink gives.
Result<std::vector<std::uint8_t>> archive_bytes(const T64Builder& builder,
                                                std::optional<std::string_view> tape_name = std::nullopt);

}  // namespace turbotape::containers
