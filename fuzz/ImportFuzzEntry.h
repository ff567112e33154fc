#pragma once
// One input through the import: the bytes as a .glb (or glTF JSON) put onto the bundled
// sample model. A failed import must raise the import's error and write nothing; a good one
// must write a model that loads, and leave the base as it was.
#include <cstddef>
#include <cstdint>
#include <string>

// Bigger inputs are passed over: they only slow the search down.
constexpr std::size_t ImportFuzzMaxInput = 1 << 16;

// Empty, or the broken rule; the fuzz target aborts on it.
std::string RunImportFuzzInput(const std::uint8_t* data, std::size_t size);
// The same, telling whether the import wrote a model.
std::string RunImportFuzzInput(const std::uint8_t* data, std::size_t size, bool& imported);
