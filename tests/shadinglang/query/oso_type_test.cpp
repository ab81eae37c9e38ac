// The value predicates of the object-code type, which the compiler, the query
// and the runtime all classify types with: one value versus an array of them,
// and closures and structs apart from the simple types they are stored as.
#include <gtest/gtest.h>

#include "shadinglang/query/oso.h"

namespace {

struct PredicateCase {
    const char* type;
    bool isInt = false, isFloat = false, isString = false, isTriple = false, isMatrix = false;
    bool isClosure = false, isClosureBased = false, isStruct = false, isStructBased = false;
    bool isFloatBased = false;
};

const PredicateCase kCases[] = {
    {.type = "int", .isInt = true},
    {.type = "float", .isFloat = true, .isFloatBased = true},
    {.type = "string", .isString = true},
    {.type = "color", .isTriple = true, .isFloatBased = true},
    {.type = "normal", .isTriple = true, .isFloatBased = true},
    {.type = "matrix", .isMatrix = true, .isFloatBased = true},
    // Arrays are none of the one-value kinds.
    {.type = "float[3]"},
    {.type = "point[]"},
    {.type = "matrix[2]"},
    // A closure is stored as a color but is no triple.
    {.type = "closure color", .isClosure = true, .isClosureBased = true},
    {.type = "closure color[2]", .isClosureBased = true},
    // A struct is stored as an unknown simple type but is not unknown.
    {.type = "struct pair", .isStruct = true, .isStructBased = true},
    {.type = "struct pair[4]", .isStructBased = true},
};

TEST(OsoType, PredicatesTellOneValueFromArraysClosuresAndStructs) {
    for (const PredicateCase& c : kCases) {
        SCOPED_TRACE(c.type);
        OSL::oso::Type t;
        ASSERT_TRUE(OSL::oso::parseType(c.type, t));
        EXPECT_EQ(t.isInt(), c.isInt);
        EXPECT_EQ(t.isFloat(), c.isFloat);
        EXPECT_EQ(t.isString(), c.isString);
        EXPECT_EQ(t.isTriple(), c.isTriple);
        EXPECT_EQ(t.isMatrix(), c.isMatrix);
        EXPECT_EQ(t.isClosure(), c.isClosure);
        EXPECT_EQ(t.isClosureBased(), c.isClosureBased);
        EXPECT_EQ(t.isStruct(), c.isStruct);
        EXPECT_EQ(t.isStructBased(), c.isStructBased);
        EXPECT_EQ(t.isFloatBased(), c.isFloatBased);
        EXPECT_FALSE(t.isUnknown());
        EXPECT_FALSE(t.isVoid());
    }
}

TEST(OsoType, ElementKindLooksThroughArraysButNotIntoStructs) {
    OSL::oso::Type t;
    ASSERT_TRUE(OSL::oso::parseType("point[]", t));
    EXPECT_TRUE(t.elementIs(OIIO::TypePoint));
    EXPECT_FALSE(t.elementIs(OIIO::TypeVector));
    EXPECT_EQ(t.element().str(), "point");

    ASSERT_TRUE(OSL::oso::parseType("closure color[2]", t));
    EXPECT_TRUE(t.elementIs(OIIO::TypeColor));
    EXPECT_EQ(t.element().str(), "closure color");

    ASSERT_TRUE(OSL::oso::parseType("struct pair", t));
    EXPECT_FALSE(t.elementIs(OIIO::TypeUnknown));

    EXPECT_TRUE(OSL::oso::Type().isUnknown());
    ASSERT_TRUE(OSL::oso::parseType("void", t));
    EXPECT_TRUE(t.isVoid());
}

}  // namespace
