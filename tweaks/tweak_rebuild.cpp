#include "tweaks/tweak_rebuild.h"

#include "platform/host/classdesc.h"
#include "platform/host/paramblock.h"
#include "platform/host/texmap.h"
#include "shadinglang/query/oslquery.h"
#include "tweaks/block_id_allocator.h"
#include "tweaks/static_to_dynamic_filter.h"
#include "tweaks/tweak_param_def.h"

const char* const kTooManyTweaksWarning = "Warning: Too many parameters can cause the UI to become unresponsive.\n";

namespace {

using OIIO::TypeDesc;

bool opensQuery(OSL::OSLQuery& query, TweakRebuildTarget& target) {
    const std::string code = target.compiledObjectCode();
    if (!code.empty())
        return query.load(code);
    return query.open(target.shaderSourcePath(), "");
}

void listOutput(TweakRebuildTarget& target, const ShaderParameter& p) {
    const std::optional<ShaderOutputKind> kind = outputKindOf(p);
    if (kind && (*kind == ShaderOutputKind::Closure) != target.isTexture())
        target.addOutputName(*kind, p.name.string());
}

// Inputs that can be shown as one value: no arrays (one element is fine), no
// structures, closures or matrices.
bool becomesTweak(const ShaderParameter& p) {
    return !p.varlenarray && !p.isstruct && !p.isclosure && p.type.numelements() < 2 &&
           p.type.aggregate != TypeDesc::MATRIX44;
}

void addTweak(TweakManager<OSLTweak>& manager, ParamBlockDesc2& desc, const ShaderParameter& p,
              ControlIdCounter& controlIds) {
    OSLTweak& tweak = manager.tweaks().appendDefault();
    tweak.buildFromParameter(p);
    const auto id = static_cast<ParamID>(manager.tweaks().count() - 1);
    if (auto def = describeTweakParam(tweak, p, id, controlIds))
        desc.AddParam(def->ID, def->int_name.c_str(), def->type, def->tab_size, def->flags, 0) = *def;
}

// References to the maps the restored values name, held while the block
// changes layout: a map the block alone held would otherwise be deleted with
// the old layout before it is written into the new one. Dropping the holder
// deletes only the maps the new layout no longer uses.
class HeldMaps final : public ReferenceMaker {
public:
    explicit HeldMaps(const TweakManager<OSLTweak>& manager) {
        for (int i = 0; i < manager.tweaks().count(); ++i)
            if (::Texmap* map = manager.tweaks()[i].getTexmap()) {
                maps_.push_back(nullptr);
                ReplaceReference(int(maps_.size()) - 1, map);
            }
    }
    ~HeldMaps() override { DeleteAllRefsFromMe(); }
    HeldMaps(const HeldMaps&) = delete;
    HeldMaps& operator=(const HeldMaps&) = delete;

    int NumRefs() override { return int(maps_.size()); }
    RefTargetHandle GetReference(int i) override { return maps_[std::size_t(i)]; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }

private:
    void SetReference(int i, RefTargetHandle target) override { maps_[std::size_t(i)] = target; }

    std::vector<RefTargetHandle> maps_;
};

// Runs the name-based restore against a kept block and moves it to desc.
void restoreIntoKeptBlock(TweakManager<OSLTweak>& manager, ParamBlockDesc2* desc) {
    IParamBlock2* block = manager.tweakBlock();
    if (!block || !desc)
        return;
    const bool restored = manager.readValuesByName(block);
    const HeldMaps held(manager);
    block->SetDesc(desc);
    if (restored)
        manager.writeAllTweaks(block);
}

} // namespace

void retireTweakDesc(std::unique_ptr<ParamBlockDesc2> desc) {
    if (!desc)
        return;
    if (desc->cd)
        desc->cd->RemoveParamBlockDesc(desc.get());
    BlockIdAllocator::release(desc->ID);
}

