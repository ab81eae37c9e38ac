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

// Counts the shaders any object has dropped from the shared system (to load
// them again): a group built before a drop may hold code its shader no
// longer has, so no object keeps such a group for another render.
unsigned loadedShaderVersion();
void noteShaderForgotten();

// Held for a whole group build: ShaderGroupBegin to ShaderGroupEnd.
std::mutex& buildLock();

} // namespace ModuleShading
