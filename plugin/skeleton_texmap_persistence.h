/*
 * Saves and loads two chunks: the base data through MtlBase, and the object data. The object data
 * holds a header with the block version, a tweak-block flag and three output indices, followed by
 * a name table mapping tweak names to a parameter id and type. Load sets loadingScene_, reads the
 * chunks and registers a post-load callback. proc then reloads the file or recompiles the Quick
 * Shader, runs finishTweakLoad with the stored version and clears loadingScene_. Clone makes a
 * fresh object, copies the base state and references, loads the shader into it and then carries
 * the tweak blocks over.
 */
#pragma once
// Saving and loading the shader object, the post-load step that reconnects the
// stored tweak values, and cloning.
#include "plugin/skeleton_texmap_shader.h"

template <class Base, int IsTexture>
IOResult SkeletonTexmap<Base, IsTexture>::Save(ISave* isave) {
    isave->BeginChunk(ShaderObjectChunk::kBaseData);
    IOResult res = MtlBase::Save(isave);
    if (res != IO_OK)
        return res;
    if ((res = isave->EndChunk()) != IO_OK)
        return res;

    isave->BeginChunk(ShaderObjectChunk::kObjectData);
    // The header order must match loadObjectChunk's reads: version, block flag, then the colour,
    // alpha and closure indices.
    const std::int32_t header[] = {blockVersion_, tweakBlock() ? 1 : 0, colourOutputs().index, alphaOutputs().index,
                                   closureOutputs().index};
    for (std::int32_t v : header)
        if ((res = isave->WriteValue(v)) != IO_OK)
            return res;
    // The table is rebuilt from the current tweaks just before it is written.
    fillNameTable();
    // A key the loader cannot take back (a very long path) is left out; the
    // values then stay in the block but are not reconnected by name.
    std::vector<std::pair<std::string, TweakNameEntry>> entries;
    for (const auto& [key, entry] : nameTable())
        if (int(key.size()) <= ShaderObjectChunk::kMaxKeyLength)
            entries.emplace_back(key, entry);
    if ((res = isave->WriteValue(std::int32_t(entries.size()))) != IO_OK)
        return res;
    for (const auto& [key, entry] : entries) {
        // Each entry is an int32 length, the key bytes plus their terminating NUL (length + 1
        // bytes), an int16 parameter id and the type.
        if ((res = isave->WriteValue(std::int32_t(key.size()))) != IO_OK ||
            (res = isave->Write(key.c_str(), ULONG(key.size() + 1))) != IO_OK ||
            (res = isave->WriteValue(std::int16_t(entry.paramId))) != IO_OK ||
            (res = isave->WriteValue(entry.type)) != IO_OK)
            return res;
    }
    return isave->EndChunk();
}

template <class Base, int IsTexture>
IOResult SkeletonTexmap<Base, IsTexture>::loadObjectChunk(ILoad* iload) {
    std::int32_t version = 0, hasBlock = 0;
    IOResult res;
    if ((res = iload->ReadValue(version)) != IO_OK || (res = iload->ReadValue(hasBlock)) != IO_OK ||
        (res = iload->ReadValue(outputList(kColour).index)) != IO_OK ||
        (res = iload->ReadValue(outputList(kAlpha).index)) != IO_OK ||
        (res = iload->ReadValue(outputList(kClosure).index)) != IO_OK)
        return res;
    blockVersion_ = version;
    // Files older than kTweakBlockVersion stop after the header, and the existing name table is
    // left as it is.
    if (version < kTweakBlockVersion)
        return IO_OK;
    nameTable().clear();
    std::int32_t count = 0;
    if ((res = iload->ReadValue(count)) != IO_OK)
        return res;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t length = 0;
        if ((res = iload->ReadValue(length)) != IO_OK)
            return res;
        // A negative length or one above kMaxKeyLength fails the load, because the key buffer
        // holds only kMaxKeyLength + 1 bytes.
        if (length < 0 || length > ShaderObjectChunk::kMaxKeyLength) {
            iload->SetError("name table key of " + std::to_string(length) + " bytes (at most 260)");
            return IO_ERROR;
        }
        char key[ShaderObjectChunk::kMaxKeyLength + 1];
        std::int16_t paramId = 0;
        std::int32_t type = 0;
        if ((res = iload->Read(key, ULONG(length + 1))) != IO_OK || (res = iload->ReadValue(paramId)) != IO_OK ||
            (res = iload->ReadValue(type)) != IO_OK)
            return res;
        // The terminator is written again so the key ends at length even if the stored byte was
        // not NUL.
        key[length] = '\0';
        nameTable().insert(key, {std::uint16_t(paramId), type});
    }
    return IO_OK;
}

