#pragma once

#include "platform/host/maxtypes.h"

class IParamBlock2;
class TweakEnumerator;

// A shader object as the dialog, the shader menu and scripting see it. The
// slot order is a contract with those callers; obtained from a shader object
// with GetInterface(kShaderMtlInterfaceId).
class ShaderMtlInterface {
public:
    static constexpr ULONG kInterfaceId = 0x08092015;

    // 2 for a shader file ending in ".osl", 3 for ".oso" (any case), else 0.
    virtual int getShaderFileType() = 0;
    // Flag bits: 1 keep the message log, 2 keep shader_file, 4 keep the tweak
    // blocks and output selections.
    virtual void clearShader(int flags) = 0;
    virtual void refreshUI() = 0;
    virtual bool copyShaderFile(const MCHAR* destPath) = 0;
    virtual void saveObjectCode() = 0;
    virtual void compileSourceCode(bool keep) = 0;
    virtual const MCHAR* getMessageLog() = 0;
    virtual const MCHAR* getSourceCode() = 0;
    virtual void setSourceCode(const MCHAR* text) = 0;
    virtual int isQuickShader() = 0;
    virtual void showShaderMenu(HWND window, int x, int y) = 0;
    // Mode 1 keeps tweak values whose name and type still match, 0 resets them.
    virtual void reloadShader(int mode) = 0;
    virtual void setQuickShader(int on) = 0;
    virtual void openInQuickShader(const MCHAR* path) = 0;
    virtual void selectPresetInRollout(IParamBlock2* block, int controlId, int index) = 0;
    // A new cursor over the tweak list; the caller deletes it.
    virtual TweakEnumerator* createTweakEnumerator() = 0;
    virtual int getTweakCount() = 0;

protected:
    ~ShaderMtlInterface() = default;
};
