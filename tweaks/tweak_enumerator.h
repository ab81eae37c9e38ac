#pragma once

#include "tweaks/growable_array.h"
#include "tweaks/tweak.h"

// A cursor over a shader object's tweak list. It indexes the live list and
// never copies tweaks, so it must not outlive a rebuild of the list.
class TweakEnumerator {
public:
    virtual ~TweakEnumerator() = default;
    // Advances and tells whether the cursor now stands on a tweak.
    virtual bool next() = 0;
    virtual bool seek(int index) = 0;
    virtual void reset() = 0;
    // The tweak under the cursor, or null before the first and after the last.
    virtual Tweak* current() = 0;
    virtual int index() const = 0;
};

template <class T>
class TweakEnumeratorImpl : public TweakEnumerator {
public:
    explicit TweakEnumeratorImpl(GrowableArray<T>& tweaks) : tweaks_(tweaks) {}

    bool next() override {
        ++index_;
        return valid();
    }
    bool seek(int index) override {
        index_ = index;
        return valid();
    }
    void reset() override { index_ = -1; }
    Tweak* current() override { return valid() ? &tweaks_[index_] : nullptr; }
    int index() const override { return index_; }

private:
    bool valid() const { return index_ >= 0 && index_ < tweaks_.count(); }

    GrowableArray<T>& tweaks_;
    int index_ = -1;
};
