/*
 * Loads a whole WAV file into memory, accepts only the plain 44-byte header layout, and unpacks
 * the samples for tests to compare or to count a tone's periods. Fields are assembled byte by byte
 * as little-endian, whatever the host's order.
 */
#include "support/wav_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace volarion::test {

namespace {

uint32_t get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

}  // namespace

bool read_wav(const std::string& path, WavData& wav, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44) {
        error = "shorter than a header";
        return false;
    }
    const uint8_t* h = bytes.data();
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVEfmt ", 8) != 0 || std::memcmp(h + 36, "data", 4) != 0 ||
        get32(h + 16) != 16 || get16(h + 20) != 1 || get16(h + 34) != 16) {
        error = "not a canonical 16-bit PCM WAV header";
        return false;
    }
    wav.channels = static_cast<int>(get16(h + 22));
    wav.rate = static_cast<int>(get32(h + 24));
    const uint32_t data = get32(h + 40);
    // The RIFF size leaves out its own first 8 bytes, hence data + 36. Stereo at 22050 Hz needs a
    // block of 4 bytes and 88200 bytes a second. The zero-channel test must stay ahead of the
    // remainder, which would otherwise divide by zero.
    if (get32(h + 4) != data + 36 || data != bytes.size() - 44 || wav.channels == 0 ||
        get16(h + 32) != 2u * wav.channels || get32(h + 28) != 2u * wav.channels * wav.rate ||
        data % (2u * wav.channels) != 0) {
        error = "sizes in the header do not match the file";
        return false;
    }
    wav.samples.resize(data / 2);
    for (size_t i = 0; i < wav.samples.size(); ++i)
        wav.samples[i] = static_cast<int16_t>(get16(h + 44 + 2 * i));
    return true;
}

// Measuring against the mean makes a constant offset harmless: 0, 2, 0, 2 has mean 1 and counts 2.
// The range must not be empty, since the mean divides by its length.
int rising_crossings(const WavData& wav, int channel, size_t begin, size_t end) {
    const size_t step = static_cast<size_t>(wav.channels);
    double mean = 0;
    for (size_t i = begin; i < end; ++i) mean += wav.samples[i * step + channel];
    mean /= static_cast<double>(end - begin);
    int count = 0;
    for (size_t i = begin + 1; i < end; ++i)
        if (wav.samples[(i - 1) * step + channel] < mean && wav.samples[i * step + channel] >= mean) ++count;
    return count;
}

}  // namespace volarion::test
