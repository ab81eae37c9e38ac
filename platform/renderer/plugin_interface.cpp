/*
 * Looks up an object's extension interface by id and links a found one to the asker.
 */
#include "platform/renderer/plugin_interface.h"

namespace ZephraUtils {

PluginInterface* PluginInterface::queryInterface(PluginBase& object, int id) {
    PluginInterface* found = object.getInterface(id);
    if (found)
        found->attachedTo = this;
    return found;
}

} // namespace ZephraUtils
