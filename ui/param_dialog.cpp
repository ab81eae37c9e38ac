/*
 * Implements the shader object's parameter dialog and the window procedures behind its rollouts.
 * SkelTexParamDlg opens General, Quick Shader and Compiler Output on the main block when
 * constructed. It then uses buildTweakRollouts to open a rollout for the tweak block, plus one for
 * a second block when present; kShaderChanged and SetThing rebuild that set. SkelTexDlgProc serves
 * both General and Compiler Output, handling file drops, the save button and the object's
 * messages. It also subclasses the shader-file button and label, whose window properties carry the
 * dialog pointer, the replaced procedure and the pressed flag between messages.
 */
#include "ui/param_dialog.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/host/controls.h"
#include "platform/host/keyboard.h"
#include "platform/host/paramblock.h"
#include "platform/renderer/dialog_template.h"
#include "ui/dialog_ids.h"
#include "ui/dialog_resources.h"
#include "ui/shader_editor.h"
#include "ui/tweak_rollout.h"

using namespace ShaderDialog;

ShaderMtlInterface* shaderInterfaceOf(ReferenceMaker* object) {
    // The interface is looked up by its id and cast statically; a null object gives null without
    // any call.
    return object ? static_cast<ShaderMtlInterface*>(object->GetInterface(ULONG(ShaderMtlInterface::kInterfaceId)))
                  : nullptr;
}

TweakManager<OSLTweak>* tweakManagerOf(ReferenceMaker* object) {
    return dynamic_cast<TweakManager<OSLTweak>*>(shaderInterfaceOf(object));
}

