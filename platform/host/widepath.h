#pragma once
// File names are bytes on this system and the host's strings are wide. The
// standard library converts between the two through the classic "C" locale,
// which refuses every character beyond ASCII (a user's "Textures/Café" makes
// it throw); these convert through UTF-8, the encoding file names are in.
#include <filesystem>
#include <string>
#include <string_view>

std::filesystem::path WideToPath(std::wstring_view file);
std::wstring PathToWide(const std::filesystem::path& path);
