#pragma once
// Texture maps of the renderer's native materials and of the environment:
// a colour looked up at texture coordinates.
#include "platform/renderer/color.h"

#include <memory>
#include <string>
#include <vector>

namespace ZephraUtils {
class ZephraContext;
}

namespace zosl::render {

using ZephraUtils::Color;

class TextureMap {
public:
    virtual ~TextureMap() = default;
    virtual Color evalUV(float u, float v) const = 0;
    // At the shading point; by default through mapping channel 1 of its UVW provider.
    virtual Color eval(const ZephraUtils::ZephraContext& rc) const;
};

// Alternating squares of two colours, `tiling` squares per unit of u and v.
class CheckerMap final : public TextureMap {
public:
    CheckerMap(Color c1, Color c2, float tilingU, float tilingV)
        : c1_(c1), c2_(c2), tilingU_(tilingU), tilingV_(tilingV) {}
    Color evalUV(float u, float v) const override;

private:
    Color c1_, c2_;
    float tilingU_, tilingV_;
};

// An image file, linear colour, bilinear filtering, repeating.
class ImageMap final : public TextureMap {
public:
    // Reads the file; on failure returns null and sets `error`.
    static std::shared_ptr<ImageMap> load(const std::string& path, float tilingU, float tilingV,
                                          std::string& error);
    Color evalUV(float u, float v) const override;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    Color texel(int x, int y) const;

    int width_ = 0, height_ = 0;
    float tilingU_ = 1.0f, tilingV_ = 1.0f;
    std::vector<Color> pixels_;
};

// A colour that is either constant or a texture map scaled by that constant.
struct ColorInput {
    Color value{1, 1, 1};
    std::shared_ptr<TextureMap> map;

    Color at(const ZephraUtils::ZephraContext& rc) const { return map ? value * map->eval(rc) : value; }
};

} // namespace zosl::render
