// Prints the byte total MeasureDirectory gives for the directory named by the
// argument, then how many allocations the program's own code made for it:
// the measurement alone, for counting what it costs.
#include <cstddef>
#include <cstdio>

#include "measure/directory.h"

// The tool is linked with the program's calls of malloc, calloc and realloc
// wrapped (ld --wrap), so each one is counted here on its way.
namespace {
unsigned long allocations = 0;
}

// NOLINTBEGIN(bugprone-reserved-identifier): the names ld --wrap gives
extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);

void* __wrap_malloc(std::size_t size) {
  ++allocations;
  return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
  ++allocations;
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, std::size_t size) {
  ++allocations;
  return __real_realloc(block, size);
}
}
// NOLINTEND(bugprone-reserved-identifier)

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const Text path(argv[1]);
  const unsigned long before = allocations;
  const double byteTotal = MeasureDirectory(path);
  std::printf("%.0f\n%lu allocations\n", byteTotal, allocations - before);
  return 0;
}
