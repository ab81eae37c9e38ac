#pragma once
// The outputs of a shader that a shader object can use: the colour and float
// outputs a texture reads, the closure output a material reads.
#include <string>
#include <vector>

enum class ShaderOutputKind { Colour, Alpha, Closure };

// The outputs of one kind a shader offers, in declaration order, and the one
// in use (-1 for none).
struct ShaderOutputList {
    int index = -1;
    std::vector<std::string> names;

    const std::string* selected() const {
        return index >= 0 && index < int(names.size()) ? &names[std::size_t(index)] : nullptr;
    }
    // The position of `name`, or -1.
    int find(const std::string& name) const {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return int(i);
        return -1;
    }
};
