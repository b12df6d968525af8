// Byte streams of save states: little-endian integers and raw blocks, in
// sections of a four-letter tag and a 32-bit length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace volarion::core {

class StateWriter {
public:
    explicit StateWriter(std::vector<uint8_t>& out) : out_(out) {}

    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void i32(int32_t v) { put(static_cast<uint32_t>(v), 4); }
    void u64(uint64_t v) { put(v, 8); }
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    template <size_t N>
    void u16s(const uint16_t (&a)[N]) {
        for (uint16_t v : a) u16(v);
    }
    template <size_t N>
    void i32s(const int32_t (&a)[N]) {
        for (int32_t v : a) i32(v);
    }

    // A section: its tag, then its length, filled in by end_section.
    void begin_section(const char (&tag)[5]) {
        bytes(tag, 4);
        length_at_ = out_.size();
        u32(0);
    }
    void end_section() {
        const uint32_t n = static_cast<uint32_t>(out_.size() - length_at_ - 4);
        for (int i = 0; i < 4; ++i) out_[length_at_ + i] = static_cast<uint8_t>(n >> (8 * i));
    }

private:
    void put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t>& out_;
    size_t length_at_ = 0;
};

// Reads what StateWriter wrote. The state has been checked whole before a
// reader sees it, so a read past the end only leaves zeros and sets failed().
class StateReader {
public:
    explicit StateReader(std::span<const uint8_t> in) : in_(in) {}

    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint16_t u16() { return static_cast<uint16_t>(get(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    int32_t i32() { return static_cast<int32_t>(static_cast<uint32_t>(get(4))); }
    uint64_t u64() { return get(8); }
    void bytes(void* p, size_t n) {
        if (!take(n)) {
            std::memset(p, 0, n);
            return;
        }
        std::memcpy(p, in_.data() + pos_ - n, n);
    }
    template <size_t N>
    void u16s(uint16_t (&a)[N]) {
        for (uint16_t& v : a) v = u16();
    }
    template <size_t N>
    void i32s(int32_t (&a)[N]) {
        for (int32_t& v : a) v = i32();
    }
    // Skips a section's tag and length.
    void section() { get(4), get(4); }

    size_t position() const { return pos_; }
    bool failed() const { return failed_; }

private:
    bool take(size_t n) {
        if (failed_ || in_.size() - pos_ < n) {
            failed_ = true;
            return false;
        }
        pos_ += n;
        return true;
    }
    uint64_t get(int n) {
        if (!take(static_cast<size_t>(n))) return 0;
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(in_[pos_ - n + i]) << (8 * i);
        return v;
    }
    std::span<const uint8_t> in_;
    size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace volarion::core
