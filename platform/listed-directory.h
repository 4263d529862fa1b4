// Where a listing went on disk, for explaining the measurement.
#pragma once

#include "text/text.h"

// The directory the last started listing opened, as the file system names it
// (natively its absolute path, names in their case on disk); empty where the
// platform has no such name.
Text ListedDirectoryOnDisk();
