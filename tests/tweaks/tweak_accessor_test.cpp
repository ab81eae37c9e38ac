// The scripting interface's errors that a shader loaded from a script cannot
// produce: a missing table, a lost tweak block or enumerator, and tweak types
// that only the static pool has.
#include <gtest/gtest.h>

#include "test_shader_object.h"
#include "tweaks/tweak_accessor.h"

namespace {

// Drives AbstractTweakAccessor into error paths that a real shader cannot reach, by changing a
// loaded widgets.oso object underneath it: retyping tweak 4, hiding or emptying its enumerator,
// and deleting its tweak blocks. NoEnumeratorObject carries the switches, and Accessor gives the
// smallest concrete overrides. errorOf turns a thrown TweakAccessorInterface::Error into its text,
// so each case compares one string. Each switch a test turns on is turned back off before the next
// case in that test.
const std::string kWidgets = std::string(ZOSL_SOURCE_DIR) + "/tests/tweaks/data/widgets.oso";

class NoEnumeratorObject : public TestShaderObject {
public:
    bool enumerate = true;
    // An enumerator that reaches none of the tweaks the object counts.
    bool reachNone = false;
    TweakEnumerator* createTweakEnumerator() override {
        if (reachNone)
            return new TweakEnumeratorImpl<OSLTweak>(unreachable_);
        // With enumerate false, creation returns null, which the accessor reports as "no tweaks".
        return enumerate ? TestShaderObject::createTweakEnumerator() : nullptr;
    }

private:
    GrowableArray<OSLTweak> unreachable_;
};

class Accessor : public AbstractTweakAccessor {
public:
    using AbstractTweakAccessor::AbstractTweakAccessor;
    FPInterfaceDesc* GetDesc() override { return nullptr; }

protected:
    // Constant answers, so these overrides take no part in the errors under test.
    bool lastLoadSucceeded() override { return true; }
    bool openInQuickShader(const MCHAR*) override { return false; }
};

// Returns the message of the accessor Error the call throws, or "no error" if it returns normally;
// any other exception type passes through to gtest.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const TweakAccessorInterface::Error& e) {
        return e.what();
    }
    return "no error";
}

class AccessorErrors : public ::testing::Test {
protected:
    void SetUp() override {
        object_.setShaderFile(kWidgets);
        ASSERT_TRUE(object_.rebuild().ok());
    }
    NoEnumeratorObject object_;
    Accessor accessor_{object_};
};

TEST_F(AccessorErrors, TextsBeyondWhatShadersGive) {
    FPValue nullTable = FPValue::Array(nullptr);
    const int floatTweak = 4; // IntBoundsOnFloat
    // Retyped as a three-component vector, so setting it from a null table fails with "value: null
    // tab".
    object_.tweaks()[floatTweak].setType(TweakType::Float3);
    EXPECT_EQ(errorOf([&] { accessor_.setTweakValue(floatTweak, nullTable); }), "value: null tab");

    object_.tweaks()[floatTweak].setType(TweakType::Unsupported);
    FPValue value;
    EXPECT_EQ(errorOf([&] { accessor_.getTweakValue(value, floatTweak); }), "getTweak: unknown tweak type");
    EXPECT_EQ(errorOf([&] { accessor_.setTweakValue(floatTweak, FPValue::Float(1)); }), "setTweak: unknown tweak type");

    object_.enumerate = false;
    EXPECT_EQ(errorOf([&] { accessor_.getTweakValue(value, 0); }), "no tweaks");
    object_.enumerate = true;
    object_.reachNone = true;
    EXPECT_EQ(errorOf([&] { accessor_.getTweakValue(value, 0); }), "tweak with specified id not found");
    EXPECT_EQ(errorOf([&] { accessor_.setTweakValue(0, FPValue::Float(1)); }), "tweak with specified id not found");
    object_.reachNone = false;

    object_.deleteTweakBlocks();
    EXPECT_EQ(errorOf([&] { accessor_.getTweak(FPValue::Int(1)); }), "no group exists");
    EXPECT_EQ(errorOf([&] { accessor_.getTweak(FPValue::Int(0)); }), "'tweak': tweak not found");
}

TEST_F(AccessorErrors, RefusedVectorComponentRestoresTheOthers) {
    // The block takes the first component and refuses the second (outside
    // the parameter's range of 0 to 1): the first gets its old value back.
    const int floatTweak = 4;
    IParamBlock2* block = object_.tweakBlock();
    const float before = block->GetFloat(ParamID(floatTweak));
    auto table = std::make_shared<Tab<FPValue>>();
    // 0.5 is accepted, 2.0 is refused, and the call as a whole returns false with the block's old
    // value back in place.
    for (double x : {0.5, 2.0, 1e30})
        table->push_back(FPValue::Double(x));
    object_.tweaks()[floatTweak].setType(TweakType::Float3);
    EXPECT_FALSE(accessor_.setTweakValue(floatTweak, FPValue::Array(table)));
    EXPECT_EQ(block->GetFloat(ParamID(floatTweak)), before);
}

TEST_F(AccessorErrors, VisitorSeesEveryTweakUntilItStops) {
    std::vector<std::string> names;
    // The visitor's result says whether to go on: after the third name, size 3 is not below 3, so
    // it returns false and the walk stops with exactly three names in block order.
    accessor_.forEachTweakValue([&](const FPValue&, int index, const char* name) {
        EXPECT_EQ(index, int(names.size()));
        names.push_back(name);
        return names.size() < 3;
    });
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "Boxed");
}

// Vector tweak types no shader input gives (the static pool's) refuse a
// scalar with the text of their row.
TEST_F(AccessorErrors, VectorTypesNameWhatTheyTake) {
    struct Case {
        TweakType type;
        const char* error;
    };
    // Only Float4 also names Color among the forms it takes; the others differ only in the point
    // type and the element count.
    const Case cases[] = {
        {.type = TweakType::Bool2, .error = "Point2 or Array<2> of Boolean, Integer, Float or Double expected"},
        {.type = TweakType::Float2, .error = "Point2 or Array<2> of Boolean, Integer, Float or Double expected"},
        {.type = TweakType::Int3, .error = "Point3 or Array<3> of Boolean, Integer, Float or Double expected"},
        {.type = TweakType::Bool4, .error = "Point4 or Array<4> of Boolean, Integer, Float or Double expected"},
        {.type = TweakType::Float4, .error = "Point4, Color or Array<4> of Boolean, Integer, Float or Double expected"},
    };
    const int tweak = 4; // IntBoundsOnFloat
    for (const Case& c : cases) {
        // Every case retypes the same tweak 4 and passes a scalar; the int streamed after the
        // check identifies the failing type.
        object_.tweaks()[tweak].setType(c.type);
        EXPECT_EQ(errorOf([&] { accessor_.setTweakValue(tweak, FPValue::Float(1)); }), c.error)
            << static_cast<int>(c.type);
    }
}

} // namespace
