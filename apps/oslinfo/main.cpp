// oslinfo: lists the parameters of compiled shaders.
#include "shadinglang/query/oslquery.h"
#include "shadinglang/query/shader_listing.h"
#include "shadinglang/version.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

// Shaders are listed in command-line order. Each gets its own query, so one that fails to open
// does not affect the next.
int main(int argc, char** argv) {
    CLI::App app{"oslinfo -- list the parameters of compiled OSL shaders"};
    std::vector<std::string> shaders;
    std::string searchpath;
    OSL::ListingOptions options;
    app.add_flag("-v,--verbose", options.verbose, "Also list metadata");
    app.add_option("--param", options.onlyParam, "Print only the default value of this parameter");
    app.add_option("-p,--searchpath", searchpath, "Colon-separated folders to search for shaders");
    // Because this is required, a command line with no shader name makes parse throw, and the run
    // ends with status 2.
    app.add_option("shaders", shaders, "Shader names or .oso files")->required();
    app.set_version_flag("--version", std::string("oslinfo ") + zosl::kOslVersionString);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version succeed; anything else is a usage error.
        return app.exit(e) == 0 ? 0 : 2;
    }

    int status = 0;
    for (const std::string& name : shaders) {
        OSL::OSLQuery query;
        // A shader that cannot be opened is reported on stderr and sets exit status 1, but the
        // remaining shaders are still listed.
        if (!query.open(name, searchpath)) {
            std::cout.flush();
            std::cerr << "ERROR opening shader \"" << name << "\" (" << query.geterror() << ")\n";
            status = 1;
            continue;
        }
        std::cout << OSL::formatShaderListing(query, options);
    }
    std::cout.flush();
    return status;
}
