/*
 * Implements the whole OIIO texture-system interface inline, so that one concrete object exists to
 * hand to the shading system. The constructor is private, and the static instance() in
 * texture_system.cpp is the only way to get the object. Apart from inventory_udim, no override
 * writes through its output pointers or references, so callers get back exactly what they passed
 * in. No per-thread data, handle or cache is ever created, so the matching release calls have
 * nothing to do.
 */
#pragma once
// The texture system the shading system is given. Shaders read textures only
// through inputs wired to host texture maps, which the renderer services answer
// (see renderer_services.h); image files are never read, so every request made
// here fails: lookups and queries answer no, counts 0, texts "not implemented".
#include "shadinglang/runtime/oslconfig.h"

// final, so these stubs are the last word for every virtual in the interface.
class ZephraTextureSystem final : public OIIO::TextureSystem {
public:
    // The module's one instance (texture systems are never deleted through the base).
    static ZephraTextureSystem& instance();

    using OIIO::TextureSystem::attribute;
    using OIIO::TextureSystem::getattribute;

    // Every setter refuses its option, whatever the name or type.
    bool attribute(OIIO::string_view, OIIO::TypeDesc, const void*) override { return false; }
    bool attribute(OIIO::string_view, int) override { return false; }
    bool attribute(OIIO::string_view, float) override { return false; }
    bool attribute(OIIO::string_view, double) override { return false; }
    bool attribute(OIIO::string_view, OIIO::string_view) override { return false; }
    // Every getter returns false and leaves its output untouched, including the char** and
    // std::string forms.
    bool getattribute(OIIO::string_view, OIIO::TypeDesc, void*) const override { return false; }
    bool getattribute(OIIO::string_view, int&) const override { return false; }
    bool getattribute(OIIO::string_view, float&) const override { return false; }
    bool getattribute(OIIO::string_view, double&) const override { return false; }
    bool getattribute(OIIO::string_view, char**) const override { return false; }
    bool getattribute(OIIO::string_view, std::string&) const override { return false; }
    // Unknown for every name, consistent with no attribute ever being found.
    OIIO::TypeDesc getattributetype(OIIO::string_view) const override { return OIIO::TypeUnknown; }
    // Both per-thread calls give null, so any handle- and Perthread-taking overload below only
    // ever sees null from this system.
    Perthread* get_perthread_info(Perthread* = nullptr) override { return nullptr; }
    Perthread* create_thread_info() override { return nullptr; }
    // Nothing was created, so there is nothing to destroy.
    void destroy_thread_info(Perthread*) override {}
    // No filename resolves to a handle, and good() reports false for any handle passed in.
    TextureHandle* get_texture_handle(OIIO::ustring, Perthread* = nullptr) override { return nullptr; }
    bool good(TextureHandle*) override { return false; }
    // An empty ustring for any handle, since none maps back to a file.
    OIIO::ustring filename_from_handle(TextureHandle*) override { return {}; }

    // The single-point lookup by name writes neither the result nor the derivative buffers.
    bool texture(OIIO::ustring, OIIO::TextureOpt&, float, float, float, float, float, float, int, float*,
                 float* = nullptr, float* = nullptr) override { return false; }
    // The handle form fails in the same way, without inspecting the handle or the per-thread
    // pointer.
    bool texture(TextureHandle*, Perthread*, OIIO::TextureOpt&, float, float, float, float, float, float, int,
                 float*, float* = nullptr, float* = nullptr) override { return false; }
    bool texture3d(OIIO::ustring, OIIO::TextureOpt&, OIIO::V3fParam, OIIO::V3fParam, OIIO::V3fParam,
                   OIIO::V3fParam, int, float*, float* = nullptr, float* = nullptr, float* = nullptr) override {
        return false;
    }
    bool texture3d(TextureHandle*, Perthread*, OIIO::TextureOpt&, OIIO::V3fParam, OIIO::V3fParam, OIIO::V3fParam,
                   OIIO::V3fParam, int, float*, float* = nullptr, float* = nullptr, float* = nullptr) override {
        return false;
    }
    // Shadow lookups fail and leave the result buffer unwritten.
    bool shadow(OIIO::ustring, OIIO::TextureOpt&, OIIO::V3fParam, OIIO::V3fParam, OIIO::V3fParam, float*,
                float* = nullptr, float* = nullptr) override { return false; }
    bool shadow(TextureHandle*, Perthread*, OIIO::TextureOpt&, OIIO::V3fParam, OIIO::V3fParam, OIIO::V3fParam,
                float*, float* = nullptr, float* = nullptr) override { return false; }
    // Environment lookups by the texture system fail here; the renderer services declare their own
    // environment override.
    bool environment(OIIO::ustring, OIIO::TextureOpt&, OIIO::V3fParam, OIIO::V3fParam, OIIO::V3fParam, int, float*,
                     float* = nullptr, float* = nullptr) override { return false; }
    bool environment(TextureHandle*, Perthread*, OIIO::TextureOpt&, OIIO::V3fParam, OIIO::V3fParam,
                     OIIO::V3fParam, int, float*, float* = nullptr, float* = nullptr) override { return false; }

