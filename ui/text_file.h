#pragma once
// Shader source text as the editor and the shader objects keep it: files are
// read and written as UTF-8, so any character survives the trip.
#include <optional>
#include <string>

// The file's text, decoded from UTF-8 (a leading byte-order mark is dropped);
// nothing when the file cannot be opened.
std::optional<std::wstring> readShaderText(const std::wstring& path);
