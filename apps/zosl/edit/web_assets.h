#pragma once
// The page's files, built into the program (see web/).
#include <string_view>

namespace zosl::edit {

struct WebAsset {
    std::string_view path;         // "/app.js"
    std::string_view contentType;
    std::string_view data;
};

// The asset served at `path`, or null.
const WebAsset* findWebAsset(std::string_view path);

} // namespace zosl::edit
