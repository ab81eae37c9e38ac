/*
 * Keeps one UVWRecord per render thread: the extractor sampler writes a thread's coordinates and
 * footprint through setThreadRecord, and getUVW and getDUVW read them back by the context's thread
 * index, with ok false when that index has no record. resize grows storage by adding a new array
 * and repointing records_, keeping older arrays alive. getTangentFrame works from the context's
 * UVW provider instead: it normalizes the derivatives as matrix rows and returns their inverse.
 */
#include "uvw/max_uvw_generator.h"

#include <cmath>

#include "platform/renderer/context.h"
#include "platform/renderer/zephra_interface.h"

using namespace ZephraUtils;

// When the object has the interface, it is marked as attached to this generator; a null result is
// passed back unchanged.
PluginInterface* MaxUVWGenerator::queryInterface(PluginBase& object, int id) {
    PluginInterface* found = object.getInterface(id);
    if (found)
        found->attachedTo = this;
    return found;
}

void MaxUVWGenerator::resize(int threads) {
    if (threads <= count_)
        return;
    // The new array starts zeroed; records held in the old array are not copied, so each thread
    // must write again after growing.
    arrays_.push_back(std::make_unique<UVWRecord[]>(std::size_t(threads)));
    records_ = arrays_.back().get();
    count_ = threads;
}

void MaxUVWGenerator::setThreadRecord(const UVWRecord& r, int thread) {
    if (records_ && thread >= 0 && thread < count_)
        records_[thread] = r;
}

const UVWRecord* MaxUVWGenerator::record(int thread) const {
    return records_ && thread >= 0 && thread < count_ ? &records_[thread] : nullptr;
}

Vector MaxUVWGenerator::getUVW(const ZephraContext& rc, bool& ok) {
    const UVWRecord* r = record(rc.threadIndex());
    ok = r != nullptr;
    return r ? Vector(r->u, r->v, 0.0f) : Vector();
}

Vector MaxUVWGenerator::getDUVW(const ZephraContext& rc, bool& ok) {
    const UVWRecord* r = record(rc.threadIndex());
    ok = r != nullptr;
    return r ? Vector(r->du, r->dv, 0.0f) : Vector();
}

Transform MaxUVWGenerator::getTangentFrame(const ZephraContext& rc, bool& ok) {
    Transform frame;
    ok = false;
    if (!rc.uvwProvider)
        return frame;
    Vector d[3];
    rc.uvwProvider->getUVWDerivs(rc, 1, d);
    double m[3][3];
    for (int r = 0; r < 3; ++r) {
        const Vector n = normalize(d[r]);
        for (int c = 0; c < 3; ++c)
            m[r][c] = n[c];
    }
    // Inverse by cofactors: inv[c][r] = cofactor(r, c) / det.
    const double cof[3][3] = {
        {m[1][1] * m[2][2] - m[1][2] * m[2][1], m[1][2] * m[2][0] - m[1][0] * m[2][2], m[1][0] * m[2][1] - m[1][1] * m[2][0]},
        {m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][1] * m[2][0] - m[0][0] * m[2][1]},
        {m[0][1] * m[1][2] - m[0][2] * m[1][1], m[0][2] * m[1][0] - m[0][0] * m[1][2], m[0][0] * m[1][1] - m[0][1] * m[1][0]},
    };
    const double det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
    // A singular frame, for example two parallel derivatives, returns an all-zero matrix with ok
    // left false.
    if (det == 0.0) {
        for (Vector& row : frame.m.rows)
            row = Vector();
        return frame;
    }
    // Transposed cofactors over the determinant give the inverse; for orthonormal rows this is
    // just the transpose.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            frame.m.rows[r][c] = float(cof[c][r] / det);
    ok = true;
    return frame;
}

AColor ZephraOSLUVExtractor::Sample(ShadeContext&, float u, float v) {
    // A plain lookup has no footprint, so du and dv are stored as zero; the opaque black it
    // returns is ignored.
    target_.setThreadRecord({u, v, 0.0f, 0.0f}, thread_);
    extracted_ = true;
    return AColor(0.0f, 0.0f, 0.0f, 1.0f);
}

AColor ZephraOSLUVExtractor::SampleFilter(ShadeContext&, float u, float v, float du, float dv) {
    target_.setThreadRecord({u, v, du, dv}, thread_);
    extracted_ = true;
    return AColor(0.0f, 0.0f, 0.0f, 1.0f);
}
