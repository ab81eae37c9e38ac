// Scene files: a scene of several objects comes back with every parameter, key
// and reference; damaged files fail with a message and leave the scene alone;
// unknown classes are skipped with a warning.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "platform/host/animate.h"
#include "platform/host/checker.h"
#include "platform/host/chunkio.h"
#include "platform/host/scene.h"
#include "platform/host/stduvgen.h"
#include "test_widget.h"
#include "tests/scratch_dir.h"

namespace {

// Holds the scene that build() fills; SetUp registers Widget so that loads can create Widgets from
// the file.
struct SceneFile : ::testing::Test {
    Scene scene;
    void SetUp() override { Widget::Register(); }

    // Two widgets sharing one checker; the second widget also refers to the first.
    void build() {
        auto* a = new Widget();
        auto* b = new Widget();
        auto* checker = new Checker();
        // Names given here are what the tests look objects up by with Find after loading.
        scene.Add(a, L"alpha");
        scene.Add(b, L"beta");
        scene.Add(checker, L"checks");
        // alpha's block gets values of many types so that the round trip covers each of them.
        IParamBlock2* pa = a->pblock;
        pa->SetValue(Widget::count, 0, 42);
        pa->SetValue(Widget::enabled, 0, 0);
        pa->SetValue(Widget::corner, 0, Point4(1, 2, 3, 4));
        pa->SetValue(Widget::label, 0, L"héllo wörld ✓");
        pa->SetValue(Widget::file, 0, L"shaders/noise.osl");
        // scratch is checked after loading to be back at its default, empty; its value does not go
        // into the file.
        pa->SetValue(Widget::scratch, 0, L"not saved");
        pa->SetValue(Widget::map, 0, static_cast<Texmap*>(checker));
        // weights gets four entries; the trailing argument of the next call is the entry index, so
        // entry 3 holds -2.5.
        pa->SetCount(Widget::weights, 4);
        pa->SetValue(Widget::weights, 0, -2.5f, 3);
        pa->SetValue(Widget::steps, 0, 7, 1);
        {
            // Values set inside this scope become keys at the given times; gain's keys 2.0 at 0
            // and 6.0 at 4800 give 4.0 at 2400 after loading.
            AnimateScope animate;
            pa->SetValue(Widget::gain, 0, 2.0f);
            pa->SetValue(Widget::gain, 4800, 6.0f);
            pa->SetValue(Widget::tint, 960, Color(0.25f, 0.5f, 0.75f));
            // offset keys (1,0,0) at 100 and (3,2,1) at 200 give their midpoint (2,1,0.5) at 150.
            pa->SetValue(Widget::offset, 100, Point3(1.f, 0.f, 0.f));
            pa->SetValue(Widget::offset, 200, Point3(3.f, 2.f, 1.f));
            pa->SetValue(Widget::glow, 50, AColor(0.1f, 0.2f, 0.3f, 0.4f));
            // One key, 9.0 at 480, for weights entry 1; with a single key its value at time 0 is
            // also 9.0.
            pa->SetValue(Widget::weights, 480, 9.0f, 1);
        }
        // beta uses the same checker, so after loading both maps must point to one object.
        b->pblock->SetValue(Widget::map, 0, static_cast<Texmap*>(checker));
        // beta's slot 1 holds alpha while alpha's stays empty, which the reference test uses to
        // tell the two apart.
        b->ReplaceReference(1, a);
        checker->GetParamBlock(0)->SetValue(Checker::color2, 0, Color(0.f, 1.f, 0.f));
        // The U scale set here is read back as u_tiling 4.0.
        static_cast<StdUVGen*>(checker->GetTheUVGen())->SetUScl(4.0f, 0);
    }

