/*
 * Wraps desktop shell calls and the save dialog for the shader menu and the save button. The two
 * open functions pass the path to ShellExecute and treat a result above 32 as success.
 * saveObjectCodeAs asks for a target file, writes through replaceFile, and reports the result in a
 * message box.
 */
#include "ui/file_actions.h"

#include "platform/host/shell.h"
#include "ui/text_file.h"

namespace {

// ShellExecute reports success with a value above this.
constexpr INT_PTR kShellErrorLimit = 32;
// Longest path the save dialog hands back, in characters.
constexpr DWORD kMaxPath = 260;
// Pairs of description and pattern, ended by an empty text.
constexpr MCHAR kObjectCodeFilter[] = L"OSL object code (*.oso)\0*.oso\0All Files (*.*)\0*.*\0";

} // namespace

bool openContainingFolder(const std::wstring& path) {
    if (path.empty() || path.find(L'"') != std::wstring::npos)
        return false;
    // For C:\shaders\a.osl the parameters become /select,"C:\shaders\a.osl".
    const std::wstring parameters = L"/select,\"" + path + L"\"";
    return ShellExecute(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_SHOWNORMAL) >
           kShellErrorLimit;
}

bool openInExternalEditor(const std::wstring& path) {
    if (path.empty())
        return false;
    if (ShellExecute(nullptr, L"edit", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL) > kShellErrorLimit)
        return true;
    return SHOpenWithDialog(nullptr, path.c_str());
}

SaveOutcome saveObjectCodeAs(HWND owner, const std::string& code) {
    MCHAR file[kMaxPath] = {};
    OPENFILENAME dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kObjectCodeFilter;
    dialog.lpstrFile = file;
    dialog.nMaxFile = kMaxPath;
    dialog.lpstrDefExt = L"oso";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING;
    if (!GetSaveFileName(&dialog))
        return SaveOutcome::Cancelled;
    // Empty code counts as a failure and nothing is written, so the user sees the error box.
    const bool saved = !code.empty() && replaceFile(file, code);
    MessageBox(owner, saved ? kObjectCodeSaved : kObjectCodeNotSaved, L"Save",
               MB_OK | (saved ? MB_ICONINFORMATION : MB_ICONERROR));
    return saved ? SaveOutcome::Saved : SaveOutcome::Failed;
}
