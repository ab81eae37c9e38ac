/*
 * Copies a tweak's value between its own storage and a parameter block, both ways dispatching on
 * the tweak's value kind. Bool, bool-vector and int kinds use the integer slots, Float uses the
 * float slots, and colours use the first three or four float slots. Strings are kept as UTF-8 and
 * converted at each crossing. A null block makes both calls do nothing.
 */
#include "platform/host/paramblock.h"
#include "platform/host/strclass.h"
#include "tweaks/tweak.h"

namespace {

// Writes always go to time 0, while readFromParamBlock uses the time its caller passes.
constexpr TimeValue kWriteTime = 0;

} // namespace

void TweakImpl::readFromParamBlock(IParamBlock2* block, ParamID paramId, TimeValue time) {
    if (!block)
        return;
    const int count = getComponentCount();
    switch (static_cast<TweakValueKind>(getValueKind())) {
    case TweakValueKind::Bool:
    case TweakValueKind::BoolVector:
    case TweakValueKind::Int:
        for (int j = 0; j < count; ++j)
            value_.ints[j] = block->GetInt(paramId, time, j);
        break;
    case TweakValueKind::Float:
        for (int j = 0; j < count; ++j)
            value_.floats[j] = block->GetFloat(paramId, time, j);
        break;
    case TweakValueKind::Color: {
        const Color c = block->GetColor(paramId, time, 0);
        value_.floats[0] = c.r;
        value_.floats[1] = c.g;
        value_.floats[2] = c.b;
        break;
    }
    case TweakValueKind::AColor: {
        const AColor c = block->GetAColor(paramId, time, 0);
        value_.floats[0] = c.r;
        value_.floats[1] = c.g;
        value_.floats[2] = c.b;
        value_.floats[3] = c.a;
        break;
    }
    case TweakValueKind::Texmap:
        value_.map = block->GetTexmap(paramId, time, 0);
        break;
    case TweakValueKind::String: {
        const MCHAR* text = block->GetStr(paramId, time, 0);
        // A null block string is stored as empty text.
        stringValue_ = SharedText(text ? ToUTF8(text) : std::string());
        break;
    }
    case TweakValueKind::None:
        break;
    }
}

void TweakImpl::writeToParamBlock(IParamBlock2* block, ParamID paramId) const {
    if (!block)
        return;
    const int count = getComponentCount();
    switch (static_cast<TweakValueKind>(getValueKind())) {
    case TweakValueKind::Bool:
    case TweakValueKind::BoolVector:
    case TweakValueKind::Int:
        for (int j = 0; j < count; ++j)
            block->SetValue(paramId, kWriteTime, value_.ints[j], j);
        break;
    case TweakValueKind::Float:
        for (int j = 0; j < count; ++j)
            block->SetValue(paramId, kWriteTime, value_.floats[j], j);
        break;
    case TweakValueKind::Color:
        // Color ignores the fourth float slot, which only AColor fills.
        block->SetValue(paramId, kWriteTime, Color(value_.floats[0], value_.floats[1], value_.floats[2]), 0);
        break;
    case TweakValueKind::AColor:
        block->SetValue(paramId, kWriteTime,
                        AColor(value_.floats[0], value_.floats[1], value_.floats[2], value_.floats[3]), 0);
        break;
    case TweakValueKind::Texmap:
        block->SetValue(paramId, kWriteTime, value_.map, 0);
        break;
    case TweakValueKind::String:
        block->SetValue(paramId, kWriteTime, FromUTF8(stringValue_.str()).c_str(), 0);
        break;
    case TweakValueKind::None:
        break;
    }
}