namespace {

constexpr const MCHAR* kPreviousProcProp = L"ZephraOSL.PreviousProc";
constexpr const MCHAR* kDialogProp = L"ZephraOSL.ParamDlg";
constexpr const MCHAR* kRightPressedProp = L"ZephraOSL.RightPressed";
// The shader-file controls of "General" that open the shader menu.
constexpr int kShaderMenuControls[] = {kShaderFileButton, kShaderFileLabel};
constexpr int kSaveButtonHeight = 12;
constexpr uint32_t kPushButtonStyle = 0x50010000;

std::wstring stringResource(int id) {
    const MCHAR* text = nullptr;
    // With a buffer size of 0, LoadString stores a pointer to the resource text itself and returns
    // its length. That text is not terminated, so the string is built from the pointer and the
    // length.
    const int n = LoadString(dialogModule(), UINT(id), reinterpret_cast<MCHAR*>(&text), 0);
    return n > 0 && text ? std::wstring(text, std::size_t(n)) : std::wstring();
}

// A right-button release on the control that saw the press opens the shader
// menu at the cursor; every message then goes on to the control's own procedure.
LRESULT shaderFileControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto previous = reinterpret_cast<WNDPROC>(GetProp(hwnd, kPreviousProcProp));
    if (msg == WM_RBUTTONDOWN) {
        // The press is recorded on the control itself. RemoveProp returns non-null only when the
        // flag was there, so a release counts only after a press on the same control, and that
        // release clears the flag.
        SetProp(hwnd, kRightPressedProp, reinterpret_cast<HANDLE>(1));
    } else if (msg == WM_RBUTTONUP && RemoveProp(hwnd, kRightPressedProp)) {
        auto* dialog = static_cast<SkelTexParamDlg*>(GetProp(hwnd, kDialogProp));
        if (ShaderMtlInterface* shader = dialog ? shaderInterfaceOf(dialog->GetThing()) : nullptr) {
            POINT cursor;
            GetCursorPos(&cursor);
            shader->showShaderMenu(hwnd, int(cursor.x), int(cursor.y));
        }
    }
    return previous ? CallWindowProc(previous, hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

// "General" and "Compiler Output": file drops, the shader menu on the
// shader-file controls, saving object code, and the object's messages.
class SkelTexDlgProc : public ParamMap2UserDlgProc {
public:
    explicit SkelTexDlgProc(SkelTexParamDlg& dialog) : dialog_(dialog) {}

    // WM_INITDIALOG and WM_DESTROY arrive for each rollout that uses this procedure; the
    // subclassing helpers skip controls that the rollout does not contain.
    INT_PTR DlgProc(TimeValue, IParamMap2*, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_INITDIALOG:
            DragAcceptFiles(hWnd, TRUE);
            if (ShaderMtlInterface* shader = shaderInterfaceOf(dialog_.GetThing()))
                shader->refreshUI();
            subclassShaderFileControls(hWnd);
            return TRUE;
        case WM_DROPFILES:
            takeDroppedFile(reinterpret_cast<HDROP>(wParam));
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == unsigned(kSaveObjectCodeButton) && HIWORD(wParam) == BN_CLICKED) {
                if (ShaderMtlInterface* shader = shaderInterfaceOf(dialog_.GetThing()))
                    shader->saveObjectCode();
                return TRUE;
            }
            // Other commands return 0, reporting them as not handled here.
            return 0;
        case kShaderChanged:
            if (wParam == 0)
                dialog_.buildTweakRollouts();
            else
                dialog_.destroyTweakRollouts();
            return TRUE;
        case kShowLog:
            if (lParam)
                showLog(hWnd, reinterpret_cast<const MCHAR*>(lParam));
            return TRUE;
        case WM_DESTROY:
            restoreShaderFileControls(hWnd);
            return 0;
        default:
            return 0;
        }
    }
    void DeleteThis() override { delete this; }

private:
    // The current procedure is stored before the new one is installed, so shaderFileControlProc
    // can forward every message and restoreShaderFileControls can put it back.
    void subclassShaderFileControls(HWND hWnd) {
        for (int id : kShaderMenuControls) {
            HWND control = GetDlgItem(hWnd, id);
            if (!control)
                continue;
            SetProp(control, kDialogProp, &dialog_);
            SetProp(control, kPreviousProcProp, reinterpret_cast<HANDLE>(GetWindowLongPtr(control, GWLP_WNDPROC)));
            SetWindowLongPtr(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&shaderFileControlProc));
        }
    }

    void restoreShaderFileControls(HWND hWnd) {
        for (int id : kShaderMenuControls) {
            HWND control = GetDlgItem(hWnd, id);
            // Controls without a stored procedure were never subclassed and are left alone.
            if (!control || !GetProp(control, kPreviousProcProp))
                continue;
            // RemoveProp hands back the stored procedure, which is reinstalled in the same step.
            // The other two properties are then dropped, so the control no longer refers to the
            // dialog.
            SetWindowLongPtr(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RemoveProp(control, kPreviousProcProp)));
            RemoveProp(control, kDialogProp);
            RemoveProp(control, kRightPressedProp);
        }
    }

    void takeDroppedFile(HDROP drop) {
        TweakManager<OSLTweak>* manager = tweakManagerOf(dialog_.GetThing());
        // The count query with index 0xFFFFFFFF returns the number of dropped files. Nothing
        // happens when there are none, or when there is no manager or main block; only the first
        // file is used.
        if (!drop || !manager || !manager->mainBlock() || DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0) == 0)
            return;
        // The length query excludes the terminator, hence the extra character.
        std::vector<MCHAR> path(std::size_t(DragQueryFile(drop, 0, nullptr, 0)) + 1);
        DragQueryFile(drop, 0, path.data(), UINT(path.size()));
        // A non-empty path is written to the main block's file parameter at time 0.
        if (path[0])
            manager->mainBlock()->SetValue(manager->fileParamId(), 0, path.data());
    }

    // The log edit box lives in "Compiler Output"; messages reach "General".
    void showLog(HWND hWnd, const MCHAR* text) {
        // When this procedure serves Compiler Output, the edit is found directly. When it serves
        // General, the lookup fails and the Compiler Output rollout's window is searched instead.
        HWND edit = GetDlgItem(hWnd, kMessageLogEdit);
        if (!edit)
            if (IParamMap2* output = dialog_.fixedMap(kCompilerOutputMap))
                edit = GetDlgItem(output->GetHWnd(), kMessageLogEdit);
        if (edit)
            SetWindowText(edit, text);
    }

    SkelTexParamDlg& dialog_;
};

