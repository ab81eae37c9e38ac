#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "shadinglang/query/oslquery.h"

// Reading the metadata that shaders attach to their parameters. A key's entry
// is the first entry of that name; it counts only when its type is exactly the
// one asked for (a plain string, int or float, no arrays) and it carries a
// value. With several alternative keys the found entry that stands latest in
// the metadata list wins.

using ShaderParameter = OSL::OSLQuery::Parameter;
using MetadataKeys = std::initializer_list<std::string_view>;

// Each returns the position of the winning entry in the metadata list, or -1
// when no key was found, in which case the output is left untouched.
int findStringMetadata(const ShaderParameter& parameter, MetadataKeys keys, std::string& text);
int findIntMetadata(const ShaderParameter& parameter, MetadataKeys keys, int& value);
int findFloatMetadata(const ShaderParameter& parameter, MetadataKeys keys, float& value);

// The texts a tweak is built from; absent keys give empty texts.
struct WidgetMetadata {
    std::string label;       // "label"
    std::string description; // "description" or "help"
    std::string widget;      // "widget"
};

WidgetMetadata readWidgetMetadata(const ShaderParameter& parameter);

// Ranges of the generated block parameters; "min"/"max" of the matching
// number type replace the bounds, they are not checked against each other.
struct IntRange {
    int min = -1000000000;
    int max = 1000000000;
};
struct FloatRange {
    float min = -1e9f;
    float max = 1e9f;
};

IntRange readIntRange(const ShaderParameter& parameter);
FloatRange readFloatRange(const ShaderParameter& parameter);
