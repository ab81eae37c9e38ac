/*
 * Builds the parameter block descriptors of the texture and the material from shared pieces. Each
 * creator opens a descriptor with its general and Quick Shader maps, then adds the shader file,
 * the output selections, the evaluation switches, the Quick Shader text and the message log.
 * Controls without a fixed id get consecutive ids from one static counter: six for the texture and
 * nine for the material. The output-selection parameters share validators that ask the block's
 * owner, through OutputSelectionSource, which outputs its shader offers.
 */
#include "plugin/main_block_desc.h"

#include "platform/host/color.h"
#include "platform/host/reference.h"

namespace MainBlock {
namespace {

constexpr float kAutoScale = 0.0f;

// The returned descriptor holds only its maps; the callers add every parameter to it.
std::unique_ptr<ParamBlockDesc2> beginDesc(ClassDesc2* owner) {
    auto desc = std::make_unique<ParamBlockDesc2>(kBlockId, L"General", 0, owner, kBlockFlags);
    desc->AddMap(kGeneralMap, 0, kGeneralTitle); // template generated with the dialog
    desc->AddMap(kQuickShaderMap, kQuickShaderDialog, kQuickShaderTitle);
    return desc;
}

void addShaderFile(ParamBlockDesc2& d) {
    d.AddParam(shader_file, L"shader_file", TYPE_FILENAME, 0)
        .Default(L"")
        .UI(kGeneralMap, TYPE_FILEOPENBUTTON, {kShaderFileButton})
        .FileTypes(shaderFileTypes())
        .AssetType(kShaderAssetType);
}

// An output selection is a position in the drop-down list (0 for none, then
// the shader's outputs) or an output's name (or the text that selects none).
class OutputSelectionValidator final : public PBValidator {
public:
    explicit OutputSelectionValidator(const MCHAR* none) : none_(none) {}

    // The three combo positions accept 0 through the list's size inclusive, because 0 means none
    // and 1 to size are outputs: with three outputs, 0 to 3 pass and 4 fails. A name parameter
    // accepts null, the none text, or a name the list finds. An owner that is not an
    // OutputSelectionSource accepts every value.
    BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int) override {
        const auto* source = dynamic_cast<const OutputSelectionSource*>(owner);
        if (!source)
            return TRUE;
        const ShaderOutputList& list = source->selectableOutputs(id);
        if (id == color_output || id == alpha_output || id == closure_output)
            return v.i >= 0 && v.i <= int(list.names.size());
        if (v.sNull || v.s == none_)
            return TRUE;
        return list.find(narrow(v.s)) >= 0;
    }

private:
    // Output names are OSL identifiers: plain ASCII.
    static std::string narrow(const std::wstring& s) {
        // A name with any character above 0x7f yields an empty string, and that empty string is
        // what gets looked up in place of the name.
        std::string out;
        for (wchar_t c : s) {
            if (c > 0x7f)
                return {};
            out += char(c);
        }
        return out;
    }

    std::wstring none_;
};

// Each instance holds only the text that selects no output, so one instance per text serves every
// parameter that uses it.
OutputSelectionValidator noneSelectsNothing(L"None");
OutputSelectionValidator ciSelectsNothing(L"Ci");

// Declares a pair of parameters: the combo position shown in the dialog, and an invisible string
// that holds the chosen output's name and defaults to the none text.
void addOutputSelection(ParamBlockDesc2& d, ParamID index, const MCHAR* indexName, int combo, ParamID value,
                        const MCHAR* valueName, const MCHAR* none) {
    d.AddParam(index, indexName, TYPE_INT, 0)
        .Default(0)
        .UI(kGeneralMap, TYPE_INT_COMBOBOX, {combo})
        .Validator(&noneSelectsNothing);
    d.AddParam(value, valueName, TYPE_STRING, P_INVISIBLE).Default(none).Validator(&noneSelectsNothing);
}

void addMaxRayDepth(ParamBlockDesc2& d) { d.AddParam(max_ray_depth, L"max_ray_depth", TYPE_INT, 0).Default(5).Range(0, 150); }

void addCheckBox(ParamBlockDesc2& d, ParamID id, const MCHAR* name, bool on, MapID map, int control) {
    d.AddParam(id, name, TYPE_BOOL, 0).Default(on).UI(map, TYPE_SINGLECHEKBOX, {control});
}

void addClampingLimit(ParamBlockDesc2& d, int edit, int spinner) {
    d.AddParam(clamping_limit, L"clamping_limit", TYPE_FLOAT, 0)
        .Default(1.0f)
        .Range(0.0f, 1000.0f)
        .UI(kGeneralMap, TYPE_SPINNER, {edit, spinner}, EDITTYPE_FLOAT, kAutoScale);
}

void addQuickShaderAndLog(ParamBlockDesc2& d, int sourceEdit) {
    addCheckBox(d, use_quick_shader, L"use_quick_shader", false, kQuickShaderMap, kQuickShaderEnable);
    d.AddParam(shader_sourcecode, L"shader_sourcecode", TYPE_STRING, 0)
        .Default(L"")
        .UI(kQuickShaderMap, TYPE_EDITBOX, {sourceEdit});
    // The log is rebuilt by every load; keeping it in scenes would show stale output.
    d.AddParam(message_log, L"message_log", TYPE_STRING, P_TRANSIENT)
        .Default(L"")
        .UI(kCompilerOutputMap, TYPE_EDITBOX, {kMessageLogEdit});
}

} // namespace

