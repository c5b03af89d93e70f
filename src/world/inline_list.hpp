// A short list of plain values kept inside its owner: the first N live in
// the record itself, so reading them follows no pointer; a list that grows
// past N moves to one heap block (and stays there). Only what the world's
// records use of std::vector: size, indexing, push_back, reserve, data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

template <typename T, size_t N>
class InlineList {
public:
    InlineList() = default;
    InlineList(const InlineList& o) { copyFrom(o); }
    InlineList& operator=(const InlineList& o) {
        if (this != &o) {
            size_ = 0;
            copyFrom(o);
        }
        return *this;
    }
    InlineList(InlineList&&) noexcept = default;
    InlineList& operator=(InlineList&&) noexcept = default;

    size_t size() const { return size_; }
    size_t capacity() const { return cap_; }
    bool empty() const { return size_ == 0; }
    T* data() { return heap_ ? heap_.get() : inline_; }
    const T* data() const { return heap_ ? heap_.get() : inline_; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }

    void reserve(size_t n) {
        if (n > cap_) grow(n);
    }
    void push_back(T v) {
        if (size_ == cap_) grow(static_cast<size_t>(cap_) * 2);
        data()[size_++] = v;
    }

private:
    void grow(size_t n) {
        std::unique_ptr<T[]> b(new T[n]());
        std::copy(data(), data() + size_, b.get());
        heap_ = std::move(b);
        cap_ = static_cast<uint32_t>(n);
    }
    void copyFrom(const InlineList& o) {
        reserve(o.size_);
        std::copy(o.data(), o.data() + o.size_, data());
        size_ = o.size_;
    }

    T inline_[N] = {};
    std::unique_ptr<T[]> heap_;
    uint32_t size_ = 0;
    uint32_t cap_ = N;
};
