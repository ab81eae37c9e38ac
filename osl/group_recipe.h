#pragma once
// Everything a shader object's group build reads, gathered before the build:
// the shader, the object code it comes from and the values bound to its
// parameters. Two equal recipes make the same group, so a render whose
// recipe equals the last build's keeps that group (and its native code).
#include <cstring>
#include <string>
#include <vector>

#include "shadinglang/runtime/oslexec.h"

struct GroupRecipe {
    // One parameter value, as the shading system takes it.
    struct Value {
        std::string name;
        OIIO::TypeDesc type;
        std::vector<char> bytes;
        bool operator==(const Value&) const = default;
    };

    const OSL::ShadingSystem* system = nullptr;
    // Changes with the object's shader source and object code.
    unsigned shaderGeneration = 0;
    // Changes whenever any object drops a shader from the shared system.
    unsigned loadedShaderVersion = 0;
    std::string groupName;
    std::string shaderUsage;
    // The name the shader is loaded under; empty when there is no shader.
    std::string shaderName;
    std::vector<Value> values;

    void addValue(const std::string& name, OIIO::TypeDesc type, const void* data) {
        const auto* first = static_cast<const char*>(data);
        values.push_back({.name = name, .type = type, .bytes = std::vector<char>(first, first + type.size())});
    }
    bool operator==(const GroupRecipe&) const = default;
};