    // A failed save fails the test with its error message, and the vector is returned anyway.
    std::vector<char> saved() {
        std::vector<char> bytes;
        std::string error;
        EXPECT_TRUE(scene.SaveToBytes(bytes, error)) << error;
        return bytes;
    }
};

TEST_F(SceneFile, SeveralObjectsRoundTripWithEveryParameterAndKey) {
    build();
    const std::vector<char> bytes = saved();
    Scene loaded;
    std::string error;
    std::vector<std::string> warnings;
    // ASSERT ends the test on failure, since every check below needs the loaded objects.
    ASSERT_TRUE(loaded.LoadFromBytes(bytes.data(), bytes.size(), error, warnings)) << error;
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(loaded.Count(), 3);

    auto* a = dynamic_cast<Widget*>(loaded.Find(L"alpha"));
    auto* b = dynamic_cast<Widget*>(loaded.Find(L"beta"));
    auto* checker = dynamic_cast<Checker*>(loaded.Find(L"checks"));
    ASSERT_TRUE(a && b && checker);
    IParamBlock2* pa = a->pblock;
    EXPECT_EQ(pa->GetDesc(), Widget::Desc()->GetParamBlockDesc(0));  // the class's own descriptor again
    EXPECT_EQ(pa->GetInt(Widget::count), 42);
    EXPECT_EQ(pa->GetInt(Widget::enabled), 0);
    EXPECT_EQ(pa->GetPoint4(Widget::corner), Point4(1, 2, 3, 4));
    EXPECT_STREQ(pa->GetStr(Widget::label), L"héllo wörld ✓");
    EXPECT_STREQ(pa->GetStr(Widget::file), L"shaders/noise.osl");
    EXPECT_STREQ(pa->GetStr(Widget::scratch), L"");  // transient: back to its default
    EXPECT_EQ(pa->Count(Widget::weights), 4);
    EXPECT_EQ(pa->GetFloat(Widget::weights, 0, 3), -2.5f);
    EXPECT_EQ(pa->GetInt(Widget::steps, 0, 1), 7);
    EXPECT_EQ(pa->NumKeys(Widget::gain), 2);
    EXPECT_EQ(pa->GetKeyTime(Widget::gain, 1), 4800);
    EXPECT_FLOAT_EQ(pa->GetFloat(Widget::gain, 2400), 4.0f);
    EXPECT_EQ(pa->GetColor(Widget::tint, 0), Color(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(pa->GetPoint3(Widget::offset, 150), Point3(2.f, 1.f, 0.5f));
    EXPECT_EQ(pa->GetAColor(Widget::glow, 0), AColor(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(pa->NumKeys(Widget::weights, 1), 1);
    EXPECT_FLOAT_EQ(pa->GetFloat(Widget::weights, 0, 1), 9.0f);

    // References: both widgets share the one checker; beta refers to alpha.
    EXPECT_EQ(pa->GetTexmap(Widget::map), checker);
    EXPECT_EQ(b->pblock->GetTexmap(Widget::map), checker);
    EXPECT_EQ(b->other, a);
    EXPECT_EQ(checker->GetParamBlock(0)->GetColor(Checker::color2), Color(0.f, 1.f, 0.f));
    auto* uv = dynamic_cast<StdUVGen*>(checker->GetTheUVGen());
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->GetParamBlock(0)->GetFloat(StdUVGen::u_tiling), 4.0f);

    // Saving the loaded scene gives the same bytes: nothing was lost or added.
    std::vector<char> again;
    ASSERT_TRUE(loaded.SaveToBytes(again, error));
    EXPECT_EQ(again, bytes);
}

TEST_F(SceneFile, EveryTruncationFailsCleanlyAndKeepsTheScene) {
    build();
    const std::vector<char> bytes = saved();
    Scene target;
    target.Add(new Checker(), L"keep");
    // Loads every prefix of the file, from empty to one byte short, into a scene that already
    // holds "keep".
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<char> cut(bytes.begin(), bytes.begin() + long(n));  // exact size: a sanitizer sees any over-read
        std::string error;
        std::vector<std::string> warnings;
        const bool ok = target.LoadFromBytes(cut.data(), cut.size(), error, warnings);
        // A cut exactly between top-level chunks is a complete, shorter file.
        if (ok) {
            // A successful load changed the scene, so it is reset and "keep" is added again for
            // the next prefix.
            target.Reset();
            target.Add(new Checker(), L"keep");
            continue;
        }
        // A failure has to come with a message and leave the scene as it was, with only "keep".
        EXPECT_FALSE(error.empty()) << "at " << n;
        ASSERT_EQ(target.Count(), 1) << "at " << n;
        EXPECT_NE(target.Find(L"keep"), nullptr);
    }
}

TEST_F(SceneFile, CorruptedBytesNeverCrashTheLoader) {
    build();
    const std::vector<char> bytes = saved();
    // A fixed seed gives the same 400 damaged files on every run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    int failures = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<char> damaged = bytes;
        // Each round overwrites one to four bytes with random values.
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k) {
            // rng() % (size - 12) gives 0..size-13, so at runs from 12 to the last byte.
            const size_t at = 12 + rng() % (damaged.size() - 12);  // past the header, which has its own test
            damaged[at] = char(rng());
        }
        Scene target;
        std::string error;
        std::vector<std::string> warnings;
        // A damaged file may still load when the new bytes happen to be valid; only failed loads
        // are checked, and they must leave the new scene empty.
        if (!target.LoadFromBytes(damaged.data(), damaged.size(), error, warnings)) {
            ++failures;
            EXPECT_FALSE(error.empty()) << "round " << round;
            EXPECT_EQ(target.Count(), 0);
        }
    }
    EXPECT_GT(failures, 0);  // the damage is noticed, not only survived
}

TEST_F(SceneFile, DamagedHeadersAndSizesAreReported) {
    build();
    std::vector<char> bytes = saved();
    Scene target;
    std::string error;
    std::vector<std::string> warnings;

    std::vector<char> magic = bytes;
    // Changing byte 0 has to be refused with a message naming the magic.
    magic[0] = 'X';
    EXPECT_FALSE(target.LoadFromBytes(magic.data(), magic.size(), error, warnings));
    EXPECT_NE(error.find("magic"), std::string::npos) << error;

    std::vector<char> version = bytes;
    // Byte 8 is where the version is read; the value 9 has to be reported as "version 9".
    version[8] = 9;
    EXPECT_FALSE(target.LoadFromBytes(version.data(), version.size(), error, warnings));
    EXPECT_NE(error.find("version 9"), std::string::npos) << error;

    // The first chunk claims more bytes than the file holds.
    std::vector<char> oversized = bytes;
    const std::uint32_t huge = 0x7FFFFFF0;
    // Chunks start at byte 12 with a 2-byte id and then a 4-byte size, so the first chunk's size
    // field is at 14.
    std::memcpy(oversized.data() + 12 + 2, &huge, 4);
    EXPECT_FALSE(target.LoadFromBytes(oversized.data(), oversized.size(), error, warnings));
    EXPECT_NE(error.find("claims"), std::string::npos) << error;
    EXPECT_NE(error.find("at byte 12 "), std::string::npos) << "positions count from the file's start: " << error;
    EXPECT_EQ(target.Count(), 0);

    // The first object's data chunk given twice: the object read first must
    // not be dropped on the floor (it leaked) for the second.
    auto u32 = [](const std::vector<char>& v, size_t at) { std::uint32_t x; std::memcpy(&x, v.data() + at, 4); return x; };
    // Offset of the first top-level chunk, and the header length every chunk starts with.
    constexpr size_t kObject = 12, kChunkHeader = 6;
    // Size of the whole first chunk, header included, the same reading savedObjects relies on when
    // it steps by it.
    const std::uint32_t objectSize = u32(bytes, kObject + 2);
    size_t data = kObject + kChunkHeader;
    while (bytes[data] != 0x13) data += u32(bytes, data + 2);
    const std::uint32_t dataSize = u32(bytes, data + 2);
    // Copies up to the end of that sub-chunk, then appends from its start to the file's end, so it
    // appears twice in a row.
    std::vector<char> twice(bytes.begin(), bytes.begin() + std::ptrdiff_t(data + dataSize));
    twice.insert(twice.end(), bytes.begin() + std::ptrdiff_t(data), bytes.end());
    // The first chunk now holds dataSize more bytes; raising its size field keeps the copy inside
    // it rather than after it.
    const std::uint32_t grown = objectSize + dataSize;
    std::memcpy(twice.data() + kObject + 2, &grown, 4);
    EXPECT_FALSE(target.LoadFromBytes(twice.data(), twice.size(), error, warnings));
    EXPECT_NE(error.find("has its data twice"), std::string::npos) << error;
    EXPECT_EQ(target.Count(), 0);
}

namespace {

// An object of a saved file: its class, its handle (objects are numbered in
// file order) and where each of its reference handles sits.
struct SavedObject {
    std::string cls;
    std::int32_t handle;
    std::vector<size_t> refs;
};

// Walks top-level chunks from byte 12; each has a 2-byte id and a 4-byte size that counts its
// 6-byte header, so adding the size lands on the next chunk. Only id 0x0010 chunks become objects:
// inside them, 0x0011 gives the class name as a C string 12 bytes past the sub-chunk header, and
// 0x0012 holds a 4-byte count followed by that many 4-byte handles, whose offsets are recorded.
std::vector<SavedObject> savedObjects(const std::vector<char>& bytes) {
    auto u16 = [&](size_t at) { std::uint16_t v; std::memcpy(&v, bytes.data() + at, 2); return v; };
    auto u32 = [&](size_t at) { std::uint32_t v; std::memcpy(&v, bytes.data() + at, 4); return v; };
    constexpr size_t header = 6;
    std::vector<SavedObject> out;
    for (size_t at = 12; at + header <= bytes.size(); at += u32(at + 2)) {
        if (u16(at) != 0x0010) continue;
        SavedObject o{.cls = "", .handle = std::int32_t(out.size()), .refs = {}};
        const size_t end = at + u32(at + 2);
        for (size_t in = at + header; in < end; in += u32(in + 2)) {
            if (u16(in) == 0x0011) o.cls = bytes.data() + in + header + 12;
            if (u16(in) == 0x0012)
                for (std::uint32_t r = 0; r < u32(in + header); ++r) o.refs.push_back(in + header + 4 + 4 * r);
        }
        out.push_back(o);
    }
    return out;
}

// Reads a handle at an offset recorded by savedObjects; a negative value marks an empty slot, as
// alpha's second slot shows.
std::int32_t handleAt(const std::vector<char>& bytes, size_t at) {
    std::int32_t h;
    std::memcpy(&h, bytes.data() + at, 4);
    return h;
}

} // namespace

TEST_F(SceneFile, ReferencesToTheWrongKindOfObjectOrInACycleAreRefused) {
    build();
    const std::vector<char> bytes = saved();
    const std::vector<SavedObject> objects = savedObjects(bytes);
    // Returns the nth object of a class in file order; a miss records a failure and returns an
    // empty object.
    auto find = [&](const std::string& cls, int nth = 0) {
        for (const SavedObject& o : objects)
            if (o.cls == cls && nth-- == 0) return o;
        ADD_FAILURE() << "no " << cls;
        return SavedObject{};
    };
    const SavedObject checker = find("Checker");  // 0: parameters, 1: UV generator
    const SavedObject uvgen = find("UVGen");      // 0: parameters
    // alpha holds nothing in its second slot; beta holds alpha there.
    const SavedObject alpha = handleAt(bytes, find("Widget", 0).refs[1]) < 0 ? find("Widget", 0) : find("Widget", 1);
    const SavedObject beta = alpha.handle == find("Widget", 0).handle ? find("Widget", 1) : find("Widget", 0);
    // Confirms the choice: beta's second slot holds alpha's handle.
    ASSERT_EQ(handleAt(bytes, beta.refs[1]), alpha.handle);

    // A 4-byte handle to write at a byte offset of the file.
    struct Change {
        size_t at;
        std::int32_t handle;
    };
    struct Case {
        const char* what;
        std::vector<Change> changes;
        const char* message;
    };
    // Each case rewrites handles so that a slot points to an object of the wrong kind, or so that
    // references lead back to where they started.
    const Case cases[] = {
        {.what = "a parameter block where the UV generator belongs",
         .changes = {{checker.refs[1], handleAt(bytes, checker.refs[0])}},
         .message = "reference 1 must be a UV generator, not object"},
        {.what = "a UV generator where the parameters belong",
         .changes = {{uvgen.refs[0], uvgen.handle}},
         .message = "reference 0 must be a parameter block"},
        {.what = "an object that holds itself", .changes = {{alpha.refs[1], alpha.handle}}, .message = "refers to itself"},
        {.what = "two objects that hold each other", .changes = {{alpha.refs[1], beta.handle}},
         .message = "which leads back to it"},
    };
    for (const Case& c : cases) {
        std::vector<char> damaged = bytes;
        // Writes over the old handle in place; the file size stays the same.
        for (const Change& change : c.changes) std::memcpy(damaged.data() + change.at, &change.handle, 4);
        Scene target;
        target.Add(new Checker(), L"keep");
        std::string error;
        std::vector<std::string> warnings;
        EXPECT_FALSE(target.LoadFromBytes(damaged.data(), damaged.size(), error, warnings)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // A refused load keeps what the scene held before, "keep".
        EXPECT_EQ(target.Count(), 1) << c.what;
    }
}

TEST_F(SceneFile, UnknownClassIsSkippedWithAWarning) {
    build();
    std::vector<char> bytes = saved();
    // Rename the Widget class id in the file so that this host no longer knows it.
    const std::uint32_t a = Widget::kClassID.PartA();
    int renamed = 0;
    for (size_t k = 0; k + 4 <= bytes.size(); ++k)
        if (k >= 10 && std::memcmp(bytes.data() + k, &a, 4) == 0 && bytes[k - 10] == 0x11 && bytes[k - 9] == 0) {
            // XOR with 0x5A changes one byte, so the id no longer matches Widget's.
            bytes[k] ^= 0x5A;
            ++renamed;
        }
    // Both widgets' class chunks were changed.
    ASSERT_EQ(renamed, 2);
    Scene loaded;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(loaded.LoadFromBytes(bytes.data(), bytes.size(), error, warnings)) << error;
    // One warning is expected for each skipped widget.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("unknown class 'Widget'"), std::string::npos) << warnings[0];
    // Both widgets are skipped, so of the three named objects only the checker is left.
    EXPECT_EQ(loaded.Count(), 1);  // the checker survives
    EXPECT_NE(dynamic_cast<Checker*>(loaded.Find(L"checks")), nullptr);
}

TEST_F(SceneFile, SavesAndLoadsThroughAFile) {
    build();
    const auto dir = testScratchDir();
    const std::wstring path = (dir / "two.zscn").wstring();
    std::string error;
    ASSERT_TRUE(scene.Save(path.c_str(), error)) << error;
    Scene loaded;
    std::vector<std::string> warnings;
    ASSERT_TRUE(loaded.Load(path.c_str(), error, warnings)) << error;
    EXPECT_EQ(loaded.Count(), 3);
    // A failed load names the missing file and leaves the already loaded scene as it was.
    EXPECT_FALSE(loaded.Load((dir / "missing.zscn").wstring().c_str(), error, warnings));
    EXPECT_NE(error.find("missing.zscn"), std::string::npos);
    EXPECT_EQ(loaded.Count(), 3);
    std::filesystem::remove_all(dir);
}

TEST(PostLoad, CallbacksRunByPriorityAfterReferencesAreConnected) {
    struct Recorder : PostLoadCallback {
        std::vector<int>* order;
        int p;
        Recorder(std::vector<int>* o, int pr) : order(o), p(pr) {}
        void proc(ILoad*) override { order->push_back(p); }
        int Priority() override { return p; }
    };
    std::vector<int> order;
    // c and d share priority 5, showing that equal priorities both run, between 2 and 7.
    Recorder a(&order, 7), b(&order, 2), c(&order, 5), d(&order, 5);
    // An ILoad over no bytes, used here only to hold and run callbacks.
    ILoad l(nullptr, 0);
    for (Recorder* r : {&a, &b, &c, &d}) l.RegisterPostLoadCallback(r);
    l.RunPostLoadCallbacks();
    // Lower priority values run first.
    EXPECT_EQ(order, (std::vector<int>{2, 5, 5, 7}));
    l.RunPostLoadCallbacks();  // each runs once
    EXPECT_EQ(order.size(), 4u);

    // In a scene load the callbacks see the objects wired together.
    Widget::Register();
    Scene scene;
    auto* first = new Widget();
    auto* second = new Widget();
    // Only second is added by name; first goes into the file because second's slot 1 refers to it.
    second->ReplaceReference(1, first);
    scene.Add(second, L"second");
    std::vector<char> bytes;
    std::string error;
    ASSERT_TRUE(scene.SaveToBytes(bytes, error));
    // Cleared after the save so the journal holds only what the load's callbacks record.
    Widget::loadJournal.clear();
    Scene loaded;
    std::vector<std::string> warnings;
    ASSERT_TRUE(loaded.LoadFromBytes(bytes.data(), bytes.size(), error, warnings)) << error;
    // Two entries: one widget's callback sees its block and its other reference, the other only
    // its block.
    EXPECT_EQ(Widget::loadJournal, (std::vector<std::string>{"5 block other", "5 block"}));
}

TEST(ChunkIO, ReadsNeverPassTheEndOfTheirChunk) {
    ISave s;
    // An outer chunk 0x10 holding an int32 and an inner chunk 0x20 holding "abc".
    s.BeginChunk(0x10);
    s.WriteValue(std::int32_t(7));
    s.BeginChunk(0x20);
    s.WriteCString("abc");
    s.EndChunk();
    s.EndChunk();
    const auto& bytes = s.Bytes();
    ILoad l(bytes.data(), bytes.size());
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    EXPECT_EQ(l.CurChunkID(), 0x10);
    std::int32_t v;
    ASSERT_EQ(l.ReadValue(v), IO_OK);
    EXPECT_EQ(v, 7);
    ASSERT_EQ(l.OpenChunk(), IO_OK);
    // The inner chunk's length is 4, "abc" and its terminator, so its header is not counted.
    EXPECT_EQ(l.CurChunkLength(), 4u);
    std::int64_t tooBig;
    EXPECT_EQ(l.ReadValue(tooBig), IO_ERROR);  // 8 bytes asked of a 4-byte chunk
    EXPECT_NE(l.LastError().find("past the end"), std::string::npos);
    char* text = nullptr;
    // The failed read took nothing from the chunk, so the string still comes out whole.
    ASSERT_EQ(l.ReadCStringChunk(text), IO_OK);
    EXPECT_STREQ(text, "abc");
    // The inner chunk is now used up, so even a 4-byte read fails.
    EXPECT_EQ(l.ReadValue(v), IO_ERROR);
    l.CloseChunk();
    // After its one inner chunk, the outer chunk holds no more chunks.
    EXPECT_EQ(l.OpenChunk(), IO_END);
    l.CloseChunk();
    // With the outer chunk closed as well, the input itself is at its end.
    EXPECT_EQ(l.OpenChunk(), IO_END);
}

} // namespace
