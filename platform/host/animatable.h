#pragma once
// Animatable: the root of every host object. It names its class, exposes its
// sub-anims (the tree the track view shows) and parameter blocks, and hands out
// the interfaces it implements.
#include "platform/host/interval.h"
#include "platform/host/strclass.h"

class BaseInterface;
class IParamBlock2;
class AssetEnumCallback;

class Animatable {
public:
    Animatable() = default;
    Animatable(const Animatable&) = delete;
    Animatable& operator=(const Animatable&) = delete;
    virtual ~Animatable() = default;

    virtual void GetClassName(MSTR& s) { s = L""; }
    virtual Class_ID ClassID() { return Class_ID(0, 0); }
    virtual SClass_ID SuperClassID() { return 0; }

    // Interfaces: by 32-bit id (older style) and by Interface_ID.
    virtual void* GetInterface(ULONG) { return nullptr; }
    virtual BaseInterface* GetInterface(Interface_ID) { return nullptr; }

    virtual int NumSubs() { return 0; }
    virtual Animatable* SubAnim(int) { return nullptr; }
    virtual MSTR SubAnimName(int) { return MSTR(); }

    virtual int NumParamBlocks() { return 0; }
    virtual IParamBlock2* GetParamBlock(int) { return nullptr; }
    virtual IParamBlock2* GetParamBlockByID(BlockID) { return nullptr; }

    virtual int RenderBegin(TimeValue, ULONG = 0) { return 1; }
    virtual int RenderEnd(TimeValue) { return 1; }

    // Lists the files the object uses (the host's asset tracking).
    virtual void EnumAuxFiles(AssetEnumCallback&, DWORD = 0) {}

    // Frees the object; the host calls this instead of delete.
    virtual void DeleteThis() { delete this; }
};
