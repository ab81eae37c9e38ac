/*
 * Checks the plugin's exported entry points as the host calls them: the library description, class
 * count and version, and the two class descriptors reached through LibClassDesc by index. It then
 * follows each descriptor into the material-browser interface, renderer compatibility and the
 * texture object it creates. The last test ties LibShutdown and LibInitialize to the recent-files
 * list. Shutdown writes the list to a file under TMPDIR and the first initialize reads it back, so
 * the test points TMPDIR at a scratch folder and puts it back afterwards.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/host/classdesc.h"
#include "plugin/class_descs.h"
#include "plugin/plugin_entry.h"
#include "plugin/zephra_osl_tex.h"
#include "ui/recent_files.h"
#include "tests/scratch_dir.h"

namespace {

// A renderer class descriptor whose only varying answer is ClassID, so that IsMtlRenderCompatible
// can be tried against a matching and a non-matching renderer id; Create makes nothing.
class RendererDesc : public ClassDesc {
public:
    explicit RendererDesc(Class_ID id) : id_(id) {}
    int IsPublic() override { return 1; }
    void* Create(BOOL) override { return nullptr; }
    const MCHAR* ClassName() override { return L"renderer"; }
    SClass_ID SuperClassID() override { return 0; }
    Class_ID ClassID() override { return id_; }
    const MCHAR* Category() override { return L""; }

private:
    Class_ID id_;
};

// Index 0 is the texture and index 1 the material; 2 and -1 both lie outside the two classes and
// give nullptr.
TEST(PluginEntry, ListsTwoClassesWithTheirIdentities) {
    EXPECT_STREQ(LibDescription(), L"ZephraOSL plugin");
    EXPECT_EQ(LibNumberClasses(), 2);
    EXPECT_EQ(LibVersion(), 0x4E203200u);
    EXPECT_EQ(LibClassDesc(2), nullptr);
    EXPECT_EQ(LibClassDesc(-1), nullptr);

    ClassDesc* tex = LibClassDesc(0);
    ClassDesc* mtl = LibClassDesc(1);
    ASSERT_TRUE(tex && mtl);
    EXPECT_STREQ(tex->ClassName(), L"ZephraOSLTex");
    EXPECT_STREQ(tex->InternalName(), L"ZephraOSLTex");
    EXPECT_EQ(tex->SuperClassID(), SClass_ID(0xC10));
    EXPECT_EQ(tex->ClassID(), Class_ID(0x0A8F5DB2, 0x12B03F34));
    EXPECT_STREQ(mtl->ClassName(), L"ZephraOSLMtl");
    EXPECT_EQ(mtl->SuperClassID(), SClass_ID(0xC00));
    EXPECT_EQ(mtl->ClassID(), Class_ID(0x11087CDC, 0x4B78480C));
    // The plain Category is empty; the browser category is reported separately through the
    // interface checked in the next test.
    EXPECT_STREQ(tex->Category(), L"");
}

TEST(PluginEntry, BrowserCategoryAndRendererCompatibility) {
    // GetInterface returns void*, so each result is cast to the browser-entry interface; a null
    // answer for either descriptor stops the test at the ASSERT before anything is dereferenced.
    auto* tex = static_cast<IMaterialBrowserEntryInfo*>(LibClassDesc(0)->GetInterface(IMATERIAL_BROWSER_ENTRY_INFO_INTERFACE));
    auto* mtl = static_cast<IMaterialBrowserEntryInfo*>(LibClassDesc(1)->GetInterface(IMATERIAL_BROWSER_ENTRY_INFO_INTERFACE));
    ASSERT_TRUE(tex && mtl);
    EXPECT_STREQ(tex->GetEntryCategory(), L"Maps\\Zephra");
    EXPECT_STREQ(mtl->GetEntryCategory(), L"Materials\\Zephra");

    // Compatibility follows the renderer's ClassID: the one built with kZephraRendererClassId is
    // accepted for the texture, and the other id is refused for both texture and material.
    RendererDesc zephra(kZephraRendererClassId), other(Class_ID(0x73BAB286, 0x77F8FD0D));
    EXPECT_TRUE(IsMtlRenderCompatible(*LibClassDesc(0), zephra));
    EXPECT_FALSE(IsMtlRenderCompatible(*LibClassDesc(0), other));
    EXPECT_FALSE(IsMtlRenderCompatible(*LibClassDesc(1), other));
}

TEST(PluginEntry, ObjectOffersItsInterfacesAndFourReferences) {
    // Create(FALSE) gives a new texture that this test owns until DeleteMe at the end.
    auto* tex = static_cast<ZephraOSLTex*>(LibClassDesc(0)->Create(FALSE));
    // An interface id is answered with the matching base subobject, so the expected pointer is the
    // static_cast of tex to that base, not tex itself.
    EXPECT_EQ(tex->GetInterface(ULONG(0x08092015)), static_cast<ShaderMtlInterface*>(tex));
    auto* props = static_cast<PropertyManagerInterface*>(tex->GetInterface(ULONG(0x00C7DA50)));
    ASSERT_TRUE(props);
    // The folder the build places beside the test programs.
    EXPECT_EQ(std::filesystem::path(props->getProperty(0)).filename(), "zephraosl");
    // Only property 0 exists; index 1 yields nullptr.
    EXPECT_EQ(props->getProperty(1), nullptr);
    // Right after Create, the main block exists, reference 1 is set, and param block id 0 resolves
    // to the main block.
    EXPECT_EQ(tex->NumRefs(), 4);
    EXPECT_TRUE(tex->mainBlock());
    EXPECT_TRUE(tex->GetReference(1));
    EXPECT_EQ(tex->GetParamBlockByID(0), tex->mainBlock());
    EXPECT_EQ(tex->SubAnimName(2), MSTR(L"ZephraOSL Tweaks"));
    EXPECT_EQ(tex->getShaderFileType(), 0);
    // Evaluation settings are sampled when a render begins.
    tex->mainBlock()->SetValue(MainBlock::clamp_shader_result, 0, 1);
    // RenderBegin(0) returns 1, and after it clampResult reports the value written to the main
    // block just before.
    EXPECT_EQ(tex->RenderBegin(0), 1);
    EXPECT_TRUE(tex->clampResult());
    // Starting from FOREVER, Update at time 10 narrows the interval to start 10 and end 11.
    Interval valid = FOREVER;
    tex->Update(10, valid);
    EXPECT_EQ(valid.Start(), 10);
    EXPECT_EQ(valid.End(), 11);
    tex->DeleteMe();
}

TEST(PluginEntry, ShutdownWritesRecentFilesThatStartReadsBack) {
    // A temporary folder of the test's own, so a real list is never touched.
    const std::filesystem::path tmp = testScratchDir();
    // previous records whether TMPDIR was set and saved keeps its text (empty when unset), so the
    // end of the test can restore or unset it.
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    ASSERT_EQ(setenv("TMPDIR", tmp.c_str(), 1), 0);
    // defaultFile is derived from TMPDIR at the time of the call, so after setenv it lies inside
    // the scratch folder.
    EXPECT_EQ(RecentFiles::defaultFile(), (tmp / "osl3DSDUV2018x64.mru").wstring());
    RecentFiles::instance().clear();
    RecentFiles::instance().add(L"/shaders/kept.osl");
    // Clearing the in-memory list after shutdown shows that the entry seen after LibInitialize
    // came back from the file.
    ASSERT_EQ(LibShutdown(), 1);
    RecentFiles::instance().clear();
    ASSERT_EQ(LibInitialize(), 1);
    ASSERT_GE(RecentFiles::instance().count(), 1);
    // The entry added before shutdown is back, at index 0.
    EXPECT_EQ(RecentFiles::instance().at(0), L"/shaders/kept.osl");
    // The module starts once: a second call reads nothing more.
    RecentFiles::instance().clear();
    LibInitialize();
    EXPECT_EQ(RecentFiles::instance().count(), 0);
    // The scratch folder is removed and TMPDIR is restored to its saved text, or unset if it had
    // no value before.
    std::filesystem::remove_all(tmp);
    if (previous)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

} // namespace