std::optional<ShaderOutputKind> outputKindOf(const OSL::OSLQuery::Parameter& p) {
    if (p.isclosure)
        return ShaderOutputKind::Closure;
    if (p.type == TypeDesc::TypeColor)
        return ShaderOutputKind::Colour;
    if (p.type == TypeDesc::TypeFloat)
        return ShaderOutputKind::Alpha;
    return std::nullopt;
}

ErrorCode rebuildTweaks(TweakRebuildTarget& target) {
    TweakManager<OSLTweak>& manager = target.tweakManager();
    if (!target.keepsTweakBlocks())
        target.deleteTweakBlocks();

    ErrorCode compiled = target.compileShaderIfNeeded();
    if (compiled.failed())
        return compiled;

    OSL::OSLQuery query;
    opensQuery(query, target);
    const std::string queryError = query.geterror();
    if (!queryError.empty())
        return ErrorCode::withMessage(-3, queryError);

    manager.tweaks().clear();
    target.clearOutputLists();

    std::unique_ptr<ParamBlockDesc2> oldDesc = target.takeTweakDesc();
    if (oldDesc)
        BlockIdAllocator::release(oldDesc->ID);
    const int blockId = BlockIdAllocator::allocate();
    if (blockId < 0) {
        target.setTweakDesc(std::move(oldDesc));
        return ErrorCode(-3, "No free parameter block id for the shader's parameters");
    }
    auto desc = std::make_unique<ParamBlockDesc2>(static_cast<BlockID>(blockId), target.tweakBlockName(), 0,
                                                  nullptr, 0);

    ControlIdCounter controlIds;
    for (std::size_t i = 0; i < query.nparams(); ++i) {
        const ShaderParameter* p = query.getparam(i);
        if (!p)
            continue;
        if (p->isoutput)
            listOutput(target, *p);
        else if (becomesTweak(*p))
            addTweak(manager, *desc, *p, controlIds);
    }
    if (manager.tweaks().count() > kTweakWarningCount)
        target.reportMessage(kTooManyTweaksWarning);

    desc->SetClassDesc(target.classDesc());
    ParamBlockDesc2* newDesc = desc.get();
    target.setTweakDesc(std::move(desc));
    target.prepareTweakDesc(newDesc);

    if (!target.isLoadingScene())
        restoreIntoKeptBlock(manager, newDesc);

    if (!target.keepsTweakBlocks()) {
        target.deleteTweakBlocks();
        IParamBlock2* block = CreateParameterBlock2(newDesc, target.tweakBlockOwner());
        target.installTweakBlock(block);
        manager.writeAllTweaks(block);
    }
    // Blocks made from the old descriptor are gone or have the new one now,
    // unless a scene load kept one; it must not point at a deleted descriptor.
    if (IParamBlock2* kept = manager.tweakBlock(); kept && oldDesc && kept->GetDesc() == oldDesc.get())
        kept->SetDesc(newDesc);
    if (oldDesc && oldDesc->cd)
        oldDesc->cd->RemoveParamBlockDesc(oldDesc.get());
    oldDesc.reset();

    target.tweaksChanged();
    return ErrorCode();
}

void finishTweakLoad(TweakRebuildTarget& target, int& blockVersion) {
    TweakManager<OSLTweak>& manager = target.tweakManager();
    ParamBlockDesc2* desc = target.tweakDesc();
    if (blockVersion < kTweakBlockVersion && desc) {
        // The scene kept its values in the static pool, loaded as reference 2.
        IParamBlock2* pool = manager.tweakBlock();
        IParamBlock2* block = CreateParameterBlock2(desc, target.tweakBlockOwner());
        manager.writeAllTweaks(block); // tweaks past the pool's slots keep the shader's values
        StaticToDynamicParamBlockFilter filter(block);
        for (int i = 0; i < manager.tweaks().count(); ++i)
            filter.filter(pool, &manager.tweaks()[i], i);
        target.installTweakBlock(block);
        blockVersion = kTweakBlockVersion;
    }
    if (desc && target.classDesc())
        target.classDesc()->InvalidateUI(desc);
    restoreIntoKeptBlock(manager, desc);
}
