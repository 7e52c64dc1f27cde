/*
 * Prints a ProgramInput as text, in a layout chosen by its kind: a table for an archive, one line
 * for a single program. Names go through shown_on_standard_output first, so a terminal gets their
 * control characters as escapes.
 */
#include "listing.hpp"

#include "common/terminal_text.hpp"

#include <cstdio>

namespace tapecast {

namespace {

using turbotape::containers::InputKind;

// "y" for exactly one, "ies" otherwise, after "entr".
const char* entries_suffix(std::size_t number) { return number == 1 ? "y" : "ies"; }

}  // namespace

void print_listing(const turbotape::containers::ProgramInput& input)
{
    switch (input.kind()) {
    case InputKind::t64: {
        unsigned total = input.total_entries();
        // The total is the size of the directory, while used counts the entries the input holds,
        // which are the rows printed below.
        std::size_t used = input.entries().size();
        std::printf("%u total entr%s, %zu used entr%s, tape name: %s\n", total, entries_suffix(total), used,
                    entries_suffix(used), programs::shown_on_standard_output(input.tape_name_text()).c_str());
        std::printf("                      Start address    End address\n");
        std::printf("  No. Name              dec   hex       dec   hex\n");
        std::printf("--------------------------------------------------\n");
        // Rows carry the entry's own number, not a running count. An escaped byte takes four
        // characters instead of one, which moves the rest of its row three columns to the right.
        for (const auto& entry : input.entries())
            std::printf("%5u %s %5u  %04x     %5u  %04x\n", entry.number, programs::shown_on_standard_output(entry.name.text()).c_str(),
                        entry.start_address, entry.start_address, entry.end_address, entry.end_address);
        break;
    }
    case InputKind::p00: {
        // front() needs at least one entry, so this relies on a P00 input holding its program.
        const auto& entry = input.entries().front();
        std::printf("Start address: %u (hex %04x), end address: %u (hex %04x), name: %s\n", entry.start_address,
                    entry.start_address, entry.end_address, entry.end_address, programs::shown_on_standard_output(entry.name.text()).c_str());
        break;
    }
    case InputKind::program_file: {
        const auto& entry = input.entries().front();
        std::printf("Start address: %u (hex %04x), end address: %u (hex %04x)\n", entry.start_address,
                    entry.start_address, entry.end_address, entry.end_address);
        break;
    }
    case InputKind::not_recognised: break;
    }
}

}  // namespace tapecast
