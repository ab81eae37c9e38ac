#pragma once
// Resource, control, command and message ids of the shader objects' dialogs,
// shared by the module's dialog procedures and the shader object.
#include "platform/host/maxtypes.h"

namespace ShaderDialog {

// Parameter maps of the main block.
enum MapId : MapID { kGeneralMap = 0, kQuickShaderMap = 1, kCompilerOutputMap = 2 };

// Dialog, menu and string resources.
constexpr int kCompilerOutputDialog = 9;
constexpr int kQuickShaderDialog = 10;
constexpr int kShaderMenuResource = 102;
constexpr int kShaderFileTypesString = 101;
constexpr int kGeneralTitleString = 105;
constexpr int kQuickShaderTitleString = 106;
constexpr int kCompilerOutputTitleString = 107;

// Rollups of the generated rollouts and the width of every rollout.
constexpr int kRollupCategory = 4000;
constexpr int kRolloutWidth = 217;

// Controls.
enum ControlId : int {
    kMessageLogEdit = 1001,
    kQuickShaderEdit = 1002,
    kQuickShaderCompile = 1003,
    kQuickShaderStatus = 1005,
    kQuickShaderEnable = 1006,
    kShaderFileButton = 9001,
    kShaderFileLabel = 9002,
    kSaveObjectCodeButton = 9004,
    kColorOutputCombo = 9005,
    kAlphaOutputCombo = 9006,
    kClosureOutputCombo = 9007,
    // Labels of generated rows have no control id of their own.
    kLabelId = 0xFFFF,
};

// Popups of the shader menu resource, by position.
enum MenuPopup : int { kShaderPopup = 0, kEditPopup = 1, kHistoryPopup = 2 };

// Menu commands.
enum Command : UINT {
    kReload = 40002,
    kClear = 40003,
    kOpenContainingFolder = 40004,
    kReset = 40005,
    kUndo = 40006,
    kRedo = 40007,
    kCut = 40008,
    kCopy = 40009,
    kPaste = 40010,
    kDelete = 40011,
    kClearAll = 40012,
    kSelectAll = 40013,
    kOpenInExternalEditor = 40014,
    kOpenInQuickShader = 40015,
    kClearHistory = 40016,
    // "Recent Files", and recent entry i as kRecentFiles + i.
    kRecentFiles = 40017,
};

// Private messages of the rollouts.
enum Message : UINT {
    kQuickShaderToggled = 0x900,    // 2304 to Quick Shader: wParam = on
    kRefreshStatus = 0x901,         // 2305 to Quick Shader
    kOpenInQuickShaderFile = 0x902, // 2306 to Quick Shader: wParam = int* result, lParam = path
    kShaderChanged = 0x903,         // 2307 to General: wParam 0 rebuilds the tweak rollouts, else removes them
    kShowLog = 0x904,               // 2308 to General: lParam = text
    kSelectPreset = 0x905,          // 2309 to Parameters: wParam = combo id, lParam = entry
};

} // namespace ShaderDialog
