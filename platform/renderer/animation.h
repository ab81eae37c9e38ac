#pragma once
// Animation in scene files. Any number, colour or vector a scene sets may be
// given as keys over frames, {"keys": [[frame, value], ...]}; the renderer
// evaluates it at a frame as the host evaluates an animated parameter, with the
// host's own keys and interpolation (linear between keys, constant before the
// first and after the last; whole numbers round, true/false steps at a key).
#include <array>
#include <vector>

namespace zosl::render {

// How frames map to time (frame f is f / fps seconds after time 0), and the
// frames the scene is made of, when it names them.
struct Timeline {
    double fps = 24.0;
    bool hasRange = false;
    int first = 0, last = 0;
};

// The host's time (ticks) of a frame, rounded to the nearest tick.
int frameTicks(double frame, double fps);

// What a keyed value holds: the host parameter type that carries its keys.
enum class KeyKind { Float, Int, Bool, Vector2, Vector3, Vector4 };

struct Key {
    double frame = 0;
    std::array<double, 4> value{};
};

// The value of `keys` (sorted by frame, at least one) at time `ticks`, as a
// host parameter block animated with those keys returns it.
std::array<double, 4> evaluateKeys(KeyKind kind, const std::vector<Key>& keys, double fps, int ticks);

} // namespace zosl::render
