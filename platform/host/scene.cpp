/*
 * Keeps the scene's named top-level objects as the references of a Scene maker, and writes and
 * reads them as a chunked binary file. Saving numbers every object reachable from the named ones,
 * depth first. Each object is written with its class, its reference handles and its own data,
 * followed by the list of named roots, all behind a magic number and a version. Loading reads all
 * object chunks into a side list and checks handles, slot kinds and cycles. It then connects the
 * references, and only then replaces the current objects.
 */
#include "platform/host/scene.h"
#include "platform/host/widepath.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "platform/host/chunkio.h"
#include "platform/host/classdirectory.h"
#include "platform/host/fileresolution.h"
#include "platform/host/mtlbase.h"

namespace fs = std::filesystem;

namespace {

constexpr USHORT kObjectChunk = 0x0010;
constexpr USHORT kClassChunk = 0x0011;
constexpr USHORT kRefsChunk = 0x0012;
constexpr USHORT kDataChunk = 0x0013;
constexpr USHORT kRootsChunk = 0x0020;

// Files above 2 GiB are refused before any buffer is allocated.
constexpr size_t kMaxSceneBytes = size_t(1) << 31;

// Formats a class for messages as its name and both class-id parts in eight-digit hex, e.g. 'Foo'
// (0x00000001, 0x0000ABCD).
std::string classLabel(const std::wstring& name, std::uint32_t a, std::uint32_t b) {
    return fmt::format("'{}' (0x{:08X}, 0x{:08X})", ToUTF8(name), a, b);
}

// One object read from the file, before references are connected.
struct LoadedObject {
    ReferenceTarget* obj = nullptr;
    // Handles into the file's object list, one per reference slot; -1 marks an empty slot.
    std::vector<std::int32_t> refs;
};

void setSceneDirectory(const MSTR& path) {
    // A relative path is made absolute against the working directory before its parent is taken.
    const fs::path dir = fs::absolute(WideToPath(path.str())).parent_path();
    IFileResolutionManager::GetInstance()->SetSceneDirectory(PathToWide(dir).c_str());
}

} // namespace

// Destruction deletes every named object, as Reset does.
Scene::~Scene() { Reset(); }

RefTargetHandle Scene::GetReference(int i) { return i >= 0 && i < Count() ? objects_[size_t(i)].obj : nullptr; }

// The scene's reference slots are its entries, so the reference machinery writes straight into
// objects_; a deleted object leaves a null entry that compact later removes.
void Scene::SetReference(int i, RefTargetHandle target) {
    if (i >= 0 && i < Count()) objects_[size_t(i)].obj = target;
}

// Changes to held objects need no reaction here.
RefResult Scene::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) { return REF_SUCCEED; }

void Scene::compact() {
    // Dropping null entries shifts later slots down, which targets don't notice, since they record
    // the maker and not the slot index.
    std::erase_if(objects_, [](const Entry& e) { return e.obj == nullptr; });
}

MSTR Scene::Add(ReferenceTarget* obj, const MSTR& name) {
    if (!obj) return MSTR();
    // Adding an object already present returns its existing name and changes nothing.
    if (Contains(obj)) return NameOf(obj);
    compact();
    MSTR use = name;
    // A missing or taken name becomes a base plus a three-digit counter. The base is the requested
    // name, else the class name, else Object; e.g. if Box is taken, Box001 is tried, then Box002.
    if (use.isNull() || Find(use)) {
        MSTR base = name;
        if (base.isNull()) obj->GetClassName(base);
        if (base.isNull()) base = L"Object";
        for (int n = 1;; ++n) {
            use.printf(L"%ls%03d", base.data(), n);
            if (!Find(use)) break;
        }
    }
    // The entry starts out null, so ReplaceReference registers the scene as a dependent and fills
    // the slot through SetReference.
    objects_.push_back({use, nullptr});
    ReplaceReference(Count() - 1, obj);
    // A material or map without a name takes the scene name.
    if (auto* mb = dynamic_cast<MtlBase*>(obj); mb && mb->GetName().isNull()) mb->SetName(use);
    return use;
}

ReferenceTarget* Scene::Find(const MSTR& name) const {
    // Entries cleared by a deletion are skipped, so their names never match.
    for (const Entry& e : objects_)
        if (e.obj && e.name == name) return e.obj;
    return nullptr;
}

MSTR Scene::NameOf(ReferenceTarget* obj) const {
    for (const Entry& e : objects_)
        if (e.obj == obj) return e.name;
    return MSTR();
}

