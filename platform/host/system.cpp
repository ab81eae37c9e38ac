/*
 * Answers process and file queries through the C++ filesystem library and the /proc tree, copying
 * text results into caller buffers through copyOut.
 */
#include "platform/host/system.h"
#include "platform/host/widepath.h"

#include <cwchar>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {
// Only its address is used, as the handle of this program.
int thisProgram;

DWORD copyOut(const std::wstring& s, MCHAR* buffer, DWORD size) {
    // size counts the terminator, so a 4-character path needs at least 5; a short buffer gets
    // nothing written and returns 0.
    if (!buffer || s.size() + 1 > size) return 0;
    std::wmemcpy(buffer, s.c_str(), s.size() + 1);
    return DWORD(s.size());
}
} // namespace

DWORD GetTempPath(DWORD size, MCHAR* buffer) {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return 0;
    std::wstring s = PathToWide(tmp);
    if (s.empty() || s.back() != L'/') s += L'/';
    return copyOut(s, buffer, size);
}

HINSTANCE GetModuleHandle(const MCHAR* name) { return name ? nullptr : &thisProgram; }

DWORD GetModuleFileName(HINSTANCE module, MCHAR* buffer, DWORD size) {
    // Null and the handle from GetModuleHandle(nullptr) both mean this program.
    if (module && module != &thisProgram) return 0;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? 0 : copyOut(PathToWide(exe), buffer, size);
}

BOOL CopyFile(const MCHAR* from, const MCHAR* to, BOOL failIfExists) {
    if (!from || !to) return FALSE;
    std::error_code ec;
    const auto options = failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing;
    return fs::copy_file(WideToPath(from), WideToPath(to), options, ec) && !ec;
}
