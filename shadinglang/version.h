#pragma once
// The language version this toolchain implements: OSL_VERSION in shaders, and
// what oslc, oslinfo and testshade print for --version.
namespace zosl {

inline constexpr int kOslVersionMajor = 1;
inline constexpr int kOslVersionMinor = 13;
inline constexpr int kOslVersionPatch = 12;
inline constexpr const char* kOslVersionString = "1.13.12";

}  // namespace zosl
