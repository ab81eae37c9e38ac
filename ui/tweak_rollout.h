#pragma once
// The rollouts generated from a shader object's tweaks: "Parameters", one row
// of controls per tweak bound to its parameter in the tweak block, and the
// "Maps" rollout of scenes written by older versions. Tweaks with presets show
// a drop-down list whose choice sets the tweak through the scripting interface.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/host/parammap.h"
#include "platform/renderer/dialog_template.h"
#include "tweaks/tweak_enumerator.h"
#include "ui/dialog_ids.h"

class IParamBlock2;
class ParamBlockDesc2;

namespace TweakRollout {

// Row geometry, in dialog units.
constexpr int kRowHeight = 10;
constexpr int kLabelX = 4;
constexpr int kRowEnd = 215;
// Labels run on with a leader of full stops, clipped at the row's control.
constexpr int kLeaderLength = 128;
constexpr int kTemplateHeight = 300;
constexpr uint32_t kTemplateStyle = 0x50000044;  // child, visible, set-font, 3-D look
constexpr uint32_t kLabelStyle = 0x5000000C;     // left-aligned, no wrapping
constexpr uint32_t kEditStyle = 0x50010000;
constexpr uint32_t kSpinnerStyle = 0x50000000;
constexpr uint32_t kCheckBoxStyle = 0x50010003;
constexpr uint32_t kDropListStyle = 0x50010003;
constexpr uint32_t kButtonStyle = 0x50000000;
constexpr int kFinishFit = 1;
constexpr int kFinishMargin = 10;

} // namespace TweakRollout

// A drop-down list of presets and the tweak it sets.
struct PresetBinding {
    IParamBlock2* block = nullptr;
    Tweak* tweak = nullptr;
    ParamID paramId = -1;
};

// Control id to binding; an insert with an id already bound replaces it.
class PresetBindingTable {
public:
    void insert(int controlId, const PresetBinding& binding) { bindings_[controlId] = binding; }
    const PresetBinding* find(int controlId) const;
    int count() const { return int(bindings_.size()); }
    auto begin() const { return bindings_.begin(); }
    auto end() const { return bindings_.end(); }

private:
    // Fibonacci hashing of the id; the table takes it modulo its bucket count.
    struct IdHash {
        std::size_t operator()(int id) const { return std::size_t(uint32_t(id) * 2654435761u); }
    };
    std::unordered_map<int, PresetBinding, IdHash> bindings_;
};

// The "Parameters" template: one row per tweak, bound to block's parameters
// (laid out by desc). Tweaks with presets read their current value from the
// block and are entered in bindings. The caller releases the template.
ZephraUtils::DialogTemplate* buildParametersTemplate(TweakEnumerator& tweaks, IParamBlock2* block,
                                                     PresetBindingTable& bindings);

// The "Maps" template of an older scene's second block: per tweak that is not
// a texture map, a row of its map, amount and switch (three consecutive
// parameters of block, from 3 x the tweak's index).
ZephraUtils::DialogTemplate* buildMapsTemplate(TweakEnumerator& tweaks, IParamBlock2* block);

// The rollout procedure of "Parameters": fills and follows the preset lists.
class TweakRolloutDlgProc : public ParamMap2UserDlgProc {
public:
    explicit TweakRolloutDlgProc(std::unique_ptr<PresetBindingTable> bindings) : bindings_(std::move(bindings)) {}
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void DeleteThis() override { delete this; }
    const PresetBindingTable& bindings() const { return *bindings_; }

private:
    void fillPresetLists(HWND hWnd);
    void applyPreset(const PresetBinding& binding, int index);

    std::unique_ptr<PresetBindingTable> bindings_;
};
