#pragma once

#include <memory>

#include "platform/host/paramblockdesc.h"
#include "tweaks/shader_outputs.h"
#include "ui/dialog_ids.h"

class ClassDesc2;

// The main parameter block of both shader classes: the shader file, the output
// selections, the evaluation switches, the Quick Shader text and the message
// log. The ids are the same in both classes and used throughout the module.
namespace MainBlock {

constexpr BlockID kBlockId = 0;
constexpr int kBlockFlags = P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP; // 0x26

enum ParamId : ParamID {
    shader_file = 0,
    color_output = 1,
    alpha_output = 2,
    closure_output = 3,
    max_ray_depth = 4,
    show_preview = 5,
    clamp_shader_result = 6,
    clamping_limit = 7,
    viewport_color = 8,
    color_output_value = 9,
    alpha_output_value = 10,
    closure_output_value = 11,
    wrap_texture_coordinates = 12,
    use_quick_shader = 13,
    shader_sourcecode = 14,
    message_log = 15,
};

// Parameter maps and their dialog resources and titles.
enum MapId : MapID {
    kGeneralMap = ShaderDialog::kGeneralMap,
    kQuickShaderMap = ShaderDialog::kQuickShaderMap,
    kCompilerOutputMap = ShaderDialog::kCompilerOutputMap,
};
constexpr int kQuickShaderDialog = ShaderDialog::kQuickShaderDialog;
constexpr int kCompilerOutputDialog = ShaderDialog::kCompilerOutputDialog;
constexpr StringResID kGeneralTitle = ShaderDialog::kGeneralTitleString;
constexpr StringResID kQuickShaderTitle = ShaderDialog::kQuickShaderTitleString;
constexpr StringResID kCompilerOutputTitle = ShaderDialog::kCompilerOutputTitleString;
constexpr StringResID kShaderFileTypes = ShaderDialog::kShaderFileTypesString;

// Fixed dialog controls.
enum ControlId : int {
    kShaderFileButton = ShaderDialog::kShaderFileButton,
    kSaveObjectCodeButton = ShaderDialog::kSaveObjectCodeButton,
    kColorOutputCombo = ShaderDialog::kColorOutputCombo,
    kAlphaOutputCombo = ShaderDialog::kAlphaOutputCombo,
    kClosureOutputCombo = ShaderDialog::kClosureOutputCombo,
    kMessageLogEdit = ShaderDialog::kMessageLogEdit,
    kQuickShaderEdit = ShaderDialog::kQuickShaderEdit,
    kQuickShaderCompile = ShaderDialog::kQuickShaderCompile,
    kQuickShaderPosition = ShaderDialog::kQuickShaderStatus,
    kQuickShaderEnable = ShaderDialog::kQuickShaderEnable,
};

constexpr int kShaderAssetType = 1;

// The filter of the shader file's browse dialog (string resource 101).
const MCHAR* shaderFileTypes();

// Takes n consecutive dialog control ids from the module-wide counter and
// returns the first. Generated descriptors draw their control ids here so they
// never collide within one dialog.
int takeDialogControlIds(int n);

// The outputs an object's shader offers for each output selection of its main
// block. The block refuses a selection outside them: a position past the end
// of the list, or a name the shader has no output of (owners that do not
// offer their outputs this way take any value).
class OutputSelectionSource {
public:
    virtual ~OutputSelectionSource() = default;
    // `selection` is color_output, alpha_output or closure_output, or the
    // parameter holding that selection's name.
    virtual const ShaderOutputList& selectableOutputs(ParamID selection) const = 0;
};

// The descriptors of the texture and of the material, owned by the caller and
// registered with owner (which may be null, then registration is left to the
// caller). Each draws its control ids when built: 6 for the texture, 9 for
// the material.
std::unique_ptr<ParamBlockDesc2> createTextureMainBlockDesc(ClassDesc2* owner);
std::unique_ptr<ParamBlockDesc2> createMaterialMainBlockDesc(ClassDesc2* owner);

} // namespace MainBlock
