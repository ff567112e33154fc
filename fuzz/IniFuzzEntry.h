#pragma once
// One input through the settings file: a starting file text, then writes, updates of the
// file and fresh readers, each checked against a plain map of what must read back.
//
// Input: a 16-bit little-endian length L, L bytes of file text, then operations, each one
// byte (its value modulo 4 picks it) and its fields, a field being a length byte and as many
// bytes: 0 WriteString (section, key, value fields), 1 WriteInteger (section, key fields and
// 4 bytes), 2 UpdateFile, 3 a new reader after the old one is gone.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t IniFuzzMaxInput = 1 << 16;

// Empty, or the broken rule; the fuzz target aborts on it.
std::string RunIniFuzzInput(const std::uint8_t* data, std::size_t size);