bool Scene::Contains(ReferenceTarget* obj) const {
    if (!obj) return false;
    for (const Entry& e : objects_)
        if (e.obj == obj) return true;
    return false;
}

void Scene::Reset() {
    // The scene keeps its references while each object is deleted, so deleting one
    // never frees another named object behind the loop's back; each deletion clears
    // its own slot (and every other holder's reference, scripts' included).
    for (size_t i = 0; i < objects_.size(); ++i)
        if (ReferenceTarget* t = objects_[i].obj) t->DeleteMe();
    // By now each slot has been nulled by its object's deletion; this drops the entries
    // themselves.
    objects_.clear();
}

bool Scene::SaveToBytes(std::vector<char>& bytes, std::string& error) {
    // Compacting first gives every root written below a live object with a handle.
    compact();
    // Number every object reachable from the named ones, depth first.
    std::vector<ReferenceTarget*> order;
    std::map<ReferenceTarget*, std::int32_t> handle;
    std::vector<ReferenceTarget*> stack;
    // Roots are pushed in reverse so they pop, and are numbered, in list order; references are
    // pushed in reverse for the same reason. E.g. roots A and B, with A referencing C, number A 0,
    // C 1 and B 2.
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) stack.push_back(it->obj);
    while (!stack.empty()) {
        ReferenceTarget* t = stack.back();
        stack.pop_back();
        // Skipping numbered objects writes a shared object once and ends cycles.
        if (!t || handle.count(t)) continue;
        handle[t] = std::int32_t(order.size());
        order.push_back(t);
        for (int i = t->NumRefs() - 1; i >= 0; --i) stack.push_back(t->GetReference(i));
    }

    ISave s;
    // Each object becomes an object chunk holding a class chunk, a refs chunk and a data chunk
    // with whatever Save writes.
    for (ReferenceTarget* t : order) {
        s.BeginChunk(kObjectChunk);
        s.BeginChunk(kClassChunk);
        MSTR className;
        t->GetClassName(className);
        s.WriteValue(std::uint32_t(t->SuperClassID()));
        s.WriteValue(std::uint32_t(t->ClassID().PartA()));
        s.WriteValue(std::uint32_t(t->ClassID().PartB()));
        s.WriteWString(className.data());
        s.EndChunk();
        s.BeginChunk(kRefsChunk);
        s.WriteValue(std::int32_t(t->NumRefs()));
        for (int i = 0; i < t->NumRefs(); ++i) {
            ReferenceTarget* r = t->GetReference(i);
            // Empty slots are written as -1; the walk above numbered every non-null reference, so
            // the lookup finds it.
            s.WriteValue(std::int32_t(r ? handle[r] : -1));
        }
        s.EndChunk();
        s.BeginChunk(kDataChunk);
        // Save must leave the chunk depth as it found it. An object that leaves a chunk open, or
        // closes one too many, fails the save instead of shifting the layout.
        const int depth = s.CurChunkDepth();
        if (t->Save(&s) != IO_OK || s.CurChunkDepth() != depth) {
            error = fmt::format("object {} of class {} could not be saved", handle[t], className.ToUTF8());
            return false;
        }
        s.EndChunk();
        s.EndChunk();
    }
    // The roots chunk comes after all objects and lists each named object's handle and name in
    // scene order.
    s.BeginChunk(kRootsChunk);
    s.WriteValue(std::int32_t(objects_.size()));
    for (const Entry& e : objects_) {
        s.WriteValue(handle[e.obj]);
        s.WriteWString(e.name.data());
    }
    s.EndChunk();

    // The header is the magic bytes, then the version as four bytes in the host's byte order, then
    // the chunk stream.
    bytes.assign(kMagic, kMagic + sizeof(kMagic));
    const std::uint32_t version = kVersion;
    bytes.insert(bytes.end(), reinterpret_cast<const char*>(&version), reinterpret_cast<const char*>(&version) + 4);
    bytes.insert(bytes.end(), s.Bytes().begin(), s.Bytes().end());
    return true;
}

