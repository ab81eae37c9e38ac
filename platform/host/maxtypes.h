#pragma once
// Basic types of the host SDK: integer aliases, class and interface identities, and
// the time base (ticks). Every other host header builds on these.
#include <climits>
#include <cstdint>
#include <functional>

using BOOL = int;
using UINT = unsigned int;
using ULONG = unsigned long;
using DWORD = std::uint32_t;
using USHORT = unsigned short;
using UWORD = unsigned short;
using BYTE = unsigned char;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

// Window and module handles are opaque: the host runs headless.
using HWND = void*;
using HINSTANCE = void*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Wide text is the host's own text type.
using MCHAR = wchar_t;
#define _M(x) L##x

// Time in ticks; the host counts 4800 ticks per second.
using TimeValue = int;
inline constexpr TimeValue TIME_TICKSPERSEC = 4800;
inline constexpr TimeValue TIME_NegInfinity = INT_MIN;
inline constexpr TimeValue TIME_PosInfinity = INT_MAX;

inline constexpr double TicksToSec(TimeValue t) { return double(t) / TIME_TICKSPERSEC; }
// To the nearest tick: a time in seconds rarely holds its ticks exactly (frame 7
// at 24 fps is 0.291666... s), and cutting the fraction off lands a tick early.
inline constexpr TimeValue SecToTicks(double s) {
    return TimeValue(s * TIME_TICKSPERSEC + (s < 0 ? -0.5 : 0.5));
}

using SClass_ID = ULONG;
using ParamID = short;
using BlockID = short;
using MapID = short;
using FunctionID = short;
using StringResID = int;

// Super class ids of the classes the host knows.
inline constexpr SClass_ID REF_MAKER_CLASS_ID = 0x00000100;
inline constexpr SClass_ID REF_TARGET_CLASS_ID = 0x00000200;
inline constexpr SClass_ID MATERIAL_CLASS_ID = 0xC00;
inline constexpr SClass_ID TEXMAP_CLASS_ID = 0xC10;
inline constexpr SClass_ID UVGEN_CLASS_ID = 0x0000C20;
inline constexpr SClass_ID PARAMETER_BLOCK2_CLASS_ID = 0x00000082;
inline constexpr SClass_ID RENDERER_CLASS_ID = 0x00000F00;

// A class's identity: two 32-bit words, unique across all plug-ins.
class Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Class_ID&) const = default;
    constexpr bool operator<(const Class_ID& o) const { return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_); }

private:
    ULONG a_ = 0xFFFFFFFF;
    ULONG b_ = 0xFFFFFFFF;
};

// An interface's identity, as published through GetInterface(Interface_ID).
class Interface_ID {
public:
    constexpr Interface_ID() = default;
    constexpr Interface_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Interface_ID&) const = default;
    constexpr bool operator<(const Interface_ID& o) const { return a_ < o.a_ || (a_ == o.a_ && b_ < o.b_); }

private:
    ULONG a_ = 0xFFFFFFFF;
    ULONG b_ = 0xFFFFFFFF;
};

inline constexpr Interface_ID NULLINTERFACE_ID(0, 0);

template <> struct std::hash<Class_ID> {
    size_t operator()(const Class_ID& c) const noexcept { return std::hash<unsigned long long>()((ULONG(c.PartA()) * 0x9E3779B97F4A7C15ull) ^ c.PartB()); }
};
