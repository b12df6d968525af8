// The rewind ring: the machine's states of the last seconds, taken every few
// frames, held as compressed differences so that a minute of play costs a
// few megabytes. Only the newest state is kept whole; each older one is
// stored as the zlib-compressed XOR of it and the state after it, so
// stepping back decodes one difference per step. When the ring is over its
// state count or its byte budget the oldest states are dropped.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace volarion::shell {

class RewindBuffer {
public:
    RewindBuffer(size_t max_states, size_t max_bytes) : max_states_(max_states), max_bytes_(max_bytes) {}

    void clear();
    // Records a state (all states of one cartridge have the same size; a
    // state of another size starts the ring afresh).
    void push(std::span<const uint8_t> state);
    // Takes the newest state off the ring; false when it is empty.
    bool pop(std::vector<uint8_t>& state);

    size_t states() const { return newest_.empty() ? 0 : older_.size() + 1; }
    // Memory held: the newest state and the compressed differences.
    size_t bytes() const { return newest_.size() + older_bytes_; }
    size_t max_bytes() const { return max_bytes_; }

private:
    void drop_oldest();

    size_t max_states_;
    size_t max_bytes_;
    std::vector<uint8_t> newest_;
    std::deque<QByteArray> older_;  // older_.back() turns newest_ into the state before it
    size_t older_bytes_ = 0;
    std::vector<uint8_t> scratch_;
};

}  // namespace volarion::shell
