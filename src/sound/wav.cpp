/*
 * Records 16-bit PCM audio to a WAV file and converts emulated cycles and frames into sample and
 * cycle counts. A recording goes through open, any number of writes, then close: open puts down a
 * header with a provisional size, write appends samples and counts frames, and close fills in the
 * real size and commits the file. The first failed write is remembered, so later writes refuse and
 * close reports its reason instead of committing.
 */
#include "volarion/wav.h"

#include "volarion/machine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "volarion/files.h"

namespace volarion {

namespace {

constexpr uint32_t kHeaderBytes = 44;
// The RIFF size field is 32 bits: the data may not grow beyond this.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// The RIFF size leaves out its own first 8 bytes, so it is the data plus 36. Stereo at 24,000 Hz
// gives a block of 4 bytes and 96,000 bytes a second.
void make_header(uint8_t* h, int rate, int channels, uint32_t data_bytes) {
    const uint32_t block = static_cast<uint32_t>(channels) * 2;
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, data_bytes + kHeaderBytes - 8);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);  // format chunk size
    put16(h + 20, 1);   // PCM
    put16(h + 22, static_cast<uint32_t>(channels));
    put32(h + 24, static_cast<uint32_t>(rate));
    put32(h + 28, static_cast<uint32_t>(rate) * block);
    put16(h + 32, block);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data_bytes);
}

}  // namespace

// Multiplies before dividing, so the fraction is dropped only once, at the end; the result rounds
// down.
int64_t audio_samples_for_cycles(uint64_t cycles, int rate) {
    if (rate <= 0) return 0;
    return static_cast<int64_t>(cycles * static_cast<uint64_t>(rate) / kCpuClockHz);
}

// Ends one line short of the full frames: 2 frames of 159 lines give 317 lines' worth of cycles.
uint64_t cycles_for_frames(uint64_t frames, int lines) {
    if (frames == 0 || lines <= 0) return 0;
    return (frames * static_cast<uint64_t>(lines) - 1) * kCyclesPerLine;
}

struct WavWriter::Output {
    FileReplacement file;
};

WavWriter::WavWriter() = default;
// An unfinished recording's temporary file goes with the writer.
WavWriter::~WavWriter() = default;

bool WavWriter::open(const std::string& path, int rate, int channels, std::string& error) {
    // Opening again drops an unfinished recording uncommitted; file_ belongs to out_, so both are
    // cleared together.
    out_.reset();
    file_ = nullptr;
    if (rate <= 0 || channels < 1 || channels > 8) {
        error = path + ": unsupported WAV format";
        return false;
    }
    path_ = path;
    rate_ = rate;
    channels_ = channels;
    frames_ = 0;
    failed_ = false;
    reason_.clear();
    out_ = std::make_unique<Output>();
    if (!out_->file.open(path, error)) {
        out_.reset();
        return false;
    }
    file_ = out_->file.file();
    // A stream written where it stands (a file the shell opened as stdout)
    // has its header where the recording starts, not at byte 0.
    header_at_ = ::ftello(file_);
    uint8_t header[kHeaderBytes];
    // A negative position means the stream cannot seek, so the header can never be corrected and
    // claims the largest size from the start.
    make_header(header, rate, channels, header_at_ < 0 ? static_cast<uint32_t>(kMaxDataBytes) : 0);
    if (!out_->file.write(header, kHeaderBytes, error)) {
        out_.reset();
        file_ = nullptr;
        return false;
    }
    return true;
}

bool WavWriter::write(const int16_t* samples, size_t frames) {
    if (!file_ || failed_) return false;
    const uint64_t bytes_per_frame = static_cast<uint64_t>(channels_) * 2;
    // Checked before anything is written, which keeps close's 32-bit size exact. Stereo stops at
    // 1,073,741,814 frames.
    if ((frames_ + frames) * bytes_per_frame > kMaxDataBytes) {
        failed_ = true;
        reason_ = "the recording is too long for a WAV file";
        return false;
    }
    // Little-endian whatever the host, in blocks of a fixed buffer.
    uint8_t buffer[4096];
    const size_t values = frames * static_cast<size_t>(channels_);
    size_t done = 0;
    while (done < values) {
        // Counts single values, not frames: at most 2,048 per block.
        const size_t n = values - done < sizeof buffer / 2 ? values - done : sizeof buffer / 2;
        for (size_t i = 0; i < n; ++i) put16(buffer + 2 * i, static_cast<uint16_t>(samples[done + i]));
        if (std::fwrite(buffer, 2, n, file_) != n) {
            failed_ = true;
            reason_ = std::strerror(errno);
            return false;
        }
        done += n;
    }
    frames_ += frames;
    return true;
}

bool WavWriter::close(std::string& error) {
    if (!file_) {
        error = path_ + ": not open";
        return false;
    }
    bool ok = !failed_;
    if (ok) {
        uint8_t header[kHeaderBytes];
        make_header(header, rate_, channels_, static_cast<uint32_t>(frames_ * static_cast<uint64_t>(channels_) * 2));
        if (header_at_ < 0) {
            ok = out_->file.commit(error);  // a pipe: the header cannot be updated
        } else {
            ok = ::fseeko(file_, header_at_, SEEK_SET) == 0;
            if (!ok) reason_ = std::strerror(errno);
            // Commits only once the final header has replaced the provisional one.
            if (ok) ok = out_->file.write(header, kHeaderBytes, error) && out_->file.commit(error);
        }
    } else {
        error = path_ + ": cannot write: " + reason_;
    }
    // A failed seek sets only reason_, so the message is built here.
    if (!ok && error.empty()) error = path_ + ": cannot write: " + reason_;
    out_.reset();  // an uncommitted temporary file is removed
    file_ = nullptr;
    return ok;
}

}  // namespace volarion
