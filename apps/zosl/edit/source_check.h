#pragma once
// Compiles OSL source the way a shader object would (same standard header,
// include folders and defines) without touching any object, so a shader that
// does not compile can be reported while the object keeps its current one.
#include <string>

namespace zosl::edit {

struct SourceCheck {
    bool ok = false;
    std::string messages; // the compiler's diagnostics, one a line
};

// `path` names an .osl file; `pluginIncludeDir` is the object's own include
// folder (may be empty). `shownName` replaces `path` in the messages.
SourceCheck checkSourceFile(const std::string& path, const std::string& pluginIncludeDir,
                            const std::string& shownName);

// The same for text: written to a private temporary file first.
SourceCheck checkSourceText(const std::string& text, const std::string& pluginIncludeDir,
                            const std::string& shownName);

} // namespace zosl::edit
