/*
 * Keeps a history of machine states that push extends and pop walks back, newest first. push turns
 * the former newest state into a compressed difference from the incoming one, and pop undoes the
 * latest difference. older_bytes_ follows each change to older_, so checking the budget needs no
 * walk.
 */
#include "shell/rewind.h"

#include <algorithm>

namespace volarion::shell {

void RewindBuffer::clear() {
    newest_.clear();
    older_.clear();
    older_bytes_ = 0;
}

void RewindBuffer::push(std::span<const uint8_t> state) {
    if (state.empty()) return;
    if (newest_.size() != state.size()) {
        clear();
        newest_.assign(state.begin(), state.end());
        return;
    }
    scratch_.resize(state.size());
    // XOR undoes itself: 0x5A followed by 0x5B stores 0x01, and pop gets 0x5A back from 0x5B ^
    // 0x01.
    for (size_t i = 0; i < state.size(); ++i) scratch_[i] = static_cast<uint8_t>(state[i] ^ newest_[i]);
    QByteArray packed = qCompress(reinterpret_cast<const uchar*>(scratch_.data()), int(scratch_.size()), 1);
    older_bytes_ += size_t(packed.size());
    older_.push_back(std::move(packed));
    std::copy(state.begin(), state.end(), newest_.begin());
    while (!older_.empty() && (older_.size() + 1 > max_states_ || bytes() > max_bytes_)) drop_oldest();
}

void RewindBuffer::drop_oldest() {
    // No other difference is decoded through the front one, so the newer states stay reachable.
    older_bytes_ -= size_t(older_.front().size());
    older_.pop_front();
}

bool RewindBuffer::pop(std::vector<uint8_t>& state) {
    if (newest_.empty()) return false;
    state = newest_;
    if (older_.empty()) {
        newest_.clear();
        return true;
    }
    const QByteArray diff = qUncompress(older_.back());
    older_bytes_ -= size_t(older_.back().size());
    older_.pop_back();
    if (size_t(diff.size()) != newest_.size()) {  // cannot happen unless memory is corrupt: start afresh
        clear();
        return true;
    }
    for (size_t i = 0; i < newest_.size(); ++i) newest_[i] ^= static_cast<uint8_t>(diff[qsizetype(i)]);
    return true;
}

}  // namespace volarion::shell
