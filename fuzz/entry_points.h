#pragma once
// The entry points of the fuzz targets: one function per reader of outside input, taking the
// fuzzer's bytes and discarding the result. The libFuzzer executables of fuzz/ and the replay
// test of tests/fuzz_replay/ call the same functions, so a kept finding replays exactly.
//
// An entry swallows EIEException (a clean refusal is the wanted answer to bad input); anything
// else (a sanitizer report, another exception, a hang, an allocation beyond the fuzzer's memory
// limit) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using TIEFuzzEntry = void (*)(const uint8_t* Data, size_t Size);

struct TIEFuzzTarget {
  const char* Name;
  TIEFuzzEntry Entry;
};

// Every target, in a fixed order; names are those of the executables (fuzz_<name>) and of the
// folders of seeds, dictionaries and kept findings.
const std::vector<TIEFuzzTarget>& IEFuzzTargets();
// The entry of a target; nullptr for an unknown name.
TIEFuzzEntry IEFuzzFind(const std::string& Name);

// The pixel limit the entries set: large headers are refused before allocation, well below the
// fuzzer's memory limit (2 GB) even for 16-byte pixels with a working copy.
constexpr int64_t IEFuzzMaxImagePixels = 16 * 1024 * 1024;

// The bound the entries set on what every frame of a multi-frame load takes in a collection
// (MaxFramesLoadSize): a few KB of GIF or TIFF can claim gigabytes of frames, each within the
// pixel limit, which the fuzzer's memory limit would otherwise report.
constexpr int64_t IEFuzzMaxFramesLoadSize = 256 * 1024 * 1024;

// The largest single allocation an entry may make (the fuzzers' -malloc_limit_mb and the replay
// test's allocator cap): an image at the pixel limit in the widest format (6 bytes a pixel) stays
// well below it, so anything above is an allocation the input did not justify.
constexpr int64_t IEFuzzMaxAllocationMB = 256;

// The fuzzers' limits on one input (scripts/fuzz.sh passes them as -timeout and -rss_limit_mb):
// the time it may run, and the memory the process may hold. The replay test holds every kept
// finding and seed to them as well.
constexpr int IEFuzzTimeoutSeconds = 10;
constexpr int64_t IEFuzzMaxRssMB = 2048;

// Once per process, before the first entry: initialises the imaging library and its codecs, caps
// MaxImagePixels, keeps image processing on the calling thread, and makes a scratch folder
// (removed at exit) that also serves as the configuration folder of the registry reader.
void IEFuzzSetUp();
