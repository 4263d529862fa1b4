// Prints the byte total MeasureDirectory gives for the directory named by the
// argument: the measurement alone, for counting what it costs.
#include <cstdio>

#include "measure/directory.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::printf("%.0f\n", MeasureDirectory(Text(argv[1])));
  return 0;
}
