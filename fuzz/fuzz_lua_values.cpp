// Fuzzes the conversions between script values and the host's: parameters of
// every kind set to any value (numbers out of range, NaN, strings, tables that
// hold themselves, typed values with wrong arguments, objects), read back, and
// passed to published functions. The bytes choose the values; the script is
// written from a fixed grammar, so it never reaches files or the system.
// Seeds: any bytes (an empty corpus folder is enough).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/host/classdirectory.h"
#include "platform/host/scene.h"
#include "platform/host/scriptengine.h"
#include "plugin/plugin_entry.h"

namespace {

// Reads the fuzz input one byte at a time. Past the end, next() returns 0, so a short input keeps
// choosing the first option of every pick and never reads out of bounds. Every caller passes pick
// a count of at least 1.
class Bytes {
public:
    Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool empty() const { return i_ >= n_; }
    unsigned next() { return i_ < n_ ? d_[i_++] : 0; }
    unsigned pick(unsigned n) { return next() % n; }

private:
    const uint8_t* d_;
    size_t n_;
    size_t i_ = 0;
};

// These are script expressions at the edges of the integer and float ranges: 0/0 is NaN and ±1/0
// is infinity.
const char* const kNumbers[] = {"0", "1", "-1", "0.5", "0/0", "1/0", "-1/0", "math.huge", "math.maxinteger",
                                "math.mininteger", "2^31", "-2^31 - 1", "2^63", "1e39", "-1e39", "1e-45",
                                "3.4028235e38", "2147483647", "2147483648", "4294967296"};
const char* const kKinds[] = {"zosl.Color", "zosl.AColor", "zosl.Point2", "zosl.Point3", "zosl.Point4"};
const char* const kParams[] = {"color1", "color2", "filename", "shader_file", "clamping_limit", "color_output",
                               "alpha_output", "closure_output", "max_ray_depth", "show_preview",
                               "clamp_shader_result", "viewport_color", "wrap_texture_coordinates",
                               "use_quick_shader", "shader_sourcecode", "message_log", "Scale", "Tint",
                               "Count", "Name", "Where", "u_tiling", "nosuch"};
// Scale, Tint, Count, Name and Where are the parameters of the generated shader. "nosuch" and the
// empty name match none of them.
const char* const kTweaks[] = {"Scale", "Tint", "Count", "Name", "Where", "nosuch", ""};

// Once depth passes 3, only the leaf cases 0 to 4 can be chosen. That stops the recursion through
// constructors and tables.
std::string value(Bytes& b, int depth) {
    switch (b.pick(depth > 3 ? 5 : 10)) {
    case 0: return kNumbers[b.pick(std::size(kNumbers))];
    // This spans -2³¹ to 2³¹-1: four zero bytes give -2147483648, and four 0xff bytes give
    // 2147483647.
    case 1: return std::to_string(int64_t(b.next() << 24 | b.next() << 16 | b.next() << 8 | b.next()) - (1ll << 31));
    case 2: {
        char buf[64];
        // The numerator ranges from -32768 to 32767 and the divisor from 1 to 256, printed with
        // nine significant digits.
        std::snprintf(buf, sizeof buf, "%.9g", double(int(b.next() | b.next() << 8) - 32768) / (1 + b.next()));
        return buf;
    }
    case 3: return b.pick(2) ? "true" : "nil";
    case 4: {
        std::string s = "\"";
        // Up to 11 decimal escapes, each a byte from 0 to 255, so the string may hold zero bytes.
        // An exhausted input yields "".
        for (unsigned n = b.pick(12); n > 0; --n) s += "\\" + std::to_string(b.next());
        return s + "\"";
    }
    case 5: {
        std::string s = std::string(kKinds[b.pick(std::size(kKinds))]) + "(";
        for (unsigned n = b.pick(6); n > 0; --n) s += value(b, depth + 1) + (n > 1 ? ", " : "");
        return s + ")";
    }
    case 6: {
        std::string s = "{";
        for (unsigned n = b.pick(5); n > 0; --n) s += value(b, depth + 1) + ", ";
        return s + "}";
    }
    // This table holds itself, for conversions that walk nested values.
    case 7: return "(function() local t = {} t[1] = t return t end)()";
    case 8: return "objs[" + std::to_string(1 + b.pick(4)) + "]";
    default: return "objs[" + std::to_string(1 + b.pick(4)) + "]." + kParams[b.pick(std::size(kParams))];
    }
}

std::string statement(Bytes& b) {
    const std::string obj = "objs[" + std::to_string(1 + b.pick(4)) + "]";
    // Cases 0 and 1 both assign, so assignment comes up twice as often as each of the other
    // statements. Case 5, setKey, is the default.
    switch (b.pick(6)) {
    case 0: case 1: return obj + "." + kParams[b.pick(std::size(kParams))] + " = " + value(b, 0);
    case 2: return "local v = " + obj + "." + kParams[b.pick(std::size(kParams))] + "; zosl.log(tostring(v))";
    case 3: return obj + ":setTweak(\"" + kTweaks[b.pick(std::size(kTweaks))] + "\", " + value(b, 0) + ")";
    case 4: return "zosl.log(tostring(" + obj + ":getTweak(" + value(b, 0) + ")))";
    default: return obj + ":setKey(\"" + kParams[b.pick(std::size(kParams))] + "\", " + value(b, 0) + ", " +
                    value(b, 0) + ")";
    }
}

// A shader with one parameter of each kind, for the texture's tweaks, in a
// folder of its own that goes when the run ends.
std::string shaderFile() {
    // mkdtemp replaces the XXXXXX in place, so the string must stay writable. Without the folder
    // there is no shader to load, so failure aborts.
    static std::string folder = (std::filesystem::temp_directory_path() / "fuzz-lua-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::perror("fuzz_lua_values: mkdtemp");
        std::abort();
    }
    // The folder is removed at exit, and any error is ignored through the error code.
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(folder, ec); });
    const std::filesystem::path file = std::filesystem::path(folder) / "kinds.osl";
    std::ofstream(file) << "shader kinds(float Scale = 1, color Tint = 1, int Count = 2, string Name = \"a\",\n"
                           "             point Where = 0, output color Col = 0, output float A = 1)\n"
                           "{ Col = Tint * Scale; A = Count; }\n";
    return file.string();
}

} // namespace

// The static initialiser runs once per process. It sets up the library and its classes and writes
// the shader before any script runs. objs[3] gets the shader file so that its tweaks exist. Each
// input gets at most 32 statements, each wrapped in pcall so that one failing statement does not
// stop the rest. A fresh Scene and engine per input keep inputs from affecting one another.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string shader = [] {
        LibInitialize();
        ClassDirectory::GetInstance().AddLibrary(LibNumberClasses, LibClassDesc);
        return shaderFile();
    }();
    Bytes b(data, size);
    std::string script = "objs = {zosl.create('Checker'), zosl.create('Bitmap'), zosl.create('ZephraOSLTex'),"
                         " zosl.create('ZephraOSLMtl')}\nobjs[3].shader_file = '" + shader + "'\n";
    for (int n = 0; n < 32 && !b.empty(); ++n) script += "pcall(function() " + statement(b) + " end)\n";
    Scene scene;
    ScriptEngine engine(scene, [](const std::string&) {});
    engine.SetTimeLimit(5);
    std::string error;
    engine.RunString(script, error, "fuzz");
    return 0;
}
