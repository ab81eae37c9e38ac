#pragma once
// The "Quick Shader" rollout: the rich-edit control becomes a plain-text code
// editor with a monospaced font, multi-level undo, an edit context menu, the
// caret position read-out "[line:column] : lines" and the "Compile" command,
// which compiles the editor's text as the object's shader.
#include <string>

#include "platform/host/gdi.h"
#include "platform/host/parammap.h"

class ShaderMtlInterface;

class ShaderEditorDlgProc : public ParamMap2UserDlgProc {
public:
    ShaderEditorDlgProc() = default;
    ~ShaderEditorDlgProc() override;
    ShaderEditorDlgProc(const ShaderEditorDlgProc&) = delete;
    ShaderEditorDlgProc& operator=(const ShaderEditorDlgProc&) = delete;

    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override { delete this; }
    // Takes the object's shader interface, when it has one, and loads the
    // editor from it.
    void attachObject(ReferenceMaker* object);

    HFONT font() const { return font_; }

private:
    static LRESULT editorProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT handleEditorMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    void initialise(HWND hWnd, IParamMap2* map);
    void createFont();
    void onCommand(WPARAM wParam);
    void onEditorNotification(unsigned code);
    void runMenuCommand(unsigned command);
    void showContextMenu();
    void loadFromObject();
    void storeInObject();
    void compile();
    bool loadFile(const MCHAR* path);
    void refreshStatus();
    bool hasText() const;
    std::wstring text() const;

    bool acceleratorsWereOn_ = false;
    WNDPROC previousProc_ = nullptr;
    HWND rightPressed_ = nullptr;
    HWND rollout_ = nullptr;
    HWND editor_ = nullptr;
    HWND compileButton_ = nullptr;
    HWND status_ = nullptr;
    HFONT font_ = nullptr;
    ShaderMtlInterface* shader_ = nullptr;
};

// "[line:column] : lines" for a caret at caret in text (lines and columns from 1).
std::wstring caretStatusText(const std::wstring& text, long caret);