// The "General" template: the main block's rows, the shader-file label
// named so the shader menu can find it, and the "Save oso shader" button.
ZephraUtils::DialogTemplate* generalTemplate(ParamBlockDesc2* mainDesc) {
    ZephraUtils::Pb2TemplateGenerator generator;
    const std::wstring title = stringResource(kGeneralTitleString);
    ZephraUtils::DialogTemplate* t = generator.GenerateTemplateEx(mainDesc, title.c_str(), kRolloutWidth, kGeneralMap);
    // The loop starts at 1 because it checks the control before each one. A kLabelId label
    // directly preceding the shader-file button gets kShaderFileLabel, so it can be subclassed
    // like the button.
    for (std::size_t i = 1; i < t->controls.size(); ++i)
        if (t->controls[i].id == kShaderFileButton && t->controls[i - 1].id == kLabelId)
            t->controls[i - 1].id = kShaderFileLabel;
    ZephraUtils::DialogControl save;
    save.kind = ZephraUtils::DlgTemplateConstructor::BUTTON;
    save.text = L"Save oso shader";
    save.className = L"Button";
    save.style = kPushButtonStyle;
    save.x = 108;
    // The button sits below the generated rows, and the height grows by the button plus a 4-unit
    // margin so the rollout ends below it.
    save.y = t->height;
    save.width = 107;
    save.height = kSaveButtonHeight;
    save.id = kSaveObjectCodeButton;
    t->controls.push_back(save);
    t->height += kSaveButtonHeight + 4;
    return t;
}

IParamMap2* openRollout(MapID id, IParamBlock2* block, IMtlParams* ip, const ZephraUtils::DialogTemplate& t,
                        ParamMap2UserDlgProc* proc) {
    // The map is created from a host-format copy of the template; the caller releases the original
    // afterwards.
    const DLGTEMPLATE host = ZephraUtils::ToHostDlgTemplate(t);
    return CreateMParamMap2(id, block, ip, dialogModule(), &host, t.title.c_str(), 0, proc, kRollupCategory);
}

} // namespace

SkelTexParamDlg::SkelTexParamDlg(MtlBase* thing, IMtlParams* ip) : thing_(thing), ip_(ip) {
    // Resources must be registered first, since the Quick Shader and Compiler Output templates and
    // the rollout titles are looked up by id in dialogModule.
    registerDialogResources();
    createFixedMaps();
    buildTweakRollouts();
}

SkelTexParamDlg::~SkelTexParamDlg() {
    destroyTweakRollouts();
    for (IParamMap2*& map : fixed_) {
        DestroyMParamMap2(map);
        map = nullptr;
    }
}

TweakManager<OSLTweak>* SkelTexParamDlg::manager() const { return tweakManagerOf(thing_); }

void SkelTexParamDlg::createFixedMaps() {
    TweakManager<OSLTweak>* tweaks = manager();
    IParamBlock2* main = tweaks ? tweaks->mainBlock() : nullptr;
    // Without a tweak manager or main block, no fixed map is created and all three slots stay
    // null.
    if (!main)
        return;
    ZephraUtils::DialogTemplate* general = generalTemplate(main->GetDesc());
    // General and Compiler Output each get their own SkelTexDlgProc bound to this dialog; the
    // General template is released once its map exists.
    fixed_[kGeneralMap] = openRollout(kGeneralMap, main, ip_, *general, new SkelTexDlgProc(*this));
    ZephraUtils::DlgTemplateConstructor::ReleaseDlgTemplate(general);
    fixed_[kQuickShaderMap] =
        CreateMParamMap2(kQuickShaderMap, main, ip_, dialogModule(), kQuickShaderDialog,
                         stringResource(kQuickShaderTitleString).c_str(), 0, new ShaderEditorDlgProc, kRollupCategory);
    fixed_[kCompilerOutputMap] =
        CreateMParamMap2(kCompilerOutputMap, main, ip_, dialogModule(), kCompilerOutputDialog,
                         stringResource(kCompilerOutputTitleString).c_str(), 0, new SkelTexDlgProc(*this),
                         kRollupCategory);
}

