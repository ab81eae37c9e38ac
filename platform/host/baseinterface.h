#pragma once
// BaseInterface: the root of every interface an object publishes by Interface_ID.
#include "platform/host/maxtypes.h"

class BaseInterface {
public:
    virtual ~BaseInterface() = default;
    virtual Interface_ID GetID() { return NULLINTERFACE_ID; }
    virtual BaseInterface* GetInterface(Interface_ID id) { return id == GetID() ? this : nullptr; }
};
