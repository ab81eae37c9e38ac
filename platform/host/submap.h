#pragma once
// ISubMap: the texture-map slots an object offers (a material's maps, a map's
// sub-maps), numbered from 0.
#include "platform/host/strclass.h"

class Texmap;
class ReferenceTarget;

class ISubMap {
public:
    virtual ~ISubMap() = default;
    virtual int NumSubTexmaps() { return 0; }
    virtual Texmap* GetSubTexmap(int) { return nullptr; }
    virtual void SetSubTexmap(int, Texmap*) {}
    virtual int SubTexmapOn(int) { return 1; }
    virtual MSTR GetSubTexmapSlotName(int) { return MSTR(); }
    virtual ReferenceTarget* GetRefTarget() = 0;
};
