/*
 * Stores channel colours in fixed arrays, found by linear search in first-write order. Writes add
 * into a channel's slot, and mergeInto replays the slots into another writer.
 */
#include "platform/renderer/channel_writer.h"

namespace ZephraUtils {

int ChannelBuffer::find(uint32_t id) const {
    for (int i = 0; i < count_; ++i)
        if (ids_[i] == id)
            return i;
    return -1;
}

float ChannelBuffer::writeChannel(uint32_t id, const Color& c) {
    int i = find(id);
    if (i < 0) {
        // When full, a new id is dropped and 0 is returned, while ids already stored still
        // accumulate.
        if (count_ == capacity)
            return 0.0f; // full: the value is dropped, and the caller is told
        i = count_++;
        ids_[i] = id;
        // Zeroed here because reset only rewinds the count.
        colors_[i] = Color();
    }
    colors_[i] += c;
    return 1.0f;
}

Color* ChannelBuffer::getChannelColor(uint32_t id) {
    int i = find(id);
    if (i < 0) {
        if (count_ == capacity)
            return nullptr;
        i = count_++;
        ids_[i] = id;
        colors_[i] = Color();
    }
    return &colors_[i];
}

Color ChannelBuffer::value(uint32_t id) const {
    int i = find(id);
    // Unlike getChannelColor, a lookup here never adds a slot.
    return i < 0 ? Color() : colors_[i];
}

void ChannelBuffer::mergeInto(ChannelWriter& target) const {
    for (int i = 0; i < count_; ++i)
        target.writeChannel(ids_[i], colors_[i]);
}

} // namespace ZephraUtils
