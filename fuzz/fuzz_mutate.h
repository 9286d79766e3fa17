// Structure-aware mutation for the fuzz targets whose inputs are lists of drawing records (the
// vector-object files and the metafiles). Byte mutation rarely gets through their deflated
// sections and record sizes to the values drawing depends on; these mutators parse the records,
// change what decides the cost of drawing them (coordinates, counts of points and characters,
// pen widths, font sizes, the order of the records) and write the file again, falling back to
// the fuzzer's byte mutation for what they cannot parse and now and then for variety.
//
// Each entry point's LLVMFuzzerCustomMutator calls one of these with LLVMFuzzerMutate as the
// byte mutator; the replay test calls them with a byte mutator of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvfuzz {

// libFuzzer's byte mutation: mutates Data[0..Size) in place into at most MaxSize bytes and
// returns the new size.
using TByteMutator = size_t (*)(uint8_t* Data, size_t Size, size_t MaxSize);

// A vector-object file (IEV, or ALL: a layer stream followed by an IEV stream of the current
// version): its object records inflated, parsed, changed and deflated again.
size_t MutateVectorObjects(uint8_t* Data, size_t Size, size_t MaxSize, unsigned Seed, TByteMutator Bytes);

// A metafile: its records parsed, changed, and the header's byte and record counts made to fit.
size_t MutateMetafile(uint8_t* Data, size_t Size, size_t MaxSize, unsigned Seed, TByteMutator Bytes);

}  // namespace orvfuzz
