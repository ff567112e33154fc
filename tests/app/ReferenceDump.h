#pragma once
// The JSON dump as it was first written, kept as the reference for the dump's own writer.
#include <cstdint>
#include <optional>
#include <string>

class TTmd;
struct TBoneTree;

namespace reference {

// The whole document, the final newline included.
std::string DumpJson(const std::string& fileName, const std::optional<std::string>& error,
                     const TTmd& tmd, const TBoneTree& bones, std::int64_t fileBytes = -1);

}  // namespace reference
