/*
 * Evaluates a keyed value the way the host would. evaluateKeys builds a throwaway one-parameter
 * block of the matching host type, writes every key into it at its frame's tick time, and reads
 * the block back at the requested time. frameTicks converts frames to ticks, and the two local
 * helpers pick the parameter type and write one key of the right shape.
 */
#include "platform/renderer/animation.h"

#include "platform/host/animate.h"
#include "platform/host/interval.h"
#include "platform/host/paramblock.h"
#include "platform/host/paramblockdesc.h"

#include <cmath>

namespace zosl::render {

// Rounds to the nearest tick, so frame 12 at 24 fps lands exactly on half a second of ticks.
int frameTicks(double frame, double fps) { return int(std::lround(frame * TIME_TICKSPERSEC / fps)); }

namespace {

ParamType2 hostType(KeyKind kind) {
    switch (kind) {
    case KeyKind::Float: return TYPE_FLOAT;
    case KeyKind::Int: return TYPE_INT;
    case KeyKind::Bool: return TYPE_BOOL;
    case KeyKind::Vector2: return TYPE_POINT2;
    case KeyKind::Vector3: return TYPE_POINT3;
    case KeyKind::Vector4: return TYPE_POINT4;
    }
    // Reached only for a value outside the enum.
    return TYPE_FLOAT;
}

void setKey(IParamBlock2& pb, KeyKind kind, TimeValue t, const std::array<double, 4>& v) {
    constexpr ParamID value = 0;
    switch (kind) {
    case KeyKind::Float: pb.SetValue(value, t, float(v[0])); break;
    case KeyKind::Int:
    // Int and Bool both go in as int, so a fractional value truncates toward zero here.
    case KeyKind::Bool: pb.SetValue(value, t, int(v[0])); break;
    case KeyKind::Vector2: pb.SetValue(value, t, Point2(float(v[0]), float(v[1]))); break;
    case KeyKind::Vector3: pb.SetValue(value, t, Point3(float(v[0]), float(v[1]), float(v[2]))); break;
    case KeyKind::Vector4:
        pb.SetValue(value, t, Point4(float(v[0]), float(v[1]), float(v[2]), float(v[3])));
        break;
    }
}

} // namespace

std::array<double, 4> evaluateKeys(KeyKind kind, const std::vector<Key>& keys, double fps, int ticks) {
    constexpr ParamID value = 0;
    ParamBlockDesc2 desc(0, L"keyed", 0, nullptr, 0);
    desc.AddParam(value, L"value", hostType(kind), P_ANIMATABLE);
    IParamBlock2* pb = CreateParameterBlock2(&desc, nullptr);
    {
        // The keys are written while this scope is alive, and it closes before the block is read.
        AnimateScope animate;
        for (const Key& k : keys)
            setKey(*pb, kind, frameTicks(k.frame, fps), k.value);
    }
    std::array<double, 4> out{};
    // Only the Vector2 read takes a validity interval.
    Interval valid = FOREVER;
    switch (kind) {
    case KeyKind::Float: out[0] = pb->GetFloat(value, ticks); break;
    case KeyKind::Int:
    case KeyKind::Bool: out[0] = pb->GetInt(value, ticks); break;
    case KeyKind::Vector2: {
        Point2 p;
        pb->GetValue(value, ticks, p, valid);
        out = {p.x, p.y, 0, 0};
        break;
    }
    case KeyKind::Vector3: {
        Point3 p = pb->GetPoint3(value, ticks);
        out = {p.x, p.y, p.z, 0};
        break;
    }
    case KeyKind::Vector4: {
        Point4 p = pb->GetPoint4(value, ticks);
        out = {p.x, p.y, p.z, p.w};
        break;
    }
    }
    pb->DeleteMe();
    return out;
}

} // namespace zosl::render
