#include "osl/texture_system.h"

// A function-local static, built on the first call with thread-safe initialisation.
ZephraTextureSystem& ZephraTextureSystem::instance() {
    static ZephraTextureSystem system;
    return system;
}
