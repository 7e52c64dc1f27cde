/*
 * Builds a TAP file in three steps: create writes a header with length zero, flush appends the
 * encoder's bytes behind it, and commit drains the rest, rewrites the header and hands the file
 * over. The calls must come in that order, with the same encoder throughout.
 */
#include "tapescan/tap_output.hpp"

#include <unistd.h>

#include "tapescan/output_creation.hpp"

namespace tapescan {

using turbotape::Error;
using turbotape::ErrorKind;

turbotape::Result<TapOutput> TapOutput::create(const std::string& final_name)
{
    auto file = create_output_file(final_name);
    if (!file) return file.error();
    TapOutput output;
    output.file_ = std::move(file.value());
    const auto header = turbotape::scan::tap_header(0);
    if (!turbotape::io::write_all(output.file_.descriptor(), header.data(), header.size()))
        return Error{ErrorKind::cannot_write, "cannot write"};
    return output;
}

turbotape::Result<void> TapOutput::flush(turbotape::scan::TapEncoder& encoder, std::size_t at_least)
{
    const auto bytes = encoder.pending();
    if (bytes.size() < at_least || bytes.empty()) return {};
    if (!turbotape::io::write_all(file_.descriptor(), bytes.data(), bytes.size()))
        return Error{ErrorKind::cannot_write, "cannot write"};
    // Only after a successful write, so bytes that failed to go out stay pending.
    encoder.clear_pending();
    return {};
}

turbotape::Result<void> TapOutput::commit(turbotape::scan::TapEncoder& encoder)
{
    if (auto flushed = flush(encoder); !flushed) return flushed;
    const auto header = turbotape::scan::tap_header(static_cast<std::uint32_t>(encoder.data_length()));
    // Written at offset 0 over the first header, whose size it must match; a short write counts as
    // a failure.
    if (::pwrite(file_.descriptor(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
        return Error{ErrorKind::cannot_write, "cannot write"};
    return file_.commit();
}

}  // namespace tapescan
