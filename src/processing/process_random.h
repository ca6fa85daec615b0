#pragma once
// The one process-wide pseudo-random generator of the effects (random noise, pencil strokes).
// Seeded once, from the clock and the system's entropy, on first use; IERandomize gives a fixed
// seed so that a run can be repeated (the tests do). Thread-safe: one lock around each draw.
#include <cstdint>

// Restarts the generator from Seed: the same seed gives the same sequence of draws.
void IERandomize(uint64_t Seed);
// A uniform value in [0, 1).
double IERandom();
