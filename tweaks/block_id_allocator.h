#pragma once

// Process-wide allocator of block ids for the generated tweak descriptors.
// Ids come from 8..16375 so they never collide with the fixed blocks of a
// class (0 the main block, 1 the static tweak pool). Used on the host's user
// interface thread only.
namespace BlockIdAllocator {

constexpr int kFirstId = 8;
constexpr int kIdCount = 16368;

// A random free id, or -1 when every id is in use.
int allocate();

// Makes id available again; ids outside the range or not in use are ignored.
void release(int id);

bool isInUse(int id);

int liveCount();

} // namespace BlockIdAllocator
