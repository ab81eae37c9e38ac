// The tweak list and the generated tweak block of real shaders, against
// values worked out by hand from the shaders' parameters and metadata.
#include "tests/corpus.h"
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/host/strclass.h"
#include "test_shader_object.h"
#include "tweaks/tweak.h"

namespace {

// Compares the tweak list and the generated parameter block descriptor of several shaders with
// hand-written expectations. realShaders gives one ShaderCase per file: optionally every tweak
// name in order, a few tweaks described in full by Expect, and the expected colour and alpha
// output lists. The parameterised test loads each file, finds each checked tweak by name, and
// passes it with its index to checkTweak. checkTweak compares type, texts, values and presets,
// then uses that index as the ParamID to check the descriptor entry's type, control, range and
// flags. The shipping-shader cases depend on the corpus and pass through ZOSL_REQUIRE_CORPUS.
const std::string kShipping = corpus::root().string() + "/realworld/3ds Max Shipping Shaders/";
const std::string kFixtures = std::string(ZOSL_SOURCE_DIR) + "/tests/tweaks/data/";

// One expected preset: its label and its value components, compared with what presetComponents
// returns.
struct Preset {
    std::string label;
    std::vector<float> value; // one number for Int and Float presets
};

// Test-side names for block control kinds, turned into host constants by hostControl; None means
// the tweak must have no descriptor entry.
enum class Control { None, Spinner, CheckBox, Swatch, EditBox, MapButton };

// One expected tweak. Empty optionals are not checked.
struct Expect {
    std::string name;
    TweakType type;
    std::vector<float> value;            // leading components
    // Empty means no label, and checkTweak then expects both the display name and the parameter
    // name to fall back to the tweak name.
    std::string label = "";
    // An empty help requires an empty description, not just any description.
    std::string help = "";               // prefix of the help text
    // Compared by exact count, so an empty list means the tweak must have no presets at all.
    std::vector<Preset> presets = {};
    int currentPreset = -1;
    Control control = Control::None;     // None: no block parameter
    // Only checked when control is not None.
    ParamType2 paramType = TYPE_VOID;
    // Empty requires the descriptor entry to have no range at all.
    std::optional<std::pair<float, float>> range = {};
};

constexpr float kBig = 1e9f;
// Bounds expected when the shader gives none: plus and minus 1e9, read as integers for Int
// parameters and as floats otherwise.
const std::pair<float, float> kIntFull{-1000000000.0f, 1000000000.0f};
const std::pair<float, float> kFloatFull{-kBig, kBig};

// None, like any value not listed, ends at TYPE_NOCONTROL.
ControlType2 hostControl(Control c) {
    switch (c) {
    case Control::Spinner: return TYPE_SPINNER;
    case Control::CheckBox: return TYPE_SINGLECHEKBOX;
    case Control::Swatch: return TYPE_COLORSWATCH;
    case Control::EditBox: return TYPE_EDITBOX;
    case Control::MapButton: return TYPE_TEXMAPBUTTON;
    case Control::None: break;
    }
    return TYPE_NOCONTROL;
}

// The numbers of a preset value, whatever host form carries them.
std::vector<float> presetComponents(const TweakPreset& preset) {
    const FPValue& v = preset.value;
    // Int and Float presets give one number, colours three, float tables one per element; any
    // other type gives an empty list, which fails against any expectation with numbers.
    switch (v.type) {
    case TYPE_INT:
        return {static_cast<float>(v.i)};
    case TYPE_FLOAT:
        return {v.f};
    case TYPE_COLOR:
        return {v.v.x, v.v.y, v.v.z};
    case TYPE_FLOAT_TAB: {
        std::vector<float> values;
        // A null table gives an empty list.
        if (v.tab)
            for (const FPValue& e : *v.tab)
                values.push_back(e.f);
        return values;
    }
    default:
        return {};
    }
}

// id is the tweak's position in the list, which is also its ParamID in the generated descriptor.
void checkTweak(const OSLTweak& tweak, const Expect& e, const ParamBlockDesc2& desc, ParamID id) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(tweak.getName().str(), e.name);
    EXPECT_EQ(tweak.getType(), e.type);
    EXPECT_EQ(tweak.getLabel().str(), e.label);
    EXPECT_EQ(tweak.getDisplayName().str(), e.label.empty() ? e.name : e.label);
    // Only a prefix is compared, so a help of "A" passes for any description starting with A.
    EXPECT_EQ(tweak.getDescription().str().substr(0, e.help.size()), e.help);
    if (e.help.empty()) {
        EXPECT_TRUE(tweak.getDescription().empty());
    }
    for (std::size_t i = 0; i < e.value.size(); ++i) {
        // Float and Color kinds keep their components in float data, all others in int data; for
        // those the expected float is cast to int, so 0.8 would compare as 0.
        if (tweak.getValueKind() == static_cast<int>(TweakValueKind::Float) ||
            tweak.getValueKind() == static_cast<int>(TweakValueKind::Color)) {
            EXPECT_FLOAT_EQ(tweak.getFloatData()[i], e.value[i]) << "component " << i;
        } else {
            EXPECT_EQ(tweak.getIntData()[i], static_cast<int>(e.value[i])) << "component " << i;
        }
    }

