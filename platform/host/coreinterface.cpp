/*
 * Hands out the single process-wide Interface, created on first call.
 */
#include "platform/host/coreinterface.h"

Interface* GetCOREInterface() {
    static Interface core;
    return &core;
}
