#pragma once

#include <cstddef>
#include <cstdint>

// The entry point of every fuzz target, called by libFuzzer or by the corpus
// replay with one input at a time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
