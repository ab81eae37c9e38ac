#pragma once
// Shader source text as the editor and the shader objects keep it: files are
// read and written as UTF-8, so any character survives the trip. Files the
// module writes are replaced whole or not at all.
#include <optional>
#include <string>

// The file's text, decoded from UTF-8 (a leading byte-order mark is dropped);
// nothing when the file cannot be opened.
std::optional<std::wstring> readShaderText(const std::wstring& path);

// Writes bytes to a new file beside path and renames it over path, so a
// reader never sees half a file, a failed write leaves the old file as it
// was, and a symbolic link planted at path is replaced rather than followed.
// Returns whether every byte was written and the file closed and renamed.
bool replaceFile(const std::wstring& path, const std::string& bytes);
