#pragma once
// Material classes the renderer can create by name from a scene file. The
// renderer knows none by itself; the program that runs it registers them.
#include "platform/renderer/color.h"
#include "platform/renderer/texture_map.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ZephraUtils {
class ZephraRenderMtl;
}

namespace zosl::render {

// The parameters of one material in the scene file. A missing key gives the
// default; a value of the wrong kind is reported at its place in the file.
class MaterialParams {
public:
    virtual ~MaterialParams() = default;
    virtual float number(std::string_view key, float def) = 0;
    virtual int integer(std::string_view key, int def) = 0;
    virtual bool boolean(std::string_view key, bool def) = 0;
    virtual Color color(std::string_view key, Color def) = 0;
    // A colour, or a texture map object ({"map": "checker", ...}).
    virtual ColorInput colorInput(std::string_view key, Color def) = 0;
    virtual std::string string(std::string_view key, std::string_view def) = 0;
    // Reports a value that is of the right kind but not acceptable.
    virtual void fail(std::string_view key, std::string_view message) = 0;
};

using MaterialFactory = std::function<std::unique_ptr<ZephraUtils::ZephraRenderMtl>(MaterialParams&)>;

// Registers (or replaces) a material class. Not for use while scenes load.
void registerMaterialClass(std::string name, MaterialFactory factory);
const MaterialFactory* findMaterialClass(std::string_view name);
std::vector<std::string> materialClassNames();

} // namespace zosl::render
