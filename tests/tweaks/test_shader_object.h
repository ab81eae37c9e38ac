/*
 * A shader object that the tweak rebuild can run against in tests. rebuild() passes the object
 * itself to rebuildTweaks, and the overrides answer from fields the tests set beforehand: object
 * code in memory or a file path, whether blocks are kept, and whether a scene is loading. Results
 * come back through the public output lists, the messages and changeCount, and through the tweak
 * descriptor and the block placed at reference 2. The setters therefore have to run before
 * rebuild().
 */
#pragma once
// A minimal shader object for the tests: it owns a main block, the tweak
// block references and a tweak descriptor, and lets the tweak rebuild run on
// a shader given as an object-code file or as object code in memory.
#include <memory>
#include <string>
#include <vector>

#include "platform/host/classdesc.h"
#include "platform/host/paramblock.h"
#include "tweaks/tweak_manager.h"
#include "tweaks/tweak_rebuild.h"

// Not public, and Create returns nullptr, so objects come only from the TestShaderObject
// constructor.
class TestClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    void* Create(BOOL) override { return nullptr; }
    const MCHAR* ClassName() override { return L"ZephraOSLTex"; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x0A8F5DB2, 0x12B03F34); }
    const MCHAR* Category() override { return L""; }
};

class TestShaderObject : public ReferenceTarget, public TweakManager<OSLTweak>, public TweakRebuildTarget {
public:
    // The flag chooses between the texture and the material main descriptor, and isTexture()
    // reports it.
    explicit TestShaderObject(bool texture = true);
    ~TestShaderObject() override;

    // What the tests set up.
    void setShaderFile(const std::string& path);
    void setObjectCode(std::string code) { objectCode_ = std::move(code); }
    void setKeepBlocks(bool keep) { keep_ = keep; }
    void setLoadingScene(bool loading) { loading_ = loading; }
    // Returns the rebuild's status, and tests check it with ok().
    ErrorCode rebuild() { return rebuildTweaks(*this); }

    std::vector<std::string> colourOutputs, alphaOutputs, closureOutputs;
    std::vector<std::string> messages;
    int changeCount = 0;
    static TestClassDesc& classDescriptor();

    // TweakRebuildTarget
    TweakManager<OSLTweak>& tweakManager() override { return *this; }
    bool isTexture() const override { return texture_; }
    bool keepsTweakBlocks() const override { return keep_; }
    bool isLoadingScene() const override { return loading_; }
    // Compiling always succeeds without work. The object code is whatever setObjectCode stored,
    // which stays empty unless set.
    ErrorCode compileShaderIfNeeded() override { return ErrorCode(); }
    std::string compiledObjectCode() const override { return objectCode_; }
    std::string shaderSourcePath() const override;
    void clearOutputLists() override;
    void addOutputName(OutputList list, const std::string& name) override;
    void deleteTweakBlocks() override;
    void installTweakBlock(IParamBlock2* block) override { ReplaceReference(2, block); }
    ReferenceMaker* tweakBlockOwner() override { return this; }
    ClassDesc2* classDesc() override { return &classDescriptor(); }
    const MCHAR* tweakBlockName() const override { return L"ZephraOSLTex tweaks"; }
    ParamBlockDesc2* tweakDesc() const override { return desc_.get(); }
    // Moving the descriptor out leaves desc_ empty until setTweakDesc gives one back.
    std::unique_ptr<ParamBlockDesc2> takeTweakDesc() override { return std::move(desc_); }
    void setTweakDesc(std::unique_ptr<ParamBlockDesc2> desc) override { desc_ = std::move(desc); }
    void prepareTweakDesc(ParamBlockDesc2*) override {}
    void reportMessage(const std::string& message) override { messages.push_back(message); }
    // Counts each tweaksChanged call for the tests to check.
    void tweaksChanged() override { ++changeCount; }

    // ShaderMtlInterface operations the shader object itself answers.
    int getShaderFileType() override { return 3; }
    void clearShader(int) override {}
    void refreshUI() override {}
    bool copyShaderFile(const MCHAR*) override { return false; }
    void saveObjectCode() override {}
    void compileSourceCode(bool) override {}
    void showShaderMenu(HWND, int, int) override {}
    void reloadShader(int) override {}
    void openInQuickShader(const MCHAR*) override {}
    void selectPresetInRollout(IParamBlock2*, int, int) override {}

    // ReferenceTarget
    int NumRefs() override { return 4; }
    RefTargetHandle GetReference(int i) override;
    // Notifications are ignored and always accepted.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }

protected:
    void SetReference(int i, RefTargetHandle target) override;

private:
    bool texture_;
    bool keep_ = false;
    bool loading_ = false;
    std::string objectCode_;
    std::unique_ptr<ParamBlockDesc2> mainDesc_;
    std::unique_ptr<ParamBlockDesc2> desc_;
    // Held only through reference slot 3.
    IParamBlock2* second_ = nullptr;
};