bool Scene::Save(const MSTR& path, std::string& error) {
    // The scene folder is switched to the target's folder before any object is saved.
    setSceneDirectory(path);
    std::vector<char> bytes;
    if (!SaveToBytes(bytes, error)) return false;
    // Write beside the target and rename, so a failed write never loses the old file.
    const fs::path target = WideToPath(path.str());
    // The temporary file sits beside the target with .saving appended.
    const fs::path temp = target.string() + ".saving";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // The stream state after the write covers both a failed open and a short write; the
        // partial temporary file is then removed.
        if (!out) {
            error = fmt::format("cannot write scene file {}", target.string());
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    // On POSIX, rename replaces an existing file, so the old scene is only replaced once the new
    // one is complete.
    fs::rename(temp, target, ec);
    if (ec) {
        error = fmt::format("cannot write scene file {}: {}", target.string(), ec.message());
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool Scene::Load(const MSTR& path, std::string& error, std::vector<std::string>& warnings) {
    const fs::path file = WideToPath(path.str());
    std::error_code ec;
    // The size is read first, so the whole file is read in one call into a buffer of exactly that
    // size.
    const auto size = fs::file_size(file, ec);
    if (ec) {
        error = fmt::format("cannot open scene file {}: {}", file.string(), ec.message());
        return false;
    }
    if (size > kMaxSceneBytes) {
        error = fmt::format("scene file {} is too large ({} bytes)", file.string(), size);
        return false;
    }
    std::vector<char> bytes(size);
    std::ifstream in(file, std::ios::binary);
    if (!in.read(bytes.data(), std::streamsize(size))) {
        error = fmt::format("cannot read scene file {}", file.string());
        return false;
    }
    // The scene folder is set before any object loads, and it stays set even if the contents are
    // rejected.
    setSceneDirectory(path);
    if (!LoadFromBytes(bytes.data(), bytes.size(), error, warnings)) {
        error = fmt::format("{}: {}", file.string(), error);
        return false;
    }
    return true;
}

namespace {

// Reads one object chunk; a null object with no error means its class is unknown.
bool readObject(ILoad& l, LoadedObject& out, std::string& error, std::vector<std::string>& warnings) {
    // Child chunks may come in any order, except that data needs its class first; unknown chunk
    // ids are skipped.
    std::uint32_t sclass = 0, a = 0, b = 0;
    std::wstring className;
    bool haveClass = false, unknown = false;
    IOResult res;
    while ((res = l.OpenChunk()) == IO_OK) {
        switch (l.CurChunkID()) {
        case kClassChunk:
            // A nonzero result is a failed read, and the first one aborts the object without a
            // message of its own.
            if (l.ReadValue(sclass) || l.ReadValue(a) || l.ReadValue(b) || l.ReadWString(className)) return false;
            haveClass = true;
            break;
        case kRefsChunk: {
            std::int32_t n;
            if (l.ReadValue(n)) return false;
            // Each handle takes four bytes, so a count above the remaining bytes over four is
            // rejected before resizing; e.g. 12 bytes left allow at most 3 references.
            if (n < 0 || ULONG(n) > l.BytesLeftInChunk() / 4) {
                error = fmt::format("object of class {} lists {} references", ToUTF8(className), n);
                return false;
            }
            out.refs.resize(size_t(n));
            for (auto& r : out.refs)
                if (l.ReadValue(r)) return false;
            break;
        }
        case kDataChunk: {
            if (!haveClass) {
                error = "object data before its class";
                return false;
            }
            // A second data chunk is refused whether or not the first one made an object.
            if (out.obj || unknown) {
                error = fmt::format("object of class {} has its data twice", ToUTF8(className));
                return false;
            }
            // The exact super class and class id are tried first, then the class id alone.
            ClassDesc* cd = ClassDirectory::GetInstance().FindClass(sclass, Class_ID(a, b));
            if (!cd) cd = ClassDirectory::GetInstance().FindClass(Class_ID(a, b));
            // An unknown class is only a warning: the object stays null, keeps its handle slot,
            // and the rest of the file loads.
            if (!cd) {
                warnings.push_back(fmt::format("unknown class {} skipped", classLabel(className, a, b)));
                unknown = true;
                break;
            }
            auto* obj = dynamic_cast<ReferenceTarget*>(static_cast<Animatable*>(cd->Create(TRUE)));
            if (!obj) {
                warnings.push_back(fmt::format("class {} made no object; skipped", classLabel(className, a, b)));
                unknown = true;
                break;
            }
            // The object is stored before Load, so on failure the caller still holds it and
            // deletes it.
            out.obj = obj;
            if (obj->Load(&l) != IO_OK) {
                error = fmt::format("object of class {} could not be read", ToUTF8(className));
                return false;
            }
            break;
        }
        default: break;
        }
        l.CloseChunk();
    }
    // IO_END is the normal end of the object's children. IO_ERROR fails without a message, leaving
    // the caller to use the loader's error.
    if (res == IO_ERROR) return false;
    if (!haveClass) {
        error = "object without a class";
        return false;
    }
    (void)unknown;
    return true;
}

// Only called for entries with a live object, since it dereferences obj.
std::string describe(const std::vector<LoadedObject>& objects, size_t k) {
    MSTR name;
    objects[k].obj->GetClassName(name);
    return fmt::format("object {} ({})", k, name.ToUTF8());
}

const char* superClassName(SClass_ID s) {
    switch (s) {
    case PARAMETER_BLOCK2_CLASS_ID: return "a parameter block";
    case UVGEN_CLASS_ID: return "a UV generator";
    case TEXMAP_CLASS_ID: return "a texture map";
    case MATERIAL_CLASS_ID: return "a material";
    default: return "another kind of object";
    }
}

// The connected references (those a known object has room for).
int connectedRefs(const LoadedObject& o) { return o.obj ? std::min(int(o.refs.size()), o.obj->NumRefs()) : 0; }

// Each reference must name an object of the kind its slot takes, and no object
// may reach itself through references: makers rely on both (a map that holds
// itself would evaluate itself without end).
bool checkReferences(const std::vector<LoadedObject>& objects, std::string& error) {
    for (size_t k = 0; k < objects.size(); ++k) {
        const LoadedObject& o = objects[k];
        // References beyond an object's slot count are ignored, as they are when connecting.
        for (int i = 0; i < connectedRefs(o); ++i) {
            const std::int32_t h = o.refs[size_t(i)];
            // The caller has range-checked the handles. A handle to an object of unknown class
            // yields null and passes.
            ReferenceTarget* target = h < 0 ? nullptr : objects[size_t(h)].obj;
            const SClass_ID want = o.obj->RefTargetSuperClassID(i);
            // A slot kind of 0 accepts any target.
            if (target && want != 0 && target->SuperClassID() != want) {
                error = fmt::format("{}: reference {} must be {}, not {}", describe(objects, k), i,
                                    superClassName(want), describe(objects, size_t(h)));
                return false;
            }
        }
    }
    // Depth first without recursion: 0 unvisited, 1 on the current path, 2 done.
    std::vector<char> state(objects.size(), 0);
    // Each object is in one of three states: unvisited (0), on the current path (1) or finished
    // (2).
    std::vector<std::pair<size_t, int>> stack;  // object, next reference to follow
    for (size_t start = 0; start < objects.size(); ++start) {
        if (state[start]) continue;
        stack.push_back({start, 0});
        state[start] = 1;
        while (!stack.empty()) {
            // next is bound to the top frame's counter, so next++ advances that frame; the binding
            // is not used after push_back.
            auto& [k, next] = stack.back();
            if (next >= connectedRefs(objects[k])) {
                state[k] = 2;
                stack.pop_back();
                continue;
            }
            const std::int32_t h = objects[k].refs[size_t(next++)];
            if (h < 0 || !objects[size_t(h)].obj) continue;
            // A target still on the current path closes a cycle. E.g. with 0 referring to 1 and 1
            // to 0, the walk from 0 reports object 1 referring to object 0, which leads back to
            // it.
            if (state[size_t(h)] == 1) {
                error = h == std::int32_t(k) ? fmt::format("{} refers to itself", describe(objects, k))
                                             : fmt::format("{} refers to {}, which leads back to it",
                                                           describe(objects, k), describe(objects, size_t(h)));
                return false;
            }
            // Finished objects are not entered again, so each object is walked once overall.
            if (state[size_t(h)] == 0) {
                state[size_t(h)] = 1;
                stack.push_back({size_t(h), 0});
            }
        }
    }
    return true;
}

} // namespace

bool Scene::LoadFromBytes(const char* data, size_t size, std::string& error, std::vector<std::string>& warnings) {
    error.clear();
    // The buffer must hold the magic bytes and the four-byte version before anything is read.
    if (size < sizeof(kMagic) + 4 || std::memcmp(data, kMagic, sizeof(kMagic)) != 0) {
        error = "not a scene file (bad magic number)";
        return false;
    }
    std::uint32_t version;
    std::memcpy(&version, data + sizeof(kMagic), 4);
    // Version 0 and any version newer than this host's are refused; every older nonzero version is
    // accepted.
    if (version == 0 || version > kVersion) {
        error = fmt::format("scene file version {} is not supported (this host reads version {})", version, kVersion);
        return false;
    }

    constexpr size_t kHeaderBytes = sizeof(kMagic) + 4;
    ILoad l(data + kHeaderBytes, size - kHeaderBytes, kHeaderBytes);
    std::vector<LoadedObject> objects;
    std::vector<std::pair<std::int32_t, std::wstring>> roots;
    bool ok = true;
    IOResult res;
    while (ok && (res = l.OpenChunk()) == IO_OK) {
        if (l.CurChunkID() == kObjectChunk) {
            // The entry is added before reading, so an object of unknown class still takes a slot
            // and the file's handle numbering holds.
            ok = readObject(l, objects.emplace_back(), error, warnings);
        } else if (l.CurChunkID() == kRootsChunk) {
            std::int32_t n;
            // A negative count, or one too large for the bytes left in the chunk, is rejected
            // before any root is read.
            ok = l.ReadValue(n) == IO_OK && n >= 0 && ULONG(n) <= l.BytesLeftInChunk() / 5;
            for (std::int32_t k = 0; ok && k < n; ++k) {
                std::int32_t h;
                std::wstring name;
                ok = l.ReadValue(h) == IO_OK && l.ReadWString(name) == IO_OK;
                roots.emplace_back(h, name);
            }
            // A generic message is used only when neither the error string nor the loader has one.
            if (!ok && error.empty() && l.LastError().empty()) error = "damaged list of scene objects";
        }
        // A failed chunk is not closed; the loop just stops.
        if (ok) l.CloseChunk();
    }
    // IO_END is the normal end of the stream; only IO_ERROR fails here.
    if (ok && res == IO_ERROR) ok = false;
    // Every reference must name an object of the file.
    for (size_t k = 0; ok && k < objects.size(); ++k)
        for (std::int32_t h : objects[k].refs)
            if (h < -1 || h >= std::int32_t(objects.size())) {
                // -1 is an empty slot; with 3 objects, for example, a handle of 3 or -2 is
                // refused.
                error = fmt::format("object {} refers to missing object {}", k, h);
                ok = false;
                break;
            }
    for (const auto& [h, name] : roots)
        if (ok && (h < 0 || h >= std::int32_t(objects.size()))) {
            // Roots, unlike references, may not be -1.
            error = fmt::format("scene object '{}' refers to missing object {}", ToUTF8(name), h);
            ok = false;
        }
    if (ok) ok = checkReferences(objects, error);
    // On failure every created object is deleted, and the current scene keeps its objects.
    if (!ok) {
        if (error.empty()) error = l.LastError().empty() ? "damaged scene file" : l.LastError();
        for (LoadedObject& o : objects)
            if (o.obj) o.obj->DeleteMe();
        return false;
    }

    // Connect the references, then swap the new objects in.
    for (LoadedObject& o : objects) {
        // Objects of unknown class have no slots to fill.
        if (!o.obj) continue;
        const int n = std::min(int(o.refs.size()), o.obj->NumRefs());
        for (int i = 0; i < n; ++i) {
            const std::int32_t h = o.refs[size_t(i)];
            // ReplaceReference registers each holder as a dependent, which the orphan check below
            // relies on.
            o.obj->ReplaceReference(i, h < 0 ? nullptr : objects[size_t(h)].obj);
        }
    }
    // The old objects are discarded only once the new ones are complete and checked.
    Reset();
    // Roots that point at unknown-class objects are skipped, and Add gives a repeated name a
    // counter.
    for (const auto& [h, name] : roots)
        if (ReferenceTarget* obj = objects[size_t(h)].obj) Add(obj, MSTR(name));
    // Objects nothing refers to (their owner's class was unknown) are dropped.
    // Only the tops of such trees are deleted; deleting one releases what it
    // alone held. The list is made before the post-load callbacks run, since a
    // callback that replaces a reference deletes the object it let go of, and
    // the loaded list would then point at freed memory.
    std::vector<ReferenceTarget*> orphans;
    // An object with no dependents and no name is an orphan, e.g. the child of an object whose
    // class was unknown.
    for (LoadedObject& o : objects)
        if (o.obj && o.obj->NumDependents() == 0 && !Contains(o.obj)) orphans.push_back(o.obj);
    l.RunPostLoadCallbacks();
    // Each orphan is checked again, because a callback may have given it a holder or a name.
    for (ReferenceTarget* t : orphans)
        if (t->NumDependents() == 0 && !Contains(t)) t->DeleteMe();
    return true;
}