    const TweakPresetArray* presets = tweak.getPresets();
    ASSERT_NE(presets, nullptr);
    // Fatal, so a count mismatch ends the check before e.presets is indexed out of range.
    ASSERT_EQ(presets->count(), static_cast<int>(e.presets.size()));
    for (int i = 0; i < presets->count(); ++i) {
        EXPECT_EQ((*presets)[i].label.str(), e.presets[static_cast<std::size_t>(i)].label);
        EXPECT_EQ(presetComponents((*presets)[i]), e.presets[static_cast<std::size_t>(i)].value) << "preset " << i;
    }
    EXPECT_EQ(tweak.getPresetIndex(), e.currentPreset);

    const ParamDef* def = desc.FindParamDef(id);
    // No control expected means no descriptor entry, and nothing further is checked.
    if (e.control == Control::None) {
        EXPECT_EQ(def, nullptr);
        return;
    }
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->type, e.paramType);
    EXPECT_EQ(def->ctrl_type, hostControl(e.control));
    // Numbers and colours animate; texts and maps do not.
    EXPECT_EQ(def->IsAnimatable(), e.paramType != TYPE_STRING && e.paramType != TYPE_TEXMAP);
    // The parameter's internal name follows the same label-or-name rule as the display name.
    EXPECT_EQ(def->int_name, FromUTF8(e.label.empty() ? e.name : e.label));
    EXPECT_EQ(def->has_range, e.range.has_value());
    // Int parameters keep bounds in the integer field, so kIntFull's floats are cast: -1e9f
    // becomes -1000000000.
    if (e.range && def->type == TYPE_INT) {
        EXPECT_EQ(def->range_low.i, static_cast<int>(e.range->first));
        EXPECT_EQ(def->range_high.i, static_cast<int>(e.range->second));
    } else if (e.range) {
        EXPECT_FLOAT_EQ(def->range_low.f[0], e.range->first);
        EXPECT_FLOAT_EQ(def->range_high.f[0], e.range->second);
    }
    if (e.control == Control::MapButton) {
        // A map button's parameter names the sub-texture slot equal to its own id.
        EXPECT_EQ(def->sub_texno, id);
    }
    if (e.control == Control::Spinner) {
        // Int spinners are expected with scale -1 and float spinners with 0.05.
        EXPECT_FLOAT_EQ(def->scale, def->type == TYPE_INT ? -1.0f : 0.05f);
    }
}

struct ShaderCase {
    std::string file;
    // Empty skips the full-order comparison, as for UberNoise.
    std::vector<std::string> names; // every tweak, in order
    std::vector<Expect> checked;    // the tweaks looked at closely
    std::vector<std::string> colourOutputs;
    std::vector<std::string> alphaOutputs;
};

