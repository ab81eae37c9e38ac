/*
 * Pushes itself onto rc's shade-data chain for its lifetime and restores the covered entry and
 * value when destroyed. Nested samplers must therefore end in the reverse order of their
 * construction.
 */
#include "osl/texture_sampler.h"

#include "platform/renderer/context.h"

using namespace ZephraUtils;

TextureSampler::TextureSampler(ZephraContext& rc, float s, float t, float w)
    : rc_(rc), previous_(rc.shadeData), previousSurface_(nullptr), previousValue_(rc.shadeDataValue), s_(s), t_(t),
      w_(w) {
    // The covered entry's mapped surface is looked up once here and reused by every getLocalTM
    // call.
    if (previous_)
        previousSurface_ = static_cast<MappedSurface*>(previous_->getExtension(EXT_MAPPED_SURFACE));
    rc.shadeData = this;
    // A fresh value from the thread's counter, or the covered value plus one when there is no
    // thread data.
    rc.shadeDataValue = rc.threadData ? ++rc.threadData->shadeDataSerial : previousValue_ + 1;
}

TextureSampler::~TextureSampler() {
    rc_.shadeData = previous_;
    rc_.shadeDataValue = previousValue_;
}

PluginInterface* TextureSampler::getExtension(int id) {
    if (id == EXT_MAPPED_SURFACE)
        return static_cast<MappedSurface*>(this);
    return previous_ ? previous_->getExtension(id) : nullptr;
}

Transform TextureSampler::getLocalTM(const ZephraContext& rc) {
    Transform tm;
    if (previousSurface_) {
        tm = previousSurface_->getLocalTM(rc);
    } else {
        for (Vector& row : tm.m.rows)
            row = Vector();
    }
    tm.offs = Vector(s_, t_, w_);
    return tm;
}