const MCHAR* shaderFileTypes() {
    return L"OSL shader files (*.osl)|*.osl|OSL object code files (*.oso)|*.oso|All Files|*.*|";
}

// The counter is never reset, so each call returns the current value and advances it by n. If the
// texture's descriptor is built first, it gets 3000 to 3005, and a material built after it gets
// 3006 to 3014.
int takeDialogControlIds(int n) {
    // Above every fixed control id of the shader dialogs and of the static pool.
    static int next = 3000;
    const int first = next;
    next += n;
    return first;
}

std::unique_ptr<ParamBlockDesc2> createTextureMainBlockDesc(ClassDesc2* owner) {
    // The six ids go to show_preview, clamp_shader_result, the clamping limit's edit and spinner,
    // wrap_texture_coordinates and the Quick Shader source edit, at base+0 to base+5.
    const int base = takeDialogControlIds(6);
    auto desc = beginDesc(owner);
    ParamBlockDesc2& d = *desc;
    addShaderFile(d);
    addOutputSelection(d, color_output, L"color_output", kColorOutputCombo, color_output_value,
                       L"color_output_value", L"None");
    addOutputSelection(d, alpha_output, L"alpha_output", kAlphaOutputCombo, alpha_output_value,
                       L"alpha_output_value", L"None");
    addMaxRayDepth(d); // declared for a common layout; the texture has no control for it
    addCheckBox(d, show_preview, L"show_preview", true, kGeneralMap, base + 0);
    addCheckBox(d, clamp_shader_result, L"clamp_shader_result", false, kGeneralMap, base + 1);
    addClampingLimit(d, base + 2, base + 3);
    addCheckBox(d, wrap_texture_coordinates, L"wrap_texture_coordinates", true, kGeneralMap, base + 4);
    addQuickShaderAndLog(d, base + 5);
    return desc;
}

std::unique_ptr<ParamBlockDesc2> createMaterialMainBlockDesc(ClassDesc2* owner) {
    // The nine ids cover the max ray depth edit and spinner, the viewport colour swatch, and the
    // same six controls as the texture.
    const int base = takeDialogControlIds(9);
    auto desc = beginDesc(owner);
    ParamBlockDesc2& d = *desc;
    addShaderFile(d);
    // The material has a single closure selection, and for it the text Ci selects no output.
    d.AddParam(closure_output, L"closure_output", TYPE_INT, 0)
        .Default(0)
        .UI(kGeneralMap, TYPE_INT_COMBOBOX, {kClosureOutputCombo})
        .Validator(&ciSelectsNothing);
    d.AddParam(closure_output_value, L"closure_output_value", TYPE_STRING, P_INVISIBLE)
        .Default(L"Ci")
        .Validator(&ciSelectsNothing);
    addMaxRayDepth(d);
    // addMaxRayDepth declares no control, so the material attaches its spinner afterwards through
    // the existing definition.
    d.GetParamDef(max_ray_depth).UI(kGeneralMap, TYPE_SPINNER, {base + 0, base + 1}, EDITTYPE_INT, kAutoScale);
    addCheckBox(d, show_preview, L"show_preview", true, kGeneralMap, base + 2);
    addCheckBox(d, clamp_shader_result, L"clamp_shader_result", false, kGeneralMap, base + 3);
    addClampingLimit(d, base + 4, base + 5);
    d.AddParam(viewport_color, L"viewport_color", TYPE_RGBA, 0)
        .Default(Color(1.0f, 0.5f, 0.0f))
        .UI(kGeneralMap, TYPE_COLORSWATCH, {base + 6});
    addCheckBox(d, wrap_texture_coordinates, L"wrap_texture_coordinates", true, kGeneralMap, base + 7);
    addQuickShaderAndLog(d, base + 8);
    return desc;
}

} // namespace MainBlock
