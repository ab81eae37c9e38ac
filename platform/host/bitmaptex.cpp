/*
 * Registers the Bitmap texture class and its one-parameter block, loads the named image into an
 * RGBA float copy, and samples it. paramsChanged decides when to reload, load resolves and
 * converts the file, and lookup reads the shared, const image, so a reload swaps in a new image
 * rather than changing the one already held.
 */
#include "platform/host/bitmaptex.h"

#include <cmath>

#include "shadinglang/imageio/image_files.h"

#include "platform/host/classdesc.h"
#include "platform/host/fileresolution.h"
#include "platform/host/paramblock.h"

namespace {

class BitmapTexClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return new BitmapTex(); }
    const MCHAR* ClassName() override { return L"Bitmap"; }
    const MCHAR* InternalName() override { return L"BitmapTexture"; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return BitmapTex::kClassID; }
    const MCHAR* Category() override { return L"2D Maps"; }
};

BitmapTexClassDesc& classDesc() {
    static BitmapTexClassDesc desc;
    return desc;
}

ParamBlockDesc2* blockDesc() {
    // Built once by the lambda on first use; later calls return the same descriptor.
    static ParamBlockDesc2* desc = [] {
        auto* d = new ParamBlockDesc2(0, L"Bitmap Parameters", 0, &classDesc(), P_AUTO_CONSTRUCT, 0);
        d->AddParam(BitmapTex::filename, L"filename", TYPE_FILENAME, 0).AssetType(1);
        return d;
    }();
    return desc;
}

// The C++ remainder keeps the sign of i, so a negative result is shifted up by n: i = -1, n = 4
// gives -1, then 3.
int wrapIndex(int i, int n) {
    const int m = i % n;
    return m < 0 ? m + n : m;
}

} // namespace

ClassDesc* GetBitmapTexDesc() {
    // Building the block descriptor here means it exists as soon as the class is looked up, before
    // any map is made.
    blockDesc();
    return &classDesc();
}

BitmapTex::BitmapTex() {
    // Makes sure both descriptors exist before init uses the block descriptor.
    GetBitmapTexDesc();
    init(blockDesc());
}

void BitmapTex::paramsChanged(TimeValue t) {
    if (!pblock_) return;
    const MCHAR* name = pblock_->GetStr(filename, t);
    const MSTR file(name ? name : L"");
    // Nothing to do when the name is unchanged and either an image is loaded or the name is empty;
    // a name that failed to load is tried again on every call.
    if (file == loadedName_ && (image_ || file.isNull())) return;
    loadedName_ = file;
    load(file);
}

void BitmapTex::load(const MSTR& file) {
    // The old image and error are cleared first, so any early return leaves the map sampling as
    // (0, 0, 0, 0) with at most the new error.
    image_.reset();
    error_.clear();
    if (file.isNull()) return;
    const MSTR path = IFileResolutionManager::GetInstance()->GetFullFilePath(file.data(), MaxSDK::AssetManagement::kBitmapAsset);
    if (path.isNull()) {
        error_ = "image file not found: " + file.ToUTF8();
        return;
    }
    zosl::imageio::Image read;
    const std::string error = zosl::imageio::readImage(path.ToUTF8(), read);
    if (!error.empty()) {
        error_ = "cannot read image " + path.ToUTF8() + ": " + error;
        return;
    }
    const zosl::imageio::ImageLayout& spec = read.layout;
    const int channels = spec.channels;
    const std::vector<float>& pixels = read.pixels;
    auto img = std::make_shared<Image>();
    img->width = spec.width;
    img->height = spec.height;
    img->rgba.resize(size_t(spec.width) * size_t(spec.height) * 4);
    // Alpha comes from the layout when it names a channel, else channel 3 of four or channel 1 of
    // two; images with one or three channels get alpha 1.
    const int alpha = spec.alphaChannel >= 0 ? spec.alphaChannel : (channels == 4 ? 3 : channels == 2 ? 1 : -1);
    for (size_t p = 0; p < size_t(spec.width) * size_t(spec.height); ++p) {
        const float* src = &pixels[p * size_t(channels)];
        float* dst = &img->rgba[p * 4];
        // With one or two channels the first is grey and is copied to red, green and blue.
        const bool grey = channels < 3;
        dst[0] = src[0];
        dst[1] = grey ? src[0] : src[1];
        dst[2] = grey ? src[0] : src[2];
        dst[3] = alpha >= 0 ? src[alpha] : 1.0f;
    }
    image_ = std::move(img);
}

AColor BitmapTex::lookup(float u, float v, float, float) const {
    const Image* img = image_.get();
    if (!img || !std::isfinite(u) || !std::isfinite(v)) return {0.f, 0.f, 0.f, 0.f};
    // Keeps only the fractional part so the map repeats: u = -0.25 becomes 0.75.
    u -= std::floor(u);
    v -= std::floor(v);
    // Pixel centres sit at half-integer positions; row 0 is the top of the image.
    const float x = u * float(img->width) - 0.5f;
    const float y = (1.0f - v) * float(img->height) - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float sx = x - fx, sy = y - fy;
    // Example: width 4, u = 0.05 gives x = -0.3, fx = -1, sx = 0.7, so column 3 (wrapped) is
    // weighted 0.3 and column 0 is weighted 0.7.
    const int x0 = wrapIndex(int(fx), img->width), x1 = wrapIndex(int(fx) + 1, img->width);
    const int y0 = wrapIndex(int(fy), img->height), y1 = wrapIndex(int(fy) + 1, img->height);
    auto px = [&](int ix, int iy) { return &img->rgba[(size_t(iy) * size_t(img->width) + size_t(ix)) * 4]; };
    const float *a = px(x0, y0), *b = px(x1, y0), *c = px(x0, y1), *d = px(x1, y1);
    float out[4];
    for (int k = 0; k < 4; ++k)
        out[k] = (a[k] * (1 - sx) + b[k] * sx) * (1 - sy) + (c[k] * (1 - sx) + d[k] * sx) * sy;
    return {out[0], out[1], out[2], out[3]};
}

RefTargetHandle BitmapTex::Clone(RemapDir& remap) {
    auto* copy = new BitmapTex();
    cloneInto(copy, remap);
    return copy;
}
