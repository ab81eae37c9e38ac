#pragma once
// The parameter dialog of a shader object in the material editor: the fixed
// rollouts "General", "Quick Shader" and "Compiler Output" on the main block,
// and the rollouts generated from the tweaks, rebuilt whenever they change.
#include <vector>

#include "platform/host/mtlbase.h"
#include "platform/host/parammap.h"
#include "tweaks/tweak.h"
#include "tweaks/tweak_manager.h"

class SkelTexParamDlg : public ParamDlg {
public:
    // Opens the fixed rollouts and the generated ones for thing in ip's rollups.
    SkelTexParamDlg(MtlBase* thing, IMtlParams* ip);
    ~SkelTexParamDlg() override;
    SkelTexParamDlg(const SkelTexParamDlg&) = delete;
    SkelTexParamDlg& operator=(const SkelTexParamDlg&) = delete;

    Class_ID ClassID() override { return thing_ ? thing_->ClassID() : Class_ID(); }
    // Shows another object of the same class (nothing for the current one).
    void SetThing(ReferenceTarget* m) override;
    ReferenceTarget* GetThing() override { return thing_; }
    void DeleteThis() override { delete this; }

    void buildTweakRollouts();
    void destroyTweakRollouts();

    // The open rollouts: the three fixed maps, then the generated ones in order.
    IParamMap2* fixedMap(int i) const { return fixed_[i]; }
    const std::vector<IParamMap2*>& generatedMaps() const { return generated_; }
    IMtlParams* rollups() const { return ip_; }

private:
    void createFixedMaps();
    TweakManager<OSLTweak>* manager() const;

    MtlBase* thing_;
    IMtlParams* ip_;
    IParamMap2* fixed_[3] = {nullptr, nullptr, nullptr};
    std::vector<IParamMap2*> generated_;
};

// The object's shader interface and its tweak manager, or null.
ShaderMtlInterface* shaderInterfaceOf(ReferenceMaker* object);
TweakManager<OSLTweak>* tweakManagerOf(ReferenceMaker* object);
