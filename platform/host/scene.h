#pragma once
// Scene: the objects of the open scene, by name, and the scene file. The scene
// holds a reference to each named object; everything those reference belongs to
// the scene too and is saved with it. See docs/scene-file-format.md.
#include <string>
#include <vector>

#include "platform/host/reference.h"

class Scene : public ReferenceMaker {
public:
    Scene() = default;
    ~Scene() override;

    // Adds obj under name (a unique name is made when name is empty or taken) and
    // returns the name used.
    MSTR Add(ReferenceTarget* obj, const MSTR& name = MSTR());
    ReferenceTarget* Find(const MSTR& name) const;
    MSTR NameOf(ReferenceTarget* obj) const;
    bool Contains(ReferenceTarget* obj) const;
    int Count() const { return int(objects_.size()); }
    ReferenceTarget* Get(int i) const { return objects_[size_t(i)].obj; }
    // Deletes every named object, and with them whatever only they referenced.
    void Reset();

    // The scene's own Save and Load read and write whole files; a maker's
    // chunk-level ones stay reachable beside them.
    using ReferenceMaker::Load;
    using ReferenceMaker::Save;
    // Writes the scene file; false with a message on failure (the old file is kept).
    bool Save(const MSTR& path, std::string& error);
    // Replaces the scene with the file's objects and runs their post-load
    // callbacks. On failure the scene is unchanged and error says why; classes
    // this host does not know are skipped with a line in warnings.
    bool Load(const MSTR& path, std::string& error, std::vector<std::string>& warnings);

    // The same, on bytes in memory.
    bool SaveToBytes(std::vector<char>& bytes, std::string& error);
    bool LoadFromBytes(const char* data, size_t size, std::string& error, std::vector<std::string>& warnings);

    static constexpr char kMagic[8] = {'Z', 'O', 'S', 'L', 'S', 'C', 'N', '\x1A'};
    static constexpr std::uint32_t kVersion = 1;

    // ReferenceMaker.
    int NumRefs() override { return int(objects_.size()); }
    RefTargetHandle GetReference(int i) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override;
    void GetClassName(MSTR& s) override { s = L"Scene"; }

protected:
    void SetReference(int i, RefTargetHandle target) override;

private:
    struct Entry {
        MSTR name;
        ReferenceTarget* obj = nullptr;
    };
    void compact();
    std::vector<Entry> objects_;
};
