#pragma once
// The reader's own errors, beside the standard ones of platform/Errors.h.
#include "Errors.h"

#include <cstdint>
#include <string>

// The file does not start with a model or parts header.
class EHeaderMismatch : public Exception {
public:
    EHeaderMismatch() : Exception("ヘッダが一致しません") {}
};

// A material's HasTexture word is neither 0 nor 1.
class EUnknownHasTexture : public Exception {
public:
    explicit EUnknownHasTexture(std::int32_t value)
        : Exception("未確認のHasTexture値 [" + std::to_string(value) + "]")
    {}
};

// Containers nested deeper than TTmdChunkList::MaxDepth levels.
class ENestingTooDeep : public Exception {
public:
    ENestingTooDeep() : Exception("チャンクの入れ子が深すぎます") {}
};

// Files of 2 GiB or more: chunk offsets and ends are 32-bit.
class EFileTooLarge : public Exception {
public:
    EFileTooLarge() : Exception("ファイルが大きすぎます") {}
};
