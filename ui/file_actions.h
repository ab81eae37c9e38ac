#pragma once
// What the shader menu and the "Save oso shader" button do with files outside
// the module: ask the desktop shell to show or edit a shader file, and save
// compiled object code where the user chooses.
#include <string>

#include "platform/host/window.h"

// Opens the file's folder with the file selected ("explorer.exe /select,"
// with the path as the program's parameters, quoted). A path holding a double
// quote cannot be quoted and is refused. Returns whether the shell took it.
bool openContainingFolder(const std::wstring& path);

// Runs the shell's "edit" verb on the file, falling back to the open-with
// dialog. Returns whether either was shown.
bool openInExternalEditor(const std::wstring& path);

enum class SaveOutcome { Saved, Failed, Cancelled };

// Asks for an ".oso" file with the save dialog and writes code to it whole;
// a message box captioned "Save" tells the user whether it was saved.
// Cancelling the dialog does nothing.
SaveOutcome saveObjectCodeAs(HWND owner, const std::string& code);

// The save dialog's messages.
inline constexpr const MCHAR* kObjectCodeSaved = L"OSO shader saved successfully!";
inline constexpr const MCHAR* kObjectCodeNotSaved = L"Failed to save OSO shader!";
