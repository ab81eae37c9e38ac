/*
 * Keeps a process-wide, mutex-guarded table that maps material class names to factories, ordered
 * by name. findMaterialClass returns a pointer to the stored factory itself, which a later
 * registration under the same name overwrites. materialClassNames lists the names in sorted order.
 */
#include "platform/renderer/material_registry.h"

#include "platform/renderer/render_mtl.h"

#include <map>
#include <mutex>

namespace zosl::render {

namespace {

struct Registry {
    std::mutex mutex;
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, MaterialFactory, std::less<>> classes;
};

Registry& registry() {
    // A function-local static is built on first use, so registration from static initialisers in
    // other files finds a ready table.
    static Registry r;
    return r;
}

} // namespace

void registerMaterialClass(std::string name, MaterialFactory factory) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.classes[std::move(name)] = std::move(factory);
}

const MaterialFactory* findMaterialClass(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : &it->second;
}

std::vector<std::string> materialClassNames() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> names;
    for (const auto& [name, factory] : r.classes)
        names.push_back(name);
    return names;
}

} // namespace zosl::render
