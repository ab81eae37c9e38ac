// The text listing of a shader's parameters that oslinfo prints.
#pragma once

#include "shadinglang/query/oslquery.h"

#include <string>

namespace OSL {

struct ListingOptions {
    bool verbose = false;   // also list metadata
    std::string onlyParam;  // list only this parameter's default value
};

// Lists the shader held by `query`.
std::string formatShaderListing(const OSLQuery& query, const ListingOptions& options = {});

// "float", "color[3]", "float[]", "struct S"; a closure as its query type, "pointer".
std::string parameterTypeName(const OSLQuery::Parameter& p);

}  // namespace OSL
