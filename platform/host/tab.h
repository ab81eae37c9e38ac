#pragma once
// Tab: the host's growable table of plain values, with checked element access.
#include <vector>

#include "platform/host/maxexception.h"

template <class T>
class Tab {
public:
    Tab() = default;

    int Count() const { return int(v_.size()); }
    void ZeroCount() { v_.clear(); }
    // New elements are value-initialised.
    void SetCount(int n) { v_.resize(n > 0 ? size_t(n) : 0); }
    void Resize(int n) { v_.reserve(n > 0 ? size_t(n) : 0); }
    void Shrink() { v_.shrink_to_fit(); }

    T& operator[](int i) { check(i); return v_[size_t(i)]; }
    const T& operator[](int i) const { check(i); return v_[size_t(i)]; }
    T* Addr(int i) { check(i); return &v_[size_t(i)]; }

    // Appends num elements copied from el; returns the index of the first.
    int Append(int num, const T* el, int = 0) {
        const int at = Count();
        v_.insert(v_.end(), el, el + num);
        return at;
    }
    int Insert(int at, int num, const T* el) {
        if (at < 0 || at > Count()) throw MaxSDK::Util::OutOfRangeException(kRangeText);
        v_.insert(v_.begin() + at, el, el + num);
        return at;
    }
    // Deletes num elements from start; returns the new count.
    int Delete(int start, int num) {
        if (start < 0 || num < 0 || start + num > Count()) throw MaxSDK::Util::OutOfRangeException(kRangeText);
        v_.erase(v_.begin() + start, v_.begin() + start + num);
        return Count();
    }
    void push_back(const T& t) { v_.push_back(t); }

    auto begin() { return v_.begin(); }
    auto end() { return v_.end(); }
    auto begin() const { return v_.begin(); }
    auto end() const { return v_.end(); }

    static constexpr const char* kRangeText = "Invalid index passed into a Max SDK Tab::operator[]";

private:
    void check(int i) const {
        if (i < 0 || i >= Count()) throw MaxSDK::Util::OutOfRangeException(kRangeText);
    }
    std::vector<T> v_;
};
