/*
 * Implements the test shader object. The constructor picks the texture or material main descriptor
 * and installs a block from it at reference 0. Tweak blocks live at references 2 and 3, and output
 * names are collected into the public lists. The destructor drops all references before handing
 * the tweak descriptor back.
 */
#include "test_shader_object.h"

#include "platform/host/strclass.h"
#include "plugin/main_block_desc.h"

// A function-local static, so every instance shares one descriptor, built on first use.
TestClassDesc& TestShaderObject::classDescriptor() {
    static TestClassDesc desc;
    return desc;
}

TestShaderObject::TestShaderObject(bool texture) : TweakManager<OSLTweak>(0, 13), texture_(texture) {
    mainDesc_ = texture ? MainBlock::createTextureMainBlockDesc(nullptr)
                        : MainBlock::createMaterialMainBlockDesc(nullptr);
    // The block is created with this object as owner. Slot 0 is read back through mainBlock() in
    // GetReference.
    ReplaceReference(0, CreateParameterBlock2(mainDesc_.get(), this));
}

TestShaderObject::~TestShaderObject() {
    // References go first so the tweak blocks built from desc_ are released before the descriptor
    // is retired.
    DeleteAllRefsFromMe();
    retireTweakDesc(std::move(desc_));
}

void TestShaderObject::setShaderFile(const std::string& path) {
    mainBlock()->SetValue(fileParamId(), 0, FromUTF8(path).c_str());
}

std::string TestShaderObject::shaderSourcePath() const { return ToUTF8(getShaderFilePath()); }

void TestShaderObject::clearOutputLists() {
    colourOutputs.clear();
    alphaOutputs.clear();
    closureOutputs.clear();
}

void TestShaderObject::addOutputName(OutputList list, const std::string& name) {
    switch (list) {
    case OutputList::Colour:
        colourOutputs.push_back(name);
        break;
    case OutputList::Alpha:
        alphaOutputs.push_back(name);
        break;
    case OutputList::Closure:
        closureOutputs.push_back(name);
        break;
    }
}

// Only the tweak slots are removed, and the main block stays.
void TestShaderObject::deleteTweakBlocks() {
    DeleteReference(2);
    DeleteReference(3);
}

// Slot 1 is never filled and, like any other index, gives nullptr.
RefTargetHandle TestShaderObject::GetReference(int i) {
    switch (i) {
    case 0:
        return mainBlock();
    case 2:
        return tweakBlock();
    case 3:
        return second_;
    default:
        return nullptr;
    }
}

void TestShaderObject::SetReference(int i, RefTargetHandle target) {
    auto* block = static_cast<IParamBlock2*>(target);
    switch (i) {
    case 0:
        setMainBlock(block);
        break;
    case 2:
        setTweakBlock(block);
        break;
    case 3:
        second_ = block;
        break;
    default:
        break;
    }
}