    // Batched forms taking a RunMask write no lane of the result, even for lanes the mask enables.
    bool texture(OIIO::ustring, OIIO::TextureOptBatch&, OIIO::Tex::RunMask, const float*, const float*,
                 const float*, const float*, const float*, const float*, int, float*, float* = nullptr,
                 float* = nullptr) override { return false; }
    bool texture(TextureHandle*, Perthread*, OIIO::TextureOptBatch&, OIIO::Tex::RunMask, const float*,
                 const float*, const float*, const float*, const float*, const float*, int, float*,
                 float* = nullptr, float* = nullptr) override { return false; }
    // The Runflag and VaryingRef forms ignore the runflags and the index range and fail for the
    // whole range.
    bool texture(OIIO::ustring, OIIO::TextureOptions&, OIIO::Runflag*, int, int,
                 OIIO::VaryingRef<float>, OIIO::VaryingRef<float>, OIIO::VaryingRef<float>,
                 OIIO::VaryingRef<float>, OIIO::VaryingRef<float>, OIIO::VaryingRef<float>, int,
                 float*, float* = nullptr, float* = nullptr) override { return false; }
    bool texture(TextureHandle*, Perthread*, OIIO::TextureOptions&, OIIO::Runflag*, int, int,
                 OIIO::VaryingRef<float>, OIIO::VaryingRef<float>, OIIO::VaryingRef<float>,
                 OIIO::VaryingRef<float>, OIIO::VaryingRef<float>, OIIO::VaryingRef<float>, int, float*,
                 float* = nullptr, float* = nullptr) override { return false; }
    // Batched volume lookups fail for every lane and leave every buffer unwritten.
    bool texture3d(OIIO::ustring, OIIO::TextureOptBatch&, OIIO::Tex::RunMask, const float*, const float*,
                   const float*, const float*, int, float*, float* = nullptr, float* = nullptr,
                   float* = nullptr) override { return false; }
    bool texture3d(TextureHandle*, Perthread*, OIIO::TextureOptBatch&, OIIO::Tex::RunMask, const float*,
                   const float*, const float*, const float*, int, float*, float* = nullptr, float* = nullptr,
                   float* = nullptr) override { return false; }
    // Varying volume lookups fail without reading their point or derivative references.
    bool texture3d(OIIO::ustring, OIIO::TextureOptions&, OIIO::Runflag*, int, int, OIIO::VaryingRef<Imath::V3f>,
                   OIIO::VaryingRef<Imath::V3f>, OIIO::VaryingRef<Imath::V3f>, OIIO::VaryingRef<Imath::V3f>, int,
                   float*, float* = nullptr, float* = nullptr, float* = nullptr) override { return false; }
    bool texture3d(TextureHandle*, Perthread*, OIIO::TextureOptions&, OIIO::Runflag*, int, int,
                   OIIO::VaryingRef<Imath::V3f>, OIIO::VaryingRef<Imath::V3f>, OIIO::VaryingRef<Imath::V3f>,
                   OIIO::VaryingRef<Imath::V3f>, int, float*, float* = nullptr, float* = nullptr,
                   float* = nullptr) override { return false; }
    // Batched environment lookups write no lane.
    bool environment(OIIO::ustring, OIIO::TextureOptBatch&, OIIO::Tex::RunMask, const float*, const float*,
                     const float*, int, float*, float* = nullptr, float* = nullptr) override { return false; }
    bool environment(TextureHandle*, Perthread*, OIIO::TextureOptBatch&, OIIO::Tex::RunMask, const float*,
                     const float*, const float*, int, float*, float* = nullptr, float* = nullptr) override {
        return false;
    }
    // Varying environment lookups fail across the whole index range.
    bool environment(OIIO::ustring, OIIO::TextureOptions&, OIIO::Runflag*, int, int, OIIO::VaryingRef<Imath::V3f>,
                     OIIO::VaryingRef<Imath::V3f>, OIIO::VaryingRef<Imath::V3f>, int, float*, float* = nullptr,
                     float* = nullptr) override { return false; }
    bool environment(TextureHandle*, Perthread*, OIIO::TextureOptions&, OIIO::Runflag*, int, int,
                     OIIO::VaryingRef<Imath::V3f>, OIIO::VaryingRef<Imath::V3f>, OIIO::VaryingRef<Imath::V3f>, int,
                     float*, float* = nullptr, float* = nullptr) override { return false; }
    // Batched shadow lookups write no lane.
    bool shadow(OIIO::ustring, OIIO::TextureOptBatch&, OIIO::Tex::RunMask, const float*, const float*,
                const float*, float*, float* = nullptr, float* = nullptr) override { return false; }
    bool shadow(TextureHandle*, Perthread*, OIIO::TextureOptBatch&, OIIO::Tex::RunMask, const float*, const float*,
                const float*, float*, float* = nullptr, float* = nullptr) override { return false; }
    // Varying shadow lookups fail across the whole range, like their batched counterparts.
    bool shadow(OIIO::ustring, OIIO::TextureOptions&, OIIO::Runflag*, int, int, OIIO::VaryingRef<Imath::V3f>,
                OIIO::VaryingRef<Imath::V3f>, OIIO::VaryingRef<Imath::V3f>, float*, float* = nullptr,
                float* = nullptr) override { return false; }
    bool shadow(TextureHandle*, Perthread*, OIIO::TextureOptions&, OIIO::Runflag*, int, int,
                OIIO::VaryingRef<Imath::V3f>, OIIO::VaryingRef<Imath::V3f>, OIIO::VaryingRef<Imath::V3f>, float*,
                float* = nullptr, float* = nullptr) override { return false; }

