// A growable array for the check's records, without the C++ library's
// containers (which would bring exceptions into the Windows program).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "check/base/memory.h"

template <typename T>
class List {
 public:
  List() = default;
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  List(List&& other) noexcept : items_(other.items_), count_(other.count_), room_(other.room_) {
    other.items_ = nullptr;
    other.count_ = other.room_ = 0;
  }
  List& operator=(List&& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(count_, other.count_);
    std::swap(room_, other.room_);
    return *this;
  }
  ~List() {
    for (std::uint32_t i = 0; i < count_; ++i) items_[i].~T();
    std::free(items_);
  }

  // Appends item; ends the process (ExitOutOfMemory) when memory runs out,
  // since a report with entries missing would mislead.
  T& Add(T&& item) {
    if (count_ == room_) Grow();
    T* added = new (&items_[count_]) T(std::move(item));
    ++count_;
    return *added;
  }

  std::uint32_t Count() const { return count_; }
  T& operator[](std::uint32_t i) { return items_[i]; }
  const T& operator[](std::uint32_t i) const { return items_[i]; }
  T& Last() { return items_[count_ - 1]; }
  T* begin() { return items_; }
  T* end() { return items_ + count_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + count_; }

 private:
  void Grow() {
    const std::uint32_t room = room_ == 0 ? 16 : room_ * 2;
    T* items = static_cast<T*>(std::malloc(sizeof(T) * room));
    if (items == nullptr || room < room_) ExitOutOfMemory();
    for (std::uint32_t i = 0; i < count_; ++i) {
      new (&items[i]) T(std::move(items_[i]));
      items_[i].~T();
    }
    std::free(items_);
    items_ = items;
    room_ = room;
  }

  T* items_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t room_ = 0;
};
