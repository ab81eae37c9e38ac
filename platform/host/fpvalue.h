#pragma once
// FPValue: a value passed to or returned from a published function. It carries
// its kind (a ParamType2 code) and one of: integer, float, double, boolean,
// Point2/3/4, Color, AColor, string, texture map, array of values, or the script
// value `undefined`.
#include <memory>
#include <string>

#include "platform/host/color.h"
#include "platform/host/paramtype.h"
#include "platform/host/point2.h"
#include "platform/host/strclass.h"
#include "platform/host/tab.h"

class Texmap;

class FPValue {
public:
    ParamType2 type = TYPE_VOID;
    int i = 0;
    float f = 0;
    double d = 0;
    Point4 v;        // Point2/3/4, Color and AColor components in order
    MSTR s;
    Texmap* map = nullptr;
    std::shared_ptr<Tab<FPValue>> tab;  // an Array; may be null (a missing table)

    FPValue() = default;

    static FPValue Int(int x) { FPValue r; r.type = TYPE_INT; r.i = x; return r; }
    static FPValue Float(float x) { FPValue r; r.type = TYPE_FLOAT; r.f = x; return r; }
    static FPValue Double(double x) { FPValue r; r.type = TYPE_DOUBLE; r.d = x; return r; }
    static FPValue Bool(bool x) { FPValue r; r.type = TYPE_BOOL; r.i = x ? 1 : 0; return r; }
    static FPValue FromPoint2(const Point2& p) { FPValue r; r.type = TYPE_POINT2; r.v = {p.x, p.y, 0, 0}; return r; }
    static FPValue FromPoint3(const Point3& p) { FPValue r; r.type = TYPE_POINT3; r.v = {p.x, p.y, p.z, 0}; return r; }
    static FPValue FromPoint4(const Point4& p) { FPValue r; r.type = TYPE_POINT4; r.v = p; return r; }
    static FPValue FromColor(const Color& c) { FPValue r; r.type = TYPE_COLOR; r.v = {c.r, c.g, c.b, 0}; return r; }
    static FPValue FromAColor(const AColor& c) { FPValue r; r.type = TYPE_ACOLOR; r.v = {c.r, c.g, c.b, c.a}; return r; }
    static FPValue String(const MCHAR* x) { FPValue r; r.type = TYPE_TSTR; r.s = x; return r; }
    static FPValue FromTexmap(Texmap* m) { FPValue r; r.type = TYPE_TEXMAP; r.map = m; return r; }
    static FPValue Array(std::shared_ptr<Tab<FPValue>> t) { FPValue r; r.type = TYPE_FPVALUE_TAB; r.tab = std::move(t); return r; }
    static FPValue Undefined() { FPValue r; r.type = TYPE_VALUE; return r; }

    bool IsUndefined() const { return type == TYPE_VALUE || type == TYPE_VOID; }
    Point2 GetPoint2() const { return {v.x, v.y}; }
    Point3 GetPoint3() const { return {v.x, v.y, v.z}; }
    Point4 GetPoint4() const { return v; }
    Color GetColor() const { return {v.x, v.y, v.z}; }
    AColor GetAColor() const { return {v.x, v.y, v.z, v.w}; }

    bool operator==(const FPValue& o) const;
};
