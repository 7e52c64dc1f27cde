#include "turbotape/decode/t64_collection.hpp"

#include "decode/block_decoder.hpp"

namespace turbotape::decode {

T64Collection::T64Collection(containers::T64DataStore& store, T64CollectionObserver* observer)
    : store_(store), observer_(observer), builder_(store)
{
}

io::BufferedWriter& T64Collection::begin_file()
{
    data_position_ = builder_.data_end();
    // A fresh writer for each file, so that one file's failed write does not spill into the next.
    writer_.emplace(store_);
    return *writer_;
}

bool T64Collection::end_file(const FileHeader& header, Verdict verdict)
{
    const bool stored = writer_ && writer_->flush();
    std::optional<LeftOutReason> left_out;
    if (verdict == Verdict::cut_off) left_out = LeftOutReason::cut_off;
    else if (!stored) left_out = LeftOutReason::not_stored;
    else if (tape_data_length(header) != header.data_length()) left_out = LeftOutReason::ends_at_65536;
    // A file with fewer bytes than its header states (a ROM-format program whose data block was
    // lost) would take the next file's data for its own.
    else if (builder_.data_end() - data_position_ < header.data_length()) left_out = LeftOutReason::not_stored;
    else if (!builder_.add_file(header, data_position_)) left_out = LeftOutReason::directory_full;
    if (left_out) {
        if (observer_) observer_->file_left_out(header, *left_out);
        return false;
    }
    if (builder_.full() && observer_) observer_->directory_full();
    return true;
}

}  // namespace turbotape::decode
