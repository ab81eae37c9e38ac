#include "osl/module_shading.h"

#include <atomic>

#include "osl/texture_system.h"
#include "platform/renderer/progress_callback.h"
#include "shadinglang/runtime/oslexec.h"

namespace ModuleShading {

namespace {

std::mutex creationLock;
std::atomic<OSL::ShadingSystem*> shared{nullptr};
std::atomic<ClosureRegistrar> registrar{nullptr};
std::atomic<unsigned> forgottenShaders{0};

// What the shared system reports while shaders run (a closure the module
// does not know, native code left out) concerns no one shader object: it goes
// to the renderer's log, or to the standard handler outside a render. The
// system reports each message once.
class ModuleLog final : public OIIO::ErrorHandler {
public:
    void operator()(int errcode, const std::string& msg) override {
        ZephraUtils::ZephraProgressCallback* log = ZephraUtils::getZephraProgressCallback();
        if (!log) {
            OIIO::ErrorHandler::operator()(errcode, msg);
            return;
        }
        switch (errcode & 0xFFFF0000) {
        case EH_WARNING: log->warning("OSL: %s", msg.c_str()); break;
        case EH_ERROR:
        case EH_SEVERE: log->error("OSL: %s", msg.c_str()); break;
        default: break;
        }
    }
};

OIIO::ErrorHandler& errorHandler() {
    static ModuleLog handler;
    return handler;
}

} // namespace

void setClosureRegistrar(ClosureRegistrar r) { registrar.store(r); }

OSL::ShadingSystem* system() { return shared.load(std::memory_order_acquire); }

OSL::ShadingSystem& acquire(OSL::RendererServices* services) {
    if (OSL::ShadingSystem* existing = system())
        return *existing;
    std::lock_guard<std::mutex> lock(creationLock);
    if (OSL::ShadingSystem* existing = system())
        return *existing;
    OSL::ShadingSystem* created = OSL::ShadingSystem::create(services, &ZephraTextureSystem::instance(), &errorHandler());
    created->attribute("lockgeom", 1);
    created->attribute("opt_elide_unconnected_outputs", 0);
    created->attribute("llvm_optimize", 3);
    if (ClosureRegistrar r = registrar.load())
        r(*created);
    shared.store(created, std::memory_order_release);
    return *created;
}

void destroy() {
    std::lock_guard<std::mutex> lock(creationLock);
    if (OSL::ShadingSystem* s = shared.exchange(nullptr))
        OSL::ShadingSystem::destroy(s);
}

unsigned loadedShaderVersion() { return forgottenShaders.load(); }

void noteShaderForgotten() { ++forgottenShaders; }

std::mutex& buildLock() {
    static std::mutex lock;
    return lock;
}

} // namespace ModuleShading
