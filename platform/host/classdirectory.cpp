/*
 * Keeps one process-wide list of class descriptors, seeded with the built-in classes, that plug-in
 * libraries add to and lookups search in order, returning the first match.
 */
#include "platform/host/classdirectory.h"

#include <algorithm>
#include <cwchar>

ClassDirectory& ClassDirectory::GetInstance() {
    static ClassDirectory directory;
    return directory;
}

ClassDirectory::ClassDirectory() {
    // Built-in descriptors come first, so they win over a later class with the same id or name.
    classes_ = {GetParamBlock2Desc(), GetStdUVGenDesc(), GetBitmapTexDesc(), GetCheckerDesc()};
}

void ClassDirectory::AddClass(ClassDesc* cd) {
    if (cd && std::find(classes_.begin(), classes_.end(), cd) == classes_.end()) classes_.push_back(cd);
}

void ClassDirectory::RemoveClass(ClassDesc* cd) {
    // Removes the descriptor wherever it appears; the others keep their order.
    classes_.erase(std::remove(classes_.begin(), classes_.end(), cd), classes_.end());
}

void ClassDirectory::AddLibrary(int (*numClasses)(), ClassDesc* (*classDesc)(int)) {
    if (!numClasses || !classDesc) return;
    // numClasses is called once; a null from classDesc is dropped by AddClass.
    for (int i = 0, n = numClasses(); i < n; ++i) AddClass(classDesc(i));
}

ClassDesc* ClassDirectory::FindClass(SClass_ID superClass, const Class_ID& id) const {
    for (ClassDesc* cd : classes_)
        if (cd->ClassID() == id && cd->SuperClassID() == superClass) return cd;
    return nullptr;
}

ClassDesc* ClassDirectory::FindClass(const Class_ID& id) const {
    for (ClassDesc* cd : classes_)
        if (cd->ClassID() == id) return cd;
    return nullptr;
}

ClassDesc* ClassDirectory::FindClass(const MCHAR* name) const {
    if (!name) return nullptr;
    for (ClassDesc* cd : classes_) {
        const MCHAR* cn = cd->ClassName();
        const MCHAR* in = cd->InternalName();
        // A name matches either the display name or the internal name; a null name of either kind
        // is passed over.
        if ((cn && !std::wcscmp(cn, name)) || (in && !std::wcscmp(in, name))) return cd;
    }
    return nullptr;
}
