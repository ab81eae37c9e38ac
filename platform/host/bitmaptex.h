#pragma once
// BitmapTex ("Bitmap"): the host's image texture map. Its `filename` parameter
// names an image file (any format OpenImageIO reads), resolved through the file
// resolution manager and loaded when the name changes or the map is updated.
// Lookups filter bilinearly between pixel centres and repeat across the edges;
// v = 0 is the bottom row. A missing or unreadable image samples as (0, 0, 0, 0)
// and leaves the reason in LastError().
#include <memory>
#include <string>
#include <vector>

#include "platform/host/uvmappedtexmap.h"

class BitmapTex : public UVMappedTexmap {
public:
    enum ParamIDs : ParamID { filename = 0 };
    static constexpr Class_ID kClassID{0x24F16B03, 0x0C5A7E12};

    BitmapTex();
    Class_ID ClassID() override { return kClassID; }
    void GetClassName(MSTR& s) override { s = L"Bitmap"; }
    RefTargetHandle Clone(RemapDir& remap) override;

    const std::string& LastError() const { return error_; }
    int Width() const { return image_ ? image_->width : 0; }
    int Height() const { return image_ ? image_->height : 0; }

protected:
    AColor lookup(float u, float v, float du, float dv) const override;
    void paramsChanged(TimeValue t) override;

private:
    struct Image {
        int width = 0, height = 0;
        std::vector<float> rgba;  // rows top to bottom
    };
    void load(const MSTR& file);

    MSTR loadedName_;
    std::shared_ptr<const Image> image_;
    std::string error_;
};