// Expect rows are positional: name, type, value, label, help, presets, current preset, control,
// parameter type, range.
std::vector<ShaderCase> realShaders() {
    using T = TweakType;
    // The current preset is the first one equal to the default: Twins' 4 matches indices 0 and 1
    // and expects 0, Unmatched's 7 matches none and expects -1, and Mode's 2 matches "Two" at
    // index 1.
    return {
        {kShipping + "Falloff.oso",
         {"Face", "Away", "Coordspace", "FalloffDirection", "Type", "Power"},
         {
             {"Face", T::Color, {0, 0, 0}, "", "", {}, -1, Control::Swatch, TYPE_RGBA},
             {"Away", T::Color, {1, 1, 1}, "", "", {}, -1, Control::Swatch, TYPE_RGBA},
             // A popup on a string gives a map button and no presets.
             {"Coordspace", T::Texmap, {0, 0}, "", "world, object, cmera, shader, screen, NDC, raster", {}, -1,
              Control::MapButton, TYPE_TEXMAP},
             {"FalloffDirection", T::Float3, {0, 0, 1}, "Falloff Direction", "Chooses the direction of falloff.", {},
              -1, Control::Spinner, TYPE_FLOAT_TAB, kFloatFull},
             {"Type", T::Int, {0}, "", "Perpendicular/Parallel : Sets",
              {{"Perpendicular/Parallel", {0}}, {"Towards/Away", {1}}}, 0, Control::Spinner, TYPE_INT, kIntFull},
             {"Power", T::Float, {1}, "", "Adjusts the curve of how the falloff is applied.", {}, -1,
              Control::Spinner, TYPE_FLOAT, std::pair{0.01f, 100.0f}},
         },
         {"Out"},
         {"MixAmount"}},
        {kShipping + "Noise.oso",
         {"UVW", "Scale", "Type", "Octaves", "Lacunarity", "Gain", "StepFunction", "LowStep", "HiStep", "Normalize",
          "Amplitude", "Phase"},
         {
             // Defaults computed at run time are not valid defaults: zero.
             {"UVW", T::Float3, {0, 0, 0}, "", "The UVW coordinate to use.", {}, -1, Control::Spinner,
              TYPE_FLOAT_TAB, kFloatFull},
             {"Type", T::Texmap, {0, 0}, "", "Use perlin, uperlin", {}, -1, Control::MapButton, TYPE_TEXMAP},
             {"Octaves", T::Int, {4}, "", "Hos many layers", {}, -1, Control::Spinner, TYPE_INT, kIntFull},
             {"StepFunction", T::Int, {1}, "Step Function", "Enables a per-layer smoothstep", {}, -1,
              Control::CheckBox, TYPE_BOOL},
             {"HiStep", T::Float, {0.8f}, "High Step", "High threshold", {}, -1, Control::Spinner, TYPE_FLOAT,
              std::pair{-1.0f, 1.0f}},
         },
         {},
         {"Out"}},
        {kShipping + "UberNoise.oso",
         {},
         {
             {"Type", T::Int, {0}, "", "Pick noise type from the list",
              {{"Simplex", {-1}}, {"Perlin", {0}}, {"Fractal", {1}}, {"Cell", {2}}, {"Worley Classic (Voronoi)", {3}},
               {"Worley Manhattan", {4}}, {"Worley Chebychev", {5}}, {"Worley Minkowski 0.5", {6}},
               {"Worley Minkowski 4", {7}}},
              1, Control::Spinner, TYPE_INT, kIntFull},
             {"Iterations", T::Int, {3}, "", "Hos many layers", {}, -1, Control::Spinner, TYPE_INT,
              std::pair{1.0f, 20.0f}},
             {"Mode", T::Int, {0}, "", "The layer combination mode", {{"Add", {0}}, {"Relative", {1}}, {"Multiply", {2}}},
              0, Control::Spinner, TYPE_INT, kIntFull},
             {"LayerDistort", T::Int, {1}, "Layer Distortion", "Enables a per layer distortion", {}, -1,
              Control::CheckBox, TYPE_BOOL},
         },
         {"Color", "CellRandomness"},
         {"Float"}},
        {kShipping + "SimpleTiles.oso",
         {"UVW", "Scale", "TileMode", "U_Count", "V_Count", "TilingOffset", "GapWidth", "Radius", "Edge", "EdgeBump",
          "ColorBump", "GapColor", "TileColor1", "TileColor2", "TileColor3"},
         {
             {"TileMode", T::Int, {0}, "Tiling Mode", "Choose the kind of tile pattern",
              {{"Checker Tiles", {1}}, {"Running/Stack Bond", {0}}, {"English Bond", {2}},
               {"Fine Running/Stack Bond", {3}}, {"Twist Box", {4}}},
              1, Control::Spinner, TYPE_INT, kIntFull},
             {"U_Count", T::Float, {2}, "Tiles in U", "", {}, -1, Control::Spinner, TYPE_FLOAT,
              std::pair{1e-6f, 1e6f}},
             {"GapColor", T::Color, {0.2f, 0.2f, 0.2f}, "Gap Color", "The color of the gap", {}, -1, Control::Swatch,
              TYPE_RGBA},
         },
         {"Col"},
         {"Bump"}},
        {kShipping + "ColorSpace.oso",
         {"FromSpace", "ToSpace", "In"},
         {
             // A mapper on a string has no presets either.
             {"FromSpace", T::Texmap, {0, 0}, "From space:", "", {}, -1, Control::MapButton, TYPE_TEXMAP},
         },
         {"Out"},
         {}},
        {kFixtures + "presets.oso",
         {"Tone", "Axis", "Rounded", "Level", "Named", "Unreadable"},
         {
             {"Tone", T::Color, {0.5f, 0.5f, 0.5f}, "", "", {{"Warm", {1, 0.5f, 0}}, {"Grey", {0.5f, 0.5f, 0.5f}}}, 1,
              Control::Swatch, TYPE_RGBA},
             {"Axis", T::Float3, {1, 0, 0}, "", "", {{"0 0 1", {0, 0, 1}}, {"1 0 0", {1, 0, 0}}}, 1, Control::Spinner,
              TYPE_FLOAT_TAB, kFloatFull},
             // Integer presets truncate toward zero.
             {"Rounded", T::Int, {2}, "", "", {{"Half", {2}}, {"Minus", {-1}}}, 0, Control::Spinner, TYPE_INT,
              kIntFull},
             {"Level", T::Float, {3}, "", "", {{"1", {1}}, {"2", {2}}, {"3", {3}}}, 2, Control::Spinner, TYPE_FLOAT,
              kFloatFull},
             {"Named", T::Float, {1}, "", "", {{"low", {0}}, {"high", {1}}}, 1, Control::Spinner, TYPE_FLOAT,
              kFloatFull},
             {"Unreadable", T::Int, {0}, "", "", {}, -1, Control::Spinner, TYPE_INT, kIntFull},
         },
         {},
         {}},
        {kFixtures + "widgets.oso",
         {"Boxed", "Lowered", "FloatBounds", "IntBounds", "IntBoundsOnFloat", "Text", "Map", "Choice", "Mode",
          "Unmatched", "Twins", "EmptyOptions", "Amount", "Unlabelled", "TwoLabels", "HelpFirst", "DescriptionFirst",
          "WrongWidget", "NoDefault", "Tint", "Facing"},
         {
             {"Boxed", T::Int, {1}, "", "", {}, -1, Control::CheckBox, TYPE_BOOL},
             {"Lowered", T::Int, {5}, "", "", {}, -1, Control::Spinner, TYPE_INT, kIntFull},
             {"FloatBounds", T::Int, {3}, "", "", {}, -1, Control::Spinner, TYPE_INT, kIntFull},
             {"IntBounds", T::Int, {3}, "", "", {}, -1, Control::Spinner, TYPE_INT, std::pair{1.0f, 8.0f}},
             {"IntBoundsOnFloat", T::Float, {0.5f}, "", "", {}, -1, Control::Spinner, TYPE_FLOAT, kFloatFull},
             {"Text", T::String, {}, "", "", {}, -1, Control::EditBox, TYPE_STRING},
             {"Map", T::Texmap, {0, 0}, "", "", {}, -1, Control::MapButton, TYPE_TEXMAP},
             {"Choice", T::Texmap, {0, 0}, "", "", {}, -1, Control::MapButton, TYPE_TEXMAP},
             {"Mode", T::Int, {2}, "", "", {{"One", {1}}, {"Two", {2}}, {"Three", {3}}}, 1, Control::Spinner,
              TYPE_INT, kIntFull},
             {"Unmatched", T::Int, {7}, "", "", {{"One", {1}}, {"Two", {2}}}, -1, Control::Spinner, TYPE_INT,
              kIntFull},
             {"Twins", T::Int, {4}, "", "", {{"Four", {4}}, {"Also four", {4}}}, 0, Control::Spinner, TYPE_INT,
              kIntFull},
             {"EmptyOptions", T::Int, {1}, "", "", {}, -1, Control::Spinner, TYPE_INT, kIntFull},
             {"Amount", T::Float, {0.25f}, "", "", {{"Low", {0.1f}}, {"Quarter", {0.25f}}, {"High", {0.9f}}}, 1,
              Control::Spinner, TYPE_FLOAT, kFloatFull},
             {"TwoLabels", T::Int, {1}, "First", "", {}, -1, Control::Spinner, TYPE_INT, kIntFull},
             {"HelpFirst", T::Float, {0}, "", "B", {}, -1, Control::Spinner, TYPE_FLOAT, kFloatFull},
             {"DescriptionFirst", T::Float, {0}, "", "A", {}, -1, Control::Spinner, TYPE_FLOAT, kFloatFull},
             // The first "widget" entry is not a string, so there is no widget.
             {"WrongWidget", T::Int, {5}, "", "", {}, -1, Control::Spinner, TYPE_INT, kIntFull},
             {"NoDefault", T::Float, {0}, "", "", {}, -1, Control::Spinner, TYPE_FLOAT, kFloatFull},
             {"Tint", T::Color, {0.2f, 0.3f, 0.4f, 0}, "", "", {}, -1, Control::Swatch, TYPE_RGBA},
             {"Facing", T::Float3, {0, 0, 1}, "", "", {}, -1, Control::Spinner, TYPE_FLOAT_TAB,
              std::pair{-1.0f, 1.0f}},
         },
         {},
         {}},
    };
}