void SkelTexParamDlg::SetThing(ReferenceTarget* m) {
    auto* object = dynamic_cast<MtlBase*>(m);
    // A target that is not an MtlBase, or the object already shown, is ignored and nothing is
    // rebuilt.
    if (!object || object == thing_)
        return;
    thing_ = object;
    TweakManager<OSLTweak>* tweaks = manager();
    IParamBlock2* main = tweaks ? tweaks->mainBlock() : nullptr;
    // Every open fixed map is pointed at the new object's main block, which may be null, before
    // the editor procedure and the generated rollouts move over.
    for (IParamMap2* map : fixed_)
        if (map)
            map->SetParamBlock(main);
    if (IParamMap2* editor = fixed_[kQuickShaderMap])
        if (auto* proc = dynamic_cast<ShaderEditorDlgProc*>(editor->GetUserDlgProc()))
            proc->attachObject(thing_);
    buildTweakRollouts();
    // The Compiler Output log is replaced with the new object's message log.
    if (IParamMap2* output = fixed_[kCompilerOutputMap]; output && tweaks)
        SetDlgItemText(output->GetHWnd(), kMessageLogEdit, tweaks->getMessageLog());
}

void SkelTexParamDlg::destroyTweakRollouts() {
    for (IParamMap2* map : generated_)
        DestroyMParamMap2(map);
    generated_.clear();
}

void SkelTexParamDlg::buildTweakRollouts() {
    TweakManager<OSLTweak>* tweaks = manager();
    if (!tweaks)
        return;
    // The old rollouts are destroyed before the checks below, so an object with no tweaks or no
    // tweak block ends with no generated rollouts.
    destroyTweakRollouts();
    IParamBlock2* block = tweaks->tweakBlock();
    if (tweaks->getTweakCount() == 0 || !block)
        return;

    std::unique_ptr<TweakEnumerator> cursor(tweaks->createTweakEnumerator());
    // The preset binding table is filled while the template is built and is then moved into the
    // rollout's procedure.
    auto bindings = std::make_unique<PresetBindingTable>();
    ZephraUtils::DialogTemplate* parameters = buildParametersTemplate(*cursor, block, *bindings);
    IParamMap2* map = openRollout(0, block, ip_, *parameters, new TweakRolloutDlgProc(std::move(bindings)));
    ZephraUtils::DlgTemplateConstructor::ReleaseDlgTemplate(parameters);
    generated_.push_back(map);

    // The enumerator is rewound so the tooltip pass starts again from the first tweak. Each
    // non-empty description becomes the tooltip of the parameter whose id is that tweak's
    // enumerator index.
    cursor->reset();
    while (cursor->next()) {
        const std::string& help = cursor->current()->getDescription().str();
        if (!help.empty())
            map->SetTooltip(ParamID(cursor->index()), true, FromUTF8(help).c_str());
    }

    // Only scenes of older versions bring a second block.
    if (IParamBlock2* second = thing_->GetParamBlock(2)) {
        // This rollout is built from the same enumerator, uses map id 0 like the tweak rollout,
        // and has no user procedure.
        ZephraUtils::DialogTemplate* maps = buildMapsTemplate(*cursor, second);
        generated_.push_back(openRollout(0, second, ip_, *maps, nullptr));
        ZephraUtils::DlgTemplateConstructor::ReleaseDlgTemplate(maps);
    }
}
