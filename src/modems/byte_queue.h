// A ring of bytes between a producer and a consumer in one thread: the Olivia family's character
// queues. It holds capacity − 1 bytes (full when one more would make the indices meet); a full queue
// refuses, an empty one gives nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace vantorelle {

struct ByteQueue {
    std::vector<uint8_t> data;  // capacity entries
    int32_t read = 0;
    int32_t write = 0;
};

// Allocates the ring (may throw std::bad_alloc) and empties it.
void byte_queue_init(ByteQueue& q, int32_t capacity);
void byte_queue_clear(ByteQueue& q);
// 1 when stored, 0 when full.
int byte_queue_put(ByteQueue& q, uint8_t byte);
// 1 and the byte, or 0 when empty.
int byte_queue_get(ByteQueue& q, uint8_t& byte);
int32_t byte_queue_count(const ByteQueue& q);

}  // namespace vantorelle
