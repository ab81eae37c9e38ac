// Parser for the "options" metadata of drop-down widgets: the choices a
// "popup" or "mapper" parameter offers, each with a label and a value.
//
//   popup:  "0.5|1|2"            each choice is its own label and value; a
//                                choice that is not a number gets its index
//   mapper: "Red:0|Green:1"      label, colon, value (the last colon counts)
//
// A value is an integer, a float, or three floats separated by spaces or
// commas ("1 0.5 0").
#pragma once

#include <string>
#include <string_view>

namespace OSL {

struct DropboxMetadataElement {
    enum ValueType { None = 0, Integer = 1, Float = 2, Float3 = 3 };
    std::string label;
    int type = None;
    int ivalue = 0;                    // Integer
    float fvalue[3] = {0.0f, 0.0f, 0.0f};  // Float uses fvalue[0]
};

// Parses `options` (mapper syntax when `mapperFlag` is non-zero) and keeps the
// elements, per thread, until the next parse. Returns their number; 0 when
// the text is empty or a mapper value cannot be read.
int parseDropboxMetadataString(std::string_view options, int mapperFlag);

// Element `index` of this thread's last parse; an element of type None when
// `index` is out of range.
DropboxMetadataElement getDropboxMetadataElementAtIndex(int index);

}  // namespace OSL
