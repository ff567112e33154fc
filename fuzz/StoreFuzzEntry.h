#pragma once
// One input through the hex view's byte store: a load, then a sequence of single-byte
// cache edits, range operations, reads, flushes and new loads (from memory, or from a file
// at an offset), each mirrored on a plain vector and the store's reading compared with it.
//
// Input: a 16-bit little-endian size (times 3: up to six cache blocks) of patterned data to
// load, then operations, each one byte (its value modulo 13 picks it) and its numbers, a
// number being 3 bytes little-endian taken modulo the range the operation allows.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t StoreFuzzMaxInput = 1 << 12;

// Empty, or the broken rule; the fuzz target aborts on it.
std::string RunStoreFuzzInput(const std::uint8_t* data, std::size_t size);
