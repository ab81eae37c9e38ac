#pragma once
// The class directory: every class the host knows, found by class id (with its
// super class) or by name. Scene loading and scripts create objects through it.
#include <vector>

#include "platform/host/classdesc.h"

class ClassDirectory {
public:
    static ClassDirectory& GetInstance();

    // Registering the same descriptor twice is harmless.
    void AddClass(ClassDesc* cd);
    void RemoveClass(ClassDesc* cd);
    // Adds the classes a plug-in library lists through its entry points.
    void AddLibrary(int (*numClasses)(), ClassDesc* (*classDesc)(int));

    ClassDesc* FindClass(SClass_ID superClass, const Class_ID& id) const;
    ClassDesc* FindClass(const Class_ID& id) const;
    // By class name or internal name, exact match.
    ClassDesc* FindClass(const MCHAR* name) const;
    const std::vector<ClassDesc*>& Classes() const { return classes_; }

private:
    ClassDirectory();
    std::vector<ClassDesc*> classes_;
};

// The descriptors of the classes the host itself provides (parameter blocks, the
// standard UV generator, the Bitmap and Checker maps); registered on first use of
// the directory.
ClassDesc* GetParamBlock2Desc();
ClassDesc* GetStdUVGenDesc();
ClassDesc* GetBitmapTexDesc();
ClassDesc* GetCheckerDesc();
