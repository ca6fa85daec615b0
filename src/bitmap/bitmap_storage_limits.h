#pragma once
// A process-wide cap on the size of one memory block (and one fragment) that bitmap storage asks
// for, on top of the physical-memory limit. 0 (the default) means no cap. It lets tests and
// memory-constrained hosts reach the fragment and temporary-file fallbacks on purpose.
#include <cstdint>

void IESetBitmapMaxBlockSize(int64_t Size);
int64_t IEBitmapMaxBlockSize();

// The MinFileSize a new bitmap starts with: the DefMinFileSize setting when it is 0 or more, else
// most of the physical memory. Stores of many images keep to the same rule.
int64_t IEDefaultMinFileSize();
