/*
 * Evaluates the native texture maps: eval reads mapping channel 1 from the context's UVW provider
 * and passes u and v to evalUV. The checker answers by square parity, and the image map by a
 * bilinear blend of wrapped texels. ImageMap::load converts the file once into linear RGB texels,
 * so lookups do no colour conversion.
 */
#include "platform/renderer/texture_map.h"

#include "platform/renderer/context.h"
#include "platform/renderer/plugin_interface.h"

#include "shadinglang/imageio/image_files.h"

#include <cmath>

namespace zosl::render {

Color TextureMap::eval(const ZephraUtils::ZephraContext& rc) const {
    // Without a provider every point reads as (0, 0), so the map shows one constant colour.
    if (!rc.uvwProvider)
        return evalUV(0.0f, 0.0f);
    ZephraUtils::Vector uvw = rc.uvwProvider->getUVW(rc, 1);
    return evalUV(uvw.x, uvw.y);
}

Color CheckerMap::evalUV(float u, float v) const {
    // floor rather than truncation keeps squares the same size across zero; u = 0.3, v = 0.7 at
    // tiling 2 gives iu = 0, iv = 1, an odd sum, so c2_.
    long iu = long(std::floor(u * tilingU_));
    long iv = long(std::floor(v * tilingV_));
    return ((iu + iv) & 1) ? c2_ : c1_;
}

std::shared_ptr<ImageMap> ImageMap::load(const std::string& path, float tilingU, float tilingV,
                                         std::string& error) {
    zosl::imageio::Image file;
    error = zosl::imageio::readImage(path, file);
    if (!error.empty())
        return nullptr;
    const zosl::imageio::ImageLayout& spec = file.layout;
    auto map = std::make_shared<ImageMap>();
    map->width_ = spec.width;
    map->height_ = spec.height;
    map->tilingU_ = tilingU;
    map->tilingV_ = tilingV;
    // 8-bit images are stored sRGB-encoded; shading works in linear light.
    const bool srgb = spec.eightBit || spec.colorSpace == "sRGB";
    const std::vector<float>& data = file.pixels;
    map->pixels_.resize(size_t(spec.width) * spec.height);
    // Standard sRGB decode, e.g. c = 0.5 becomes about 0.214.
    auto lin = [srgb](float c) {
        if (!srgb)
            return c;
        return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    };
    for (size_t i = 0; i < map->pixels_.size(); ++i) {
        const float* p = &data[i * spec.channels];
        float g = spec.channels > 1 ? p[1] : p[0];
        float b = spec.channels > 2 ? p[2] : p[0];
        map->pixels_[i] = Color(lin(p[0]), lin(g), lin(b));
    }
    return map;
}

Color ImageMap::texel(int x, int y) const {
    // % can leave a negative remainder, corrected below; x = -1 with width 4 reads column 3.
    x %= width_;
    y %= height_;
    if (x < 0)
        x += width_;
    if (y < 0)
        y += height_;
    return pixels_[size_t(y) * width_ + x];
}

Color ImageMap::evalUV(float u, float v) const {
    // v runs up the image; rows are stored top first.
    float x = u * tilingU_ * float(width_) - 0.5f;
    float y = (1.0f - v * tilingV_) * float(height_) - 0.5f;
    // Non-finite coordinates give black before anything reaches the integer conversion.
    if (!std::isfinite(x) || !std::isfinite(y))
        return Color();
    // The 0.5 shift puts texel centres at half-integers: width 4, u = 0.5, tiling 1 gives x = 1.5,
    // fx = 1, ax = 0.5, an even blend of columns 1 and 2.
    float fx = std::floor(x), fy = std::floor(y);
    float ax = x - fx, ay = y - fy;
    // fmod keeps the index smaller than the size in magnitude before the int conversion; texel
    // wraps negatives and the +1 neighbours, so v = 1 gives y = -0.5 and blends the last row with
    // row 0.
    int ix = int(std::fmod(fx, float(width_))), iy = int(std::fmod(fy, float(height_)));
    Color top = texel(ix, iy) * (1 - ax) + texel(ix + 1, iy) * ax;
    Color bottom = texel(ix, iy + 1) * (1 - ax) + texel(ix + 1, iy + 1) * ax;
    return top * (1 - ay) + bottom * ay;
}

} // namespace zosl::render
