#pragma once
// The small scene the preview renders: the material on a sphere standing on a
// checker floor under an area light, or the texture shown flat on a square
// that fills the view. The edited object takes part through adapters that do
// not own it.
#include "platform/renderer/scene.h"

#include <memory>
#include <string>

namespace zosl::edit {

class EditedObject;

// Null with `error` set when the scene cannot be made.
std::unique_ptr<render::Scene> makePreviewScene(EditedObject& object, std::string& error);

// Whether the renderer can shade the object at all (a material must offer the
// renderer's native interface); a note for the page when it cannot.
std::string previewNote(EditedObject& object);

} // namespace zosl::edit