// Lets gtest print a case as its file path rather than as raw bytes.
void PrintTo(const ShaderCase& c, std::ostream* os) { *os << c.file; }

class RealShaderTweaks : public ::testing::TestWithParam<ShaderCase> {};

TEST_P(RealShaderTweaks, TweakListAndBlockMatchTheShader) {
    ZOSL_REQUIRE_CORPUS();
    const ShaderCase& c = GetParam();
    TestShaderObject object;
    object.setShaderFile(c.file);
    const ErrorCode result = object.rebuild();
    ASSERT_TRUE(result.ok()) << result.message();

    const auto& tweaks = object.tweaks();
    // An empty names list skips the full-order check.
    if (!c.names.empty()) {
        std::vector<std::string> names;
        for (const OSLTweak& t : tweaks)
            names.push_back(t.getName().str());
        EXPECT_EQ(names, c.names);
    }
    ASSERT_NE(object.tweakDesc(), nullptr);
    for (const Expect& e : c.checked) {
        int index = -1;
        // The scan keeps the last match, so with duplicate names the later tweak's index would be
        // used as its ParamID.
        for (int i = 0; i < tweaks.count(); ++i)
            if (tweaks[i].getName() == e.name)
                index = i;
        ASSERT_GE(index, 0) << e.name;
        checkTweak(tweaks[index], e, *object.tweakDesc(), static_cast<ParamID>(index));
    }
    EXPECT_EQ(object.colourOutputs, c.colourOutputs);
    EXPECT_EQ(object.alphaOutputs, c.alphaOutputs);
    // A clean load logs nothing; a case with more than 200 inputs would fail here on the warning.
    EXPECT_TRUE(object.messages.empty());
}

std::string caseName(const ::testing::TestParamInfo<ShaderCase>& info) {
    // The test name is the base name up to its first dot: ".../Falloff.oso" gives "Falloff".
    std::string file = info.param.file.substr(info.param.file.rfind('/') + 1);
    return file.substr(0, file.find('.'));
}

// realShaders() runs once at registration, building every case before any test starts.
INSTANTIATE_TEST_SUITE_P(Shaders, RealShaderTweaks, ::testing::ValuesIn(realShaders()), caseName);

} // namespace
