#pragma once
// The one OSL shading system of the module, shared by every shader object:
// created by the first integrator that prepares for rendering, destroyed with
// the last integrator. Groups are built one at a time (the system keeps a
// single group under construction), so every build holds buildLock().
#include <mutex>

namespace OSL {
class ShadingSystem;
class RendererServices;
}

namespace ModuleShading {

// Registers closures with a newly created shading system; called under the
// creation lock, once per system (a later system registers them again).
using ClosureRegistrar = void (*)(OSL::ShadingSystem& system);

// Set once at start-up, before any shader object prepares for rendering.
void setClosureRegistrar(ClosureRegistrar registrar);

// The shared system, or null while none exists.
OSL::ShadingSystem* system();

// The shared system, created with `services` (and the module's texture system
// and error handler) and its attributes set when none exists yet.
OSL::ShadingSystem& acquire(OSL::RendererServices* services);

// Destroys the shared system (the last integrator is going).
void destroy();

// Held for a whole group build: ShaderGroupBegin to ShaderGroupEnd.
std::mutex& buildLock();

} // namespace ModuleShading