template <class Base, int IsTexture>
IOResult SkeletonTexmap<Base, IsTexture>::Load(ILoad* iload) {
    loadingScene_ = true;
    IOResult res;
    // Chunks are read until OpenChunk stops returning IO_OK, and unknown chunks are skipped. An
    // error inside any chunk returns at once, without registering the post-load callback.
    while ((res = iload->OpenChunk()) == IO_OK) {
        switch (iload->CurChunkID()) {
        case ShaderObjectChunk::kBaseData:
            res = MtlBase::Load(iload);
            break;
        case ShaderObjectChunk::kObjectData:
            res = loadObjectChunk(iload);
            break;
        default:
            break;
        }
        if (res != IO_OK)
            return res;
        iload->CloseChunk();
    }
    if (res == IO_ERROR)
        return res;
    // proc runs from this callback after the load finishes, while loadingScene_ is still true.
    iload->RegisterPostLoadCallback(this);
    return IO_OK;
}

template <class Base, int IsTexture>
void SkeletonTexmap<Base, IsTexture>::proc(ILoad*) {
    // A shader file takes priority over Quick Shader text.
    if (hasShaderFile()) {
        loadShader(true);
    } else if (const MCHAR* source = getSourceCode(); isQuickShader() && source && *source) {
        // Quick Shader text is compiled again; the loaded block keeps its values.
        compileSourceCode(true);
    }
    finishTweakLoad(*this, blockVersion_);
    // loadingScene_ is cleared last, so loadShader and selectShaderOutputs inside this step keep
    // the loaded output choices.
    loadingScene_ = false;
}

template <class Base, int IsTexture>
RefTargetHandle SkeletonTexmap<Base, IsTexture>::Clone(RemapDir& remap) {
    auto* copy = static_cast<SkeletonTexmap*>(classDescriptor()->Create(FALSE));
    // MtlBase state is copied by assignment before BaseClone and the reference copies.
    static_cast<MtlBase&>(*copy) = static_cast<const MtlBase&>(*this);
    this->BaseClone(this, copy, remap);
    copy->ReplaceReference(kMainBlockRef, remap.CloneRef(mainBlock()));
    copy->ReplaceReference(kUVGenRef, remap.CloneRef(uvGen_));

    if (hasShaderFile()) {
        // The output indices are copied, and loadingScene_ is set, before loadShader so
        // selectShaderOutputs keeps them. The blocks made by the load are then replaced by one
        // fresh block on the copy's descriptor.
        for (int kind : {kColour, kAlpha, kClosure})
            copy->outputList(kind).index = outputList(kind).index;
        copy->loadingScene_ = true;
        copy->loadShader(false);
        copy->deleteTweakBlocks();
        if (copy->tweakDesc_)
            copy->ReplaceReference(kTweakBlockRef, CreateParameterBlock2(copy->tweakDesc_.get(), copy));
        copy->loadingScene_ = false;
        copy->keepTweakBlocks_ = keepTweakBlocks_;
    } else if (quickShaderCompiled_ && isQuickShader()) {
        copy->compileSourceCode(false);
    }

    // If the copy now has a tweak block, or the source has none, there are two cases. With no
    // tweaks, the copy is returned. Otherwise the source values are read into the copy's tweaks
    // and both source blocks are cloned over. If the copy got no block but the source has one, the
    // source blocks are cloned as they are.
    if (copy->tweakBlock() || !tweakBlock()) {
        if (tweaks().empty()) {
            copy->validity_.SetEmpty();
            return copy;
        }
        if (IParamBlock2* source = tweakBlock()) {
            for (int i = 0; i < copy->getTweakCount(); ++i)
                copy->tweaks()[i].readFromParamBlock(source, ParamID(i), 0);
            copy->ReplaceReference(kTweakBlockRef, remap.CloneRef(source));
            copy->ReplaceReference(kSecondTweakBlockRef, remap.CloneRef(secondTweakBlock_));
        }
    } else {
        copy->ReplaceReference(kTweakBlockRef, remap.CloneRef(tweakBlock()));
        copy->ReplaceReference(kSecondTweakBlockRef, remap.CloneRef(secondTweakBlock_));
    }
    // A cloned block still names this object's descriptor, which goes away
    // with this object; the copy's block is laid out by the copy's own.
    if (copy->tweakBlock() && copy->tweakDesc_ && copy->tweakBlock()->GetDesc() == tweakDesc_.get())
        copy->tweakBlock()->SetDesc(copy->tweakDesc_.get());
    copy->validity_.SetEmpty();
    return copy;
}
