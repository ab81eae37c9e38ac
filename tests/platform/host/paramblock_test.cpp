// Parameter blocks: typed values with ranges, null strings, keys with linear
// interpolation, change notifications, descriptor replacement.
#include <gtest/gtest.h>

#include "platform/host/animate.h"
#include "platform/host/checker.h"
#include "test_widget.h"

namespace {

// Each test gets a new Widget and its block; TearDown deletes the widget with DeleteMe.
struct Block : ::testing::Test {
    Widget* w = new Widget();
    IParamBlock2* pb = w->pblock;
    void TearDown() override { w->DeleteMe(); }
};

TEST_F(Block, NewBlockHoldsTheDescriptorDefaults) {
    EXPECT_EQ(pb->GetInt(Widget::count), 5);
    EXPECT_EQ(pb->GetFloat(Widget::gain), 1.0f);
    EXPECT_EQ(pb->GetInt(Widget::enabled), 1);
    EXPECT_EQ(pb->GetColor(Widget::tint), Color(1.0f, 0.5f, 0.0f));
    EXPECT_EQ(pb->GetAColor(Widget::glow), AColor(0.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(pb->GetStr(Widget::label), nullptr);  // never set: null, not empty
    EXPECT_STREQ(pb->GetStr(Widget::scratch), L"");
    // weights is a table of three entries.
    EXPECT_EQ(pb->Count(Widget::weights), 3);
    EXPECT_EQ(pb->GetOwner(), w);
}

TEST_F(Block, SetsOutsideTheRangeOrOfTheWrongKindAreRefused) {
    struct Case {
        ParamID id;
        double value;
        bool accepted;
    };
    // count accepts 0 to 150 and gain 0 to 1000, both inclusive. One step past either end, or any
    // value below zero, is refused.
    const Case cases[] = {{Widget::count, 150, true}, {Widget::count, 151, false}, {Widget::count, -1, false},
                          {Widget::count, 0, true},   {Widget::gain, 0.0, true},   {Widget::gain, 1000.0, true},
                          {Widget::gain, 1000.5, false}, {Widget::gain, -0.001, false}};
    for (const Case& c : cases) {
        // count is set as an int and gain as a float, so only the range decides each case.
        const BOOL ok = c.id == Widget::count ? pb->SetValue(c.id, 0, int(c.value)) : pb->SetValue(c.id, 0, float(c.value));
        EXPECT_EQ(ok != 0, c.accepted) << "param " << c.id << " value " << c.value;
    }
    // Refused sets leave the value alone: count's last accepted value was 0 and gain's was 1000.
    EXPECT_EQ(pb->GetInt(Widget::count), 0);  // the last accepted value stays
    EXPECT_EQ(pb->GetFloat(Widget::gain), 1000.0f);

    EXPECT_FALSE(pb->SetValue(Widget::count, 0, 2.5f));       // float into integer
    EXPECT_FALSE(pb->SetValue(Widget::label, 0, 3));          // integer into string
    EXPECT_FALSE(pb->SetValue(Widget::tint, 0, Point4()));    // four components into RGB
    EXPECT_FALSE(pb->SetValue(Widget::weights, 0, 1.0f, 3));  // past the table
    EXPECT_FALSE(pb->SetValue(ParamID(99), 0, 1));            // unknown id
    EXPECT_TRUE(pb->SetValue(Widget::gain, 0, 3));            // integer widens into float
    EXPECT_EQ(pb->GetFloat(Widget::gain), 3.0f);
}

TEST_F(Block, TexmapParameterIsAReferenceOfTheBlock) {
    auto* checker = new Checker();
    ASSERT_TRUE(pb->SetValue(Widget::map, 0, static_cast<Texmap*>(checker)));
    EXPECT_EQ(pb->GetTexmap(Widget::map), checker);
    // Setting the map makes the block a dependent of it.
    EXPECT_EQ(checker->NumDependents(), 1);
    // A change inside the map reaches the block's owner with the map's parameter id.
    w->received.clear();
    checker->GetParamBlock(0)->SetValue(Checker::color1, 0, Color(1.f, 0.f, 0.f));
    ASSERT_FALSE(w->received.empty());
    // The message carries the block's map parameter id, not the checker's own color1 id.
    EXPECT_EQ(w->received.back(), "80:" + std::to_string(Widget::map));
    auto* notAMap = new Widget();
    // A reference target that is not a map is refused.
    EXPECT_FALSE(pb->SetValue(Widget::map, 0, static_cast<ReferenceTarget*>(notAMap)));
    notAMap->DeleteMe();
    pb->SetValue(Widget::map, 0, static_cast<Texmap*>(nullptr));  // releases the checker
    EXPECT_EQ(pb->GetTexmap(Widget::map), nullptr);
}

TEST_F(Block, KeysInterpolateLinearlyAndHoldOutsideTheirRange) {
    {
        AnimateScope animate;
        pb->SetValue(Widget::gain, 0, 2.0f);
        // gain is 2 at 0 and 4 at 4800, so it is 3 at 2400 and 2.5 at 1200. Before the first key
        // it holds 2, and after the last it holds 4.
        pb->SetValue(Widget::gain, 4800, 4.0f);
        pb->SetValue(Widget::count, 0, 10);
        // count goes from 10 to 13 over 300, so at 100 it is 11.
        pb->SetValue(Widget::count, 300, 13);
        pb->SetValue(Widget::tint, 100, Color(0.f, 0.f, 0.f));
        // Halfway, at 150, tint is half of (1, 2, 4).
        pb->SetValue(Widget::tint, 200, Color(1.f, 2.f, 4.f));
        pb->SetValue(Widget::flags, 100, 1);
    }
    EXPECT_EQ(pb->NumKeys(Widget::gain), 2);
    EXPECT_FLOAT_EQ(pb->GetFloat(Widget::gain, 2400), 3.0f);
    EXPECT_FLOAT_EQ(pb->GetFloat(Widget::gain, 1200), 2.5f);
    EXPECT_FLOAT_EQ(pb->GetFloat(Widget::gain, -100), 2.0f);
    EXPECT_FLOAT_EQ(pb->GetFloat(Widget::gain, 9600), 4.0f);
    EXPECT_EQ(pb->GetInt(Widget::count, 100), 11);
    EXPECT_EQ(pb->GetInt(Widget::count, 250), 13);  // 12.5 rounds to 13
    EXPECT_EQ(pb->GetColor(Widget::tint, 150), Color(0.5f, 1.f, 2.f));
    EXPECT_EQ(pb->GetInt(Widget::flags, 99), 1);  // a single key holds everywhere

    Interval between = FOREVER;
    float v;
    pb->GetValue(Widget::gain, 2400, v, between);
    // Between keys the value holds only at that instant.
    EXPECT_EQ(between, Interval(2400, 2400));
    Interval after = FOREVER;
    pb->GetValue(Widget::gain, 6000, v, after);
    // After the last key the value holds from 4800 on, without end.
    EXPECT_EQ(after, Interval(4800, TIME_PosInfinity));

    // Outside animate mode a keyed parameter still takes the change as a key.
    pb->SetValue(Widget::gain, 2400, 10.0f);
    EXPECT_EQ(pb->NumKeys(Widget::gain), 3);
    EXPECT_FLOAT_EQ(pb->GetFloat(Widget::gain, 1200), 6.0f);
    // Parameters that are not animatable never take keys.
    AnimateScope animate;
    pb->SetValue(Widget::corner, 100, Point4(1, 2, 3, 4));
    EXPECT_EQ(pb->NumKeys(Widget::corner), 0);
    // The set still changes the single value, which then holds at any time.
    EXPECT_EQ(pb->GetPoint4(Widget::corner, -5000), Point4(1, 2, 3, 4));
}

TEST_F(Block, KeysFurtherApartThanAnIntReachesInterpolate) {
    {
        AnimateScope animate;
        pb->SetValue(Widget::gain, -2000000000, 0.0f);
        // The keys lie 4e9 apart, more than an int holds. At 0 the result is the midpoint 2, and
        // at 1e9, three quarters of the way, it is 3.
        pb->SetValue(Widget::gain, 2000000000, 4.0f);
    }
    EXPECT_FLOAT_EQ(pb->GetFloat(Widget::gain, 0), 2.0f);
    EXPECT_FLOAT_EQ(pb->GetFloat(Widget::gain, 1000000000), 3.0f);
}

TEST_F(Block, ChangesNotifyTheOwnerWithTheParameterIdUnlessSuspended) {
    w->received.clear();
    pb->SetValue(Widget::gain, 0, 2.0f);
    pb->SetValue(Widget::weights, 0, 5.0f, 2);
    int tab = -1;
    // Reports the last notified parameter and, through tab, its table index 2.
    EXPECT_EQ(pb->LastNotifyParamID(tab), Widget::weights);
    EXPECT_EQ(tab, 2);
    pb->EnableNotifications(FALSE);
    pb->SetValue(Widget::count, 0, 7);
    pb->EnableNotifications(TRUE);
    // One message per set made while notifications were on, gain then weights; the set of count
    // while they were off sent none.
    EXPECT_EQ(w->received, (std::vector<std::string>{"80:1", "80:10"}));
    EXPECT_EQ(pb->LastNotifyParamID(), Widget::count);  // remembered even when silent
    // 200 is past count's range.
    pb->SetValue(Widget::count, 0, 200);                 // refused: no message
    EXPECT_EQ(w->received.size(), 2u);
}

TEST_F(Block, ReplacingTheDescriptorKeepsParametersOfTheSameIdAndType) {
    pb->SetValue(Widget::gain, 0, 7.0f);
    pb->SetValue(Widget::count, 0, 9);
    // A descriptor with gain unchanged, count retyped to float, a new id 40 and no tint.
    ParamBlockDesc2 next(0, L"next", 0, nullptr, 0);
    next.AddParam(Widget::gain, L"gain", TYPE_FLOAT, 0);                   // same id and type
    next.AddParam(Widget::count, L"count", TYPE_FLOAT, 0).Default(-1.0f);  // type changed
    next.AddParam(40, L"fresh", TYPE_INT, 0).Default(4);
    pb->SetDesc(&next);
    EXPECT_EQ(pb->NumParams(), 3);
    EXPECT_EQ(pb->GetFloat(Widget::gain), 7.0f);
    // count's type changed, so it takes the new default -1 rather than keeping 9.
    EXPECT_EQ(pb->GetFloat(Widget::count), -1.0f);
    EXPECT_EQ(pb->GetInt(40), 4);
    EXPECT_EQ(pb->FindParamDef(Widget::tint), nullptr);
    // next is destroyed at the end of the test body, before TearDown deletes the widget, so the
    // block is pointed back at Widget's own descriptor first.
    pb->SetDesc(Widget::Desc()->GetParamBlockDesc(0));
}

TEST_F(Block, ResetRestoresDefaultsAndDropsKeys) {
    AnimateOn();
    pb->SetValue(Widget::gain, 10, 3.0f);
    AnimateOff();
    pb->SetValue(Widget::label, 0, L"x");
    // Reset drops the key set at 10 and the label, returning gain to 1 and the label to null
    // rather than empty.
    Widget::Desc()->Reset(w);
    EXPECT_EQ(pb->NumKeys(Widget::gain), 0);
    EXPECT_EQ(pb->GetFloat(Widget::gain, 10), 1.0f);
    EXPECT_EQ(pb->GetStr(Widget::label), nullptr);
}

} // namespace
