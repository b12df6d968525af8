// Reads back a 16-bit PCM WAV file with the canonical 44-byte header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace volarion::test {

struct WavData {
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // interleaved
};

// False with a reason when the file is not such a WAV file or its sizes
// disagree with its length.
bool read_wav(const std::string& path, WavData& wav, std::string& error);

// Number of rising crossings of the mean level in one channel's samples
// [begin, end): one per period of a tone.
int rising_crossings(const WavData& wav, int channel, size_t begin, size_t end);

}  // namespace volarion::test
