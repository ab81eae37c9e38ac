#pragma once
// In-memory dialog templates that plug-ins build for their parameter rollouts:
// a title, a size in dialog units and a list of controls. The host's
// parameter maps turn a template into a rollout.
#include <cstdint>
#include <string>
#include <vector>

class ParamBlockDesc2;
struct DLGTEMPLATE;

namespace ZephraUtils {

struct DialogControl {
    int kind = 0;                 // DlgTemplateConstructor::ControlKind
    std::wstring text;
    std::wstring className;       // window class
    uint32_t style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int id = 0xFFFF;              // control id; 0xFFFF (-1) for labels
};

struct DialogTemplate {
    std::wstring title;
    int x = 0, y = 0, width = 0, height = 0;
    uint32_t style = 0;
    std::vector<DialogControl> controls;
};

class DlgTemplateConstructor {
public:
    enum ControlKind : int { STATIC_TEXT = 0, CUSTOM_CONTROL, EDIT, COMBO_BOX, BUTTON };

    void BeginDlgTemplate(const wchar_t* title, int x, int y, int width, int height, uint32_t style);
    // Adds a control; a null className takes the window class of its kind.
    // Returns the control's index.
    int AddCtrl(int kind, const wchar_t* text, uint32_t style, const wchar_t* className, int x, int y, int width,
                int height);
    DialogControl& ControlDesc(int index);
    // The lowest edge of the controls so far (0 without controls).
    int getMaxY() const;
    // Hands over the template; with fitHeight, its height becomes getMaxY() + margin.
    DialogTemplate* FinishDlgTemplate(int fitHeight, int margin);
    static void ReleaseDlgTemplate(DialogTemplate* t);

private:
    DialogTemplate current_;
};

// Builds the rollout template of a parameter block: one row per parameter that
// has a control in the given map, a label and the control.
class Pb2TemplateGenerator {
public:
    DialogTemplate* GenerateTemplateEx(ParamBlockDesc2* desc, const wchar_t* title, int width, int mapId = 0);
    void ReleaseDlgTemplate(DialogTemplate* t);
};

// The host's form of a template ("MS Shell Dlg", 8 points), from which the
// host's parameter maps open a rollout.
DLGTEMPLATE ToHostDlgTemplate(const DialogTemplate& t);

// Lets the renderer prepare a plug-in's parameter block descriptor; returns
// non-zero when the descriptor can be used.
int initPBlockDesc(ParamBlockDesc2* desc);

} // namespace ZephraUtils
