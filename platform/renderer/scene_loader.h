#pragma once
// Reads a scene file (JSON; the format is described in docs/scene-format.md).
#include "platform/renderer/scene.h"

#include <functional>
#include <optional>
#include <string>

class ReferenceTarget;

namespace zosl::render {

// Finds the live host object a scene names with {"object": NAME} (objects of
// a script's scene); null when there is none. Such objects are not owned by
// the scene.
using SceneObjectResolver = std::function<ReferenceTarget*(const std::string& name)>;

// The scene as it is at `frame` (animated values evaluated there), or nullopt
// with `error` naming the file and the place in it
// ("scene.json: objects[2].radius: must be greater than 0").
std::optional<Scene> loadScene(const std::string& path, std::string& error, double frame = 0,
                               const SceneObjectResolver& objects = {});
// The same from text; relative file names resolve against `baseDir`, and
// messages name `displayName`.
std::optional<Scene> parseScene(const std::string& text, const std::string& baseDir,
                                const std::string& displayName, std::string& error, double frame = 0,
                                const SceneObjectResolver& objects = {});

} // namespace zosl::render

namespace zosl::render {
// Checks an output path and fills in its format from the extension; returns
// an error text, or empty when the output can be written.
std::string checkOutputPath(OutputDesc& out);
}
