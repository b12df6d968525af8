// Save states: one visitor per direction over every block's fields.
//
// Each block has one serialize function, `template <class Io> void
// serialize(Io& io)`, that names each field once: `io(line); io(counter);`
// (arrays of scalars and raw byte blocks too, `io.bytes(p, n)`). The same
// function saves (StateWriter appends little-endian bytes) and loads
// (StateReader fills the fields). Right after a field it checks what the
// machine can reach: `io.check(line <= kLastLine, "display: line")`. A
// writer's check never fails (the running machine is its own proof); a
// reader's records the first failure, and the load is refused with that
// reason, naming the block and the field.
//
// The state is framed in sections of a four-letter tag and a 32-bit length
// (`io.section("CPU ", [&] { ... })`). The reader refuses a section whose tag
// is not the expected one, or whose body did not end exactly at its length.
// After a successful read the machine recomputes everything it derives, so
// nothing derived is ever saved.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace volarion::core {

template <class T>
concept StateScalar = std::is_integral_v<T> || std::is_enum_v<T>;

// One scalar of a state as the writer laid it out: where it is, how wide,
// and what values its type can hold. A field walker (a writer given a list)
// records every scalar it writes, so tests can set each one to its extremes
// whatever fields the blocks have at the time.
struct StateField {
    size_t offset = 0;
    uint8_t size = 0;
    bool is_signed = false;
    bool is_bool = false;
    char section[5] = {};
    int index = 0;  // its number within the section
};

class StateWriter {
public:
    static constexpr bool loading = false;

    explicit StateWriter(std::vector<uint8_t>& out, std::vector<StateField>* fields = nullptr)
        : out_(out), fields_(fields) {}

    template <StateScalar T>
    void operator()(const T& v) {
        if constexpr (std::is_enum_v<T>)
            scalar(static_cast<std::underlying_type_t<T>>(v));
        else
            scalar(v);
    }
    template <StateScalar T>
    void operator()(const std::atomic<T>& v) {
        const T value = v.load(std::memory_order_relaxed);
        (*this)(value);
    }
    template <class T, size_t N>
    void operator()(const T (&a)[N]) {
        for (const T& e : a) (*this)(e);
    }
    // A raw block: memory whose every byte value the machine can hold.
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    // A raw block of 16-bit words, low byte first, never walked.
    void words(const uint16_t* p, size_t n) {
        if constexpr (std::endian::native == std::endian::little) {
            bytes(p, 2 * n);
        } else {
            for (size_t i = 0; i < n; ++i) put(p[i], 2);
        }
    }
    // What the running machine holds, it reached: nothing to check.
    bool check(bool, const char*) { return true; }
    bool ok() const { return true; }

    template <class Body>
    void section(const char (&tag)[5], Body&& body) {
        bytes(tag, 4);
        const size_t length_at = out_.size();
        put(0, 4);
        std::memcpy(section_, tag, 4);
        field_index_ = 0;
        body();
        const uint32_t n = static_cast<uint32_t>(out_.size() - length_at - 4);
        for (int i = 0; i < 4; ++i) out_[length_at + i] = static_cast<uint8_t>(n >> (8 * i));
    }

    // Unframed bytes (the state's header), never walked.
    void raw_u32(uint32_t v) { put(v, 4); }
    void raw_u64(uint64_t v) { put(v, 8); }

private:
    template <class T>
    void scalar(T v) {
        if (fields_) {
            StateField f;
            f.offset = out_.size();
            f.size = sizeof(T);
            f.is_signed = std::is_signed_v<T>;
            f.is_bool = std::is_same_v<T, bool>;
            std::memcpy(f.section, section_, 4);
            f.index = field_index_;
            fields_->push_back(f);
        }
        ++field_index_;
        if constexpr (std::is_same_v<T, bool>)
            put(v ? 1 : 0, 1);
        else
            put(static_cast<uint64_t>(v), sizeof(T));
    }
    void put(uint64_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    std::vector<uint8_t>& out_;
    std::vector<StateField>* fields_;
    char section_[5] = {};
    int field_index_ = 0;
};

// Reads what StateWriter wrote. Reading past the end, a flag byte other
// than 0 or 1, a failed check or a section that does not end where its
// length says records the first reason and fails the reader; the fields it
// fills after that are meaningless, and the caller puts the machine back.
class StateReader {
public:
    static constexpr bool loading = true;

    explicit StateReader(std::span<const uint8_t> in) : in_(in) {}

    template <StateScalar T>
    void operator()(T& v) {
        if constexpr (std::is_same_v<T, bool>) {
            const uint8_t b = static_cast<uint8_t>(get(1));
            if (b > 1) fail(std::string(section_) + ": a flag byte that is neither 0 nor 1");
            v = b == 1;
        } else if constexpr (std::is_enum_v<T>) {
            using U = std::underlying_type_t<T>;
            v = static_cast<T>(static_cast<U>(get(sizeof(U))));
        } else {
            v = static_cast<T>(get(sizeof(T)));
        }
    }
    template <StateScalar T>
    void operator()(std::atomic<T>& v) {
        T value{};
        (*this)(value);
        v.store(value, std::memory_order_relaxed);
    }
    template <class T, size_t N>
    void operator()(T (&a)[N]) {
        for (T& e : a) (*this)(e);
    }
    void bytes(void* p, size_t n) {
        if (!take(n)) {
            std::memset(p, 0, n);
            return;
        }
        std::memcpy(p, in_.data() + pos_ - n, n);
    }
    void words(uint16_t* p, size_t n) {
        if constexpr (std::endian::native == std::endian::little) {
            bytes(p, 2 * n);
        } else {
            for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint16_t>(get(2));
        }
    }
    bool check(bool ok, const char* what) {
        if (!ok) fail(what);
        return ok;
    }
    bool ok() const { return !failed_; }

    template <class Body>
    void section(const char (&tag)[5], Body&& body) {
        char have[5] = {};
        bytes(have, 4);
        const uint32_t length = static_cast<uint32_t>(get(4));
        if (failed_) return;
        if (std::memcmp(have, tag, 4) != 0) {
            fail(std::string("section ") + tag + " is missing where it belongs");
            return;
        }
        if (length > in_.size() - pos_) {
            fail(std::string("section ") + tag + " runs past the end of the state");
            return;
        }
        std::memcpy(section_, tag, 4);
        const size_t end = pos_ + length;
        body();
        if (!failed_ && pos_ != end)
            fail(std::string("section ") + tag + (pos_ < end ? " is longer" : " is shorter") +
                 " than its fields");
    }

    uint32_t raw_u32() { return static_cast<uint32_t>(get(4)); }
    uint64_t raw_u64() { return get(8); }
    void skip(size_t n) { take(n); }

    size_t position() const { return pos_; }
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    bool at_end() const { return pos_ == in_.size(); }

private:
    void fail(const std::string& why) {
        if (!failed_) error_ = why;
        failed_ = true;
    }
    bool take(size_t n) {
        if (failed_) return false;
        if (in_.size() - pos_ < n) {
            fail(section_[0] ? std::string(section_) + ": the state ends inside the section"
                             : std::string("the state is truncated"));
            return false;
        }
        pos_ += n;
        return true;
    }
    uint64_t get(size_t n) {
        if (!take(n)) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(in_[pos_ - n + i]) << (8 * i);
        return v;
    }

    std::span<const uint8_t> in_;
    size_t pos_ = 0;
    bool failed_ = false;
    std::string error_;
    char section_[5] = {};
};

}  // namespace volarion::core
