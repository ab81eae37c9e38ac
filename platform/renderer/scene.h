#pragma once
// A scene as the renderer reads it from a scene file: camera, objects with
// their materials, lights, environment, render settings and output.
#include "platform/renderer/animation.h"
#include "platform/renderer/color.h"
#include "platform/renderer/vector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ReferenceTarget;

namespace ZephraUtils {
class ZephraRenderMtl;
}

namespace zosl::render {

using ZephraUtils::Color;
using ZephraUtils::Vector;

class TextureMap;
struct MeshData;

struct CameraDesc {
    Vector position{0, 1, 5};
    Vector target{0, 0, 0};
    Vector up{0, 1, 0};
    float fov = 40.0f;          // vertical field of view, degrees
    int width = 640;
    int height = 480;
};

enum class ShapeKind { Sphere, Plane, Mesh };

struct ObjectDesc {
    std::string name;
    ShapeKind shape = ShapeKind::Sphere;
    Vector center;              // sphere centre, plane centre
    float radius = 1.0f;        // sphere
    Vector normal{0, 1, 0};     // plane
    float size = 100.0f;        // plane edge length
    std::string meshPath;       // mesh, resolved against the scene's folder
    std::shared_ptr<const MeshData> mesh;
    Vector translate;           // mesh placement
    float scale = 1.0f;
    int material = -1;          // index into Scene::materials
    int uvChannel = 1;          // 1: the surface's own coordinates, 2: object position
};

enum class LightKind { Point, Rect };

struct LightDesc {
    LightKind kind = LightKind::Point;
    Vector position;            // point position, rectangle centre
    Vector edgeU{1, 0, 0};      // rectangle edges (full lengths); it emits along edgeU x edgeV
    Vector edgeV{0, 0, 1};
    Color color{1, 1, 1};
    float intensity = 1.0f;     // point: radiant intensity; rect: radiance
};

struct EnvironmentDesc {
    Color color;
    float intensity = 1.0f;
    std::shared_ptr<TextureMap> image; // latitude-longitude image, or null for the colour
};

// A rectangle of pixels, [x0, x1) x [y0, y1), rows counted from the top.
struct Region {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
};

struct RenderOptions {
    int spp = 16;
    int maxDepth = 8;
    int threads = 0;            // 0: all cores
    uint64_t seed = 0;
    int tileSize = 32;
    float clamp = 0.0f;         // largest colour a secondary ray may bring back (0: no limit)
    double time = 0.0;          // render time, seconds (animated values are taken there)
    bool materialEditor = false;// a material-editor preview rather than a production render
    Region region;              // the part of the frame to render; empty: all of it
    // Render channels to write beside the image: name and channel id.
    std::vector<std::pair<std::string, uint32_t>> channels;
};

struct OutputDesc {
    std::string path = "render.png"; // resolved against the current folder
    std::string format;              // "png" or "exr"; empty: from the extension
};

struct MaterialSlot {
    std::string name;
    std::string className;
    std::unique_ptr<ZephraUtils::ZephraRenderMtl> material;
};

struct Scene {
    std::string path;           // the scene file, for messages
    Timeline timeline;          // frame rate and the scene's frames
    double frame = 0;           // the frame the scene was read at
    double time = 0;            // and its time in seconds, which the render sees
    CameraDesc camera;
    std::vector<ObjectDesc> objects;
    std::vector<MaterialSlot> materials;
    std::vector<LightDesc> lights;
    EnvironmentDesc environment;
    RenderOptions options;
    OutputDesc output;
    // Host objects the scene made (not owned: the materials and maps that use
    // them own them); a render begins and ends each of them and what they reference.
    std::vector<ReferenceTarget*> hostObjects;
    // Problems the render goes on with (an image a host map cannot read), each
    // naming its place in the scene file.
    std::vector<std::string> warnings;

    Scene();
    ~Scene();
    Scene(Scene&&) noexcept;
    Scene& operator=(Scene&&) noexcept;
};

} // namespace zosl::render
