#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>

// The array type of the tweak list and the preset lists. Elements are moved by
// copy-assignment when the storage grows, so element types only need to be
// default-constructible and copy-assignable; addresses of elements are not
// stable across growth.
//
// Growth when n elements must fit and n exceeds the capacity: with a non-zero
// growth step g the capacity becomes n + g - (n mod g); otherwise a non-zero
// capacity doubles until it holds n; otherwise it becomes n.
template <class T>
class GrowableArray {
public:
    explicit GrowableArray(int growthStep = 0) : step_(growthStep) {}

    GrowableArray(const GrowableArray& other) : step_(other.step_) { *this = other; }

    GrowableArray& operator=(const GrowableArray& other) {
        if (this == &other)
            return *this;
        clear();
        reserve(other.count_);
        for (int i = 0; i < other.count_; ++i)
            items_[i] = other.items_[i];
        count_ = other.count_;
        return *this;
    }

    int count() const { return count_; }
    int capacity() const { return capacity_; }
    int growthStep() const { return step_; }
    bool empty() const { return count_ == 0; }

    T& operator[](int i) { return at(i); }
    const T& operator[](int i) const { return const_cast<GrowableArray*>(this)->at(i); }

    T* begin() { return items_.get(); }
    T* end() { return items_.get() + count_; }
    const T* begin() const { return items_.get(); }
    const T* end() const { return items_.get() + count_; }

    // Appends a copy of value and returns its index.
    int append(const T& value) {
        reserve(count_ + 1);
        items_[count_] = value;
        return count_++;
    }

    // Appends a default element and returns it.
    T& appendDefault() {
        reserve(count_ + 1);
        items_[count_] = T();
        return items_[count_++];
    }

    // Drops every element; the storage is released so the old values go now.
    void clear() {
        items_.reset();
        count_ = 0;
        capacity_ = 0;
    }

    void reserve(int n) {
        if (n <= capacity_)
            return;
        int newCapacity = n;
        if (step_ > 0)
            newCapacity = n + step_ - (n % step_);
        else if (capacity_ > 0) {
            newCapacity = capacity_;
            while (newCapacity < n)
                newCapacity *= 2;
        }
        std::unique_ptr<T[]> grown(new T[static_cast<std::size_t>(newCapacity)]);
        for (int i = 0; i < count_; ++i)
            grown[i] = items_[i];
        items_ = std::move(grown);
        capacity_ = newCapacity;
    }

private:
    T& at(int i) {
        if (i < 0 || i >= count_)
            throw std::out_of_range("GrowableArray index out of range");
        return items_[i];
    }

    int count_ = 0;
    int step_ = 0;
    int capacity_ = 0;
    std::unique_ptr<T[]> items_;
};
