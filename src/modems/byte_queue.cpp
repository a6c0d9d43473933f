/*
 * Keeps the ring with two indices that wrap at the vector's size: put moves only `write`, get only
 * `read`, and equal indices mean empty.
 */
#include "modems/byte_queue.h"

namespace vantorelle {

void byte_queue_init(ByteQueue& q, int32_t capacity) {
    q.data.assign(static_cast<std::size_t>(capacity), 0);
    byte_queue_clear(q);
}

void byte_queue_clear(ByteQueue& q) {
    q.read = 0;
    q.write = 0;
}

int byte_queue_put(ByteQueue& q, uint8_t byte) {
    const auto capacity = static_cast<int32_t>(q.data.size());
    // A ring not yet initialised has size 0, and the modulo below would divide by zero.
    if (capacity == 0) return 0;
    const int32_t next = (q.write + 1) % capacity;
    if (next == q.read) return 0;
    q.data[static_cast<std::size_t>(q.write)] = byte;
    q.write = next;
    return 1;
}

int byte_queue_get(ByteQueue& q, uint8_t& byte) {
    if (q.read == q.write) return 0;
    byte = q.data[static_cast<std::size_t>(q.read)];
    q.read = (q.read + 1) % static_cast<int32_t>(q.data.size());
    return 1;
}

int32_t byte_queue_count(const ByteQueue& q) {
    const auto capacity = static_cast<int32_t>(q.data.size());
    if (capacity == 0) return 0;
    // Adding capacity keeps the sum from going negative once `write` has wrapped: capacity 8, read
    // 6, write 1 gives 3.
    return (q.write - q.read + capacity) % capacity;
}

}  // namespace vantorelle
