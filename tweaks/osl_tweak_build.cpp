/*
 * Turns one queried OSL shader parameter into a tweak. The name comes from the parameter, and the
 * help text and label from its widget metadata. The parameter's base type then picks a builder
 * that sets the tweak type and default value, and a popup or mapper widget finally adds presets
 * parsed from its options text. Presets come last because their parsing depends on the type the
 * builder chose.
 */
#include "tweaks/dropbox_presets.h"
#include "tweaks/tweak.h"
#include "tweaks/widget_metadata.h"

namespace {

using OIIO::TypeDesc;

// String parameters become texture-map tweaks with a null map unless the widget is "string"; only
// then is the string default stored.
void buildString(OSLTweak& tweak, const ShaderParameter& parameter, const std::string& widget) {
    tweak.setType(TweakType::Texmap);
    tweak.setTexmap(nullptr);
    if (widget != "string")
        return;
    tweak.setType(TweakType::String);
    tweak.setStringValue(SharedText());
    if (parameter.validdefault && !parameter.sdefault.empty())
        tweak.setStringValue(SharedText(parameter.sdefault[0].string()));
}

void buildInt(OSLTweak& tweak, const ShaderParameter& parameter, const std::string& widget) {
    tweak.setType(TweakType::Int);
    int value = 0;
    if (parameter.validdefault && !parameter.idefault.empty())
        value = parameter.idefault[0];
    // The type stays Int; the generated block and the dialog show a check box.
    if (widget == "checkBox")
        value = value != 0 ? 1 : 0;
    tweak.intData()[0] = value;
}

void buildFloat(OSLTweak& tweak, const ShaderParameter& parameter) {
    float buffer[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const int aggregate = parameter.type.aggregate;
    // Defaults are copied only while validdefault holds, up to four components and only as far as
    // fdefault reaches; the rest stay zero, so a VEC3 fills three and a scalar one.
    for (int i = 0; i < aggregate && i < 4 && parameter.validdefault; ++i)
        if (static_cast<std::size_t>(i) < parameter.fdefault.size())
            buffer[i] = parameter.fdefault[static_cast<std::size_t>(i)];
    for (int i = 0; i < 4; ++i)
        tweak.floatData()[i] = buffer[i];
    if (aggregate == TypeDesc::SCALAR)
        tweak.setType(TweakType::Float);
    else if (aggregate == TypeDesc::VEC3)
        tweak.setType(parameter.type.vecsemantics == TypeDesc::COLOR ? TweakType::Color : TweakType::Float3);
    else
        tweak.setType(TweakType::Unsupported);
}

} // namespace

void OSLTweak::buildFromParameter(const OSL::OSLQuery::Parameter& parameter) {
    setName(SharedText(parameter.name.string()));

    const WidgetMetadata metadata = readWidgetMetadata(parameter);
    setDescription(SharedText(metadata.description));
    setLabel(SharedText(metadata.label));

    switch (parameter.type.basetype) {
    case TypeDesc::STRING:
        buildString(*this, parameter, metadata.widget);
        break;
    case TypeDesc::INT:
        buildInt(*this, parameter, metadata.widget);
        break;
    case TypeDesc::FLOAT:
        buildFloat(*this, parameter);
        break;
    default:
        setType(TweakType::Unsupported);
        break;
    }

    if (metadata.widget == "popup" || metadata.widget == "mapper") {
        std::string options;
        findStringMetadata(parameter, {"options"}, options);
        // An empty options text skips parsing and leaves the presets as they are.
        if (!options.empty())
            setPresets(presetsFromOptions(getType(), options, metadata.widget == "mapper"));
    }
}
