#pragma once
// "TweakAccessor": the scripting interface of the shader objects. Scripts read
// and set tweaks by number (from 1) or by parameter name, load, reload, reset,
// clear and export the shader, and ask for the tweak count. Errors are raised
// as TweakAccessorInterface::Error with fixed texts.
#include <functional>
#include <memory>

#include "platform/host/fpinterface.h"
#include "platform/host/maxexception.h"
#include "tweaks/tweak.h"
#include "tweaks/tweak_manager.h"

class TweakAccessorInterface : public FPMixinInterface {
public:
    class Error : public MAXException {
    public:
        explicit Error(const MCHAR* text) : MAXException(text) {}
    };

    static inline const Interface_ID kInterfaceId{0x5478019A, 0x126A6CC5};

    // Published ids, in the order of the interface descriptor.
    enum FunctionId : FunctionID {
        kGetTweak = 0,
        kSetTweak = 1,
        kTweakCount = 2,
        kIsShaderLoaded = 3,
        kLoad = 4,
        kReload = 5,
        kReset = 6,
        kClear = 7,
        kExport = 8,
    };

    // Called with (value, index, name) for every tweak; false stops the walk.
    using TweakVisitor = std::function<bool(const FPValue& value, int index, const char* name)>;

    virtual FPValue getTweak(const FPValue& tweak) = 0;
    virtual bool setTweak(const FPValue& tweak, const FPValue& value) = 0;
    virtual int getTweakCount() = 0;
    virtual bool isShaderLoaded() = 0;
    // The operations below take 0-based tweak indices.
    virtual void getTweakValue(FPValue& value, int index) = 0;
    // False when the parameter block refuses the value (out of its range); the
    // block then keeps its value.
    virtual bool setTweakValue(int index, const FPValue& value) = 0;
    virtual void forEachTweakValue(const TweakVisitor& visitor) = 0;
    virtual bool load(const MCHAR* path) = 0;
    virtual bool reload() = 0;
    virtual bool reset() = 0;
    virtual bool clear() = 0;
    virtual bool exportShader(const MCHAR* path, bool compress) = 0;
    virtual int isQuickShader() = 0;
    virtual void setQuickShader(int on) = 0;
    // While on (the default), a set that changes a tweak's preset also selects
    // that preset in the tweak rollout.
    virtual void setPresetUIUpdate(int on) = 0;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

// Everything of the interface over a shader object's tweak manager. The
// object supplies what only it knows: how its last load went and how a file
// opens in its Quick Shader editor.
class AbstractTweakAccessor : public TweakAccessorInterface {
public:
    explicit AbstractTweakAccessor(TweakManager<OSLTweak>& manager) : manager_(manager) {}

    FPValue getTweak(const FPValue& tweak) override;
    bool setTweak(const FPValue& tweak, const FPValue& value) override;
    int getTweakCount() override { return manager_.getTweakCount(); }
    bool isShaderLoaded() override { return manager_.getShaderFileType() != 0; }
    void getTweakValue(FPValue& value, int index) override;
    bool setTweakValue(int index, const FPValue& value) override;
    void forEachTweakValue(const TweakVisitor& visitor) override;
    bool load(const MCHAR* path) override;
    bool reload() override;
    bool reset() override;
    bool clear() override;
    bool exportShader(const MCHAR* path, bool compress) override;
    int isQuickShader() override { return manager_.isQuickShader(); }
    void setQuickShader(int on) override { manager_.setQuickShader(on); }
    void setPresetUIUpdate(int on) override { updatePresetControls_ = on; }

    // The 0-based index a tweak argument names (Integer from 1, or a parameter
    // name); raises the texts of a missing or unknown tweak.
    int resolveTweakIndex(const FPValue& tweak);

protected:
    virtual bool lastLoadSucceeded() = 0;
    virtual bool openInQuickShader(const MCHAR* path) = 0;

private:
    Tweak& tweakAt(int index);
    bool reloadWithMode(int mode);

    TweakManager<OSLTweak>& manager_;
    int updatePresetControls_ = 1;
};

// The interface of one plug-in class. Traits gives the shader object's type
// (Object) and the class's interface descriptor (accessorDesc()).
template <class Traits>
class TweakAccessor : public AbstractTweakAccessor {
public:
    explicit TweakAccessor(typename Traits::Object& object) : AbstractTweakAccessor(object), object_(object) {}
    FPInterfaceDesc* GetDesc() override { return Traits::accessorDesc(); }

protected:
    bool lastLoadSucceeded() override { return object_.lastLoadSucceeded(); }
    bool openInQuickShader(const MCHAR* path) override { return object_.openFileInQuickShader(path); }

private:
    typename Traits::Object& object_;
};

// The published description of the interface, registered with owner.
std::unique_ptr<FPInterfaceDesc> createTweakAccessorDesc(ClassDesc* owner);
