// Records a small program in memory and decodes it back through the installed library; prints
// "consumer: ok" when the program comes back byte for byte.
#include <cstdio>
#include <vector>

#include <turbotape/decode/decode_recording.hpp>
#include <turbotape/encode/memory_recording.hpp>

int main()
{
    // A program file: start address 0x0801, then its bytes.
    std::vector<std::uint8_t> program = {0x01, 0x08};
    for (int i = 0; i < 300; ++i) program.push_back(static_cast<std::uint8_t>(i * 37));

    std::vector<turbotape::encode::MemoryInput> inputs = {{"consumer.prg", program, {}}};
    auto wav = turbotape::encode::record_wav_in_memory(inputs, {});
    if (!wav) {
        std::printf("consumer: recording failed: %s\n", wav.error().detail.c_str());
        return 1;
    }
    auto decoded = turbotape::decode::decode_recording(*wav);
    if (!decoded || decoded->files.size() != 1) {
        std::printf("consumer: the recording did not decode to one file\n");
        return 1;
    }
    const auto& file = decoded->files.front();
    if (file.verdict != turbotape::decode::Verdict::complete || turbotape::decode::prg_bytes(file) != program) {
        std::printf("consumer: the program came back different\n");
        return 1;
    }
    std::printf("consumer: ok\n");
    return 0;
}
