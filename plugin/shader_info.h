#pragma once
// A shader object as one JSON document: its class, message log, output lists
// and selections, and its tweaks with their parameters in the tweak block.
#include <nlohmann/json.hpp>

#include "plugin/zephra_osl_mtl.h"
#include "plugin/zephra_osl_tex.h"

nlohmann::json describeShaderObject(ZephraOSLTex& object);
nlohmann::json describeShaderObject(ZephraOSLMtl& object);

// The name of a tweak type ("Float3", "Texmap", "Unsupported", ...).
const char* tweakTypeName(TweakType type);
