// Records a one-line BASIC program as tapecast would, decodes the recording back as tapegrab
// would, and checks that the program came back byte for byte.
#include <cstdint>
#include <cstdio>
#include <vector>

#include <turbotape/decode/decode_recording.hpp>
#include <turbotape/encode/memory_recording.hpp>

int main()
{
    // A program file: its load address, low byte first, then 10 PRINT "HELLO" as the C64 keeps it.
    const std::vector<std::uint8_t> game_bytes = {
        0x01, 0x08,                                                    // loaded at 0x0801
        0x0F, 0x08, 0x0A, 0x00,                                        // next line at 0x080F; line 10
        0x99, 0x20, 0x22, 'H', 'E', 'L', 'L', 'O', 0x22, 0x00,         // PRINT "HELLO", end of line
        0x00, 0x00,                                                    // end of program
    };

    std::vector<turbotape::encode::MemoryInput> inputs = {{"game.prg", game_bytes, {}}};
    auto wav = turbotape::encode::record_wav_in_memory(inputs, {});      // tapecast's bytes
    if (!wav) return 1;
    auto recording = turbotape::decode::decode_recording(*wav);           // every file, with its verdict
    if (!recording || recording->files.empty()) return 1;
    auto program = turbotape::decode::prg_bytes(recording->files.front());

    std::printf("%zu bytes recorded as a %zu-byte WAV file; the program came back %s\n", game_bytes.size(),
                wav->size(), program == game_bytes ? "byte for byte" : "different");
    return program == game_bytes ? 0 : 1;
}