    // Returns the fixed text "not implemented" in place of a resolved path, whatever name is
    // passed.
    std::string resolve_filename(const std::string&) const override { return "not implemented"; }
    // Metadata queries fail and leave the data pointer's target unwritten.
    bool get_texture_info(OIIO::ustring, int, OIIO::ustring, OIIO::TypeDesc, void*) override { return false; }
    bool get_texture_info(TextureHandle*, Perthread*, int, OIIO::ustring, OIIO::TypeDesc, void*) override {
        return false;
    }
    // Image specs are never filled; the spec argument keeps whatever the caller put in it.
    bool get_imagespec(OIIO::ustring, int, OIIO::ImageSpec&) override { return false; }
    bool get_imagespec(TextureHandle*, Perthread*, int, OIIO::ImageSpec&) override { return false; }
    // The pointer forms return null for any name, handle or subimage.
    const OIIO::ImageSpec* imagespec(OIIO::ustring, int = 0) override { return nullptr; }
    const OIIO::ImageSpec* imagespec(TextureHandle*, Perthread* = nullptr, int = 0) override { return nullptr; }
    // Texel reads fail for any region, channel range or data type, and the buffer is left as it
    // was.
    bool get_texels(OIIO::ustring, OIIO::TextureOpt&, int, int, int, int, int, int, int, int, int, OIIO::TypeDesc,
                    void*) override { return false; }
    bool get_texels(TextureHandle*, Perthread*, OIIO::TextureOpt&, int, int, int, int, int, int, int, int, int,
                    OIIO::TypeDesc, void*) override { return false; }
    // No name or handle counts as a UDIM set, so the resolve_udim calls below have nothing to
    // find.
    bool is_udim(OIIO::ustring) override { return false; }
    bool is_udim(TextureHandle*) override { return false; }
    // Resolution gives a null handle for any coordinates.
    TextureHandle* resolve_udim(OIIO::ustring, float, float) override { return nullptr; }
    TextureHandle* resolve_udim(TextureHandle*, Perthread*, float, float) override { return nullptr; }
    // The only stubs that write outputs: the names list is emptied and both tile counts are
    // zeroed, so callers see an empty set rather than stale data.
    void inventory_udim(OIIO::ustring, std::vector<OIIO::ustring>& names, int& nu, int& nv) override {
        names.clear();
        nu = nv = 0;
    }
    void inventory_udim(TextureHandle*, Perthread*, std::vector<OIIO::ustring>& names, int& nu, int& nv) override {
        names.clear();
        nu = nv = 0;
    }
    // With no cache, invalidating or closing any file, or all of them, does nothing.
    void invalidate(OIIO::ustring, bool = true) override {}
    void invalidate_all(bool = false) override {}
    void close(OIIO::ustring) override {}
    void close_all() override {}
    // Failed requests record no error, so callers get no message to report.
    bool has_error() const override { return false; }
    std::string geterror(bool = true) const override { return {}; }
    // Statistics are the same fixed text at every level, and resetting them does nothing.
    std::string getstats(int = 1, bool = true) const override { return "not implemented"; }
    void reset_stats() override {}
    // There is no underlying image cache to expose.
    OIIO::ImageCache* imagecache() const override { return nullptr; }

private:
    // Private, so only instance() can construct the object, and no copy can be made outside the
    // class.
    ZephraTextureSystem() = default;
    // The one instance is static; like the base, it is never deleted.
    static void operator delete(void*) {}
};
