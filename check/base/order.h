// The order of the check's lists: names in byte order, and pointers to a
// list's items sorted another way than the list holds them.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "check/base/memory.h"
#include "text/text.h"

// Byte order, a shorter name first when it is the other's start: negative,
// 0 or positive as a is before, the same as or after b.
int CompareNames(const Text& a, const Text& b);

// The items of a list that keep takes, as pointers in the order of Compare
// (negative, 0 or positive as a comes before, with or after b); their room
// is freed with the order. Ends the process when memory runs out.
template <typename Item, int (*Compare)(const Item& a, const Item& b)>
class Order {
 public:
  template <typename Items, typename Keep>
  Order(Items& items, Keep keep)
      : items_(static_cast<Item**>(std::malloc(sizeof(Item*) * (items.Count() + 1)))) {
    if (items_ == nullptr) ExitOutOfMemory();
    for (Item& item : items) {
      if (keep(item)) items_[count_++] = &item;
    }
    // NOLINTNEXTLINE(bugprone-sizeof-expression): the items sorted through pointers
    std::qsort(items_, count_, sizeof *items_, ComparePointed);
  }
  // Every item.
  template <typename Items>
  explicit Order(Items& items) : Order(items, [](const Item&) { return true; }) {}
  ~Order() { std::free(items_); }
  Order(const Order&) = delete;
  Order& operator=(const Order&) = delete;

  std::uint32_t Count() const { return count_; }
  Item& operator[](std::uint32_t i) const { return *items_[i]; }

 private:
  static int ComparePointed(const void* a, const void* b) {
    return Compare(**static_cast<Item* const*>(a), **static_cast<Item* const*>(b));
  }

  Item** items_;
  std::uint32_t count_ = 0;
};
