#pragma once
// Texts in model files are CP932 (Shift-JIS) byte strings; these turn them into UTF-8
// for display.
#include <string>
#include <string_view>

// Decodes every byte of bytes; a byte that starts no valid CP932 character, or a lead
// byte without its trail byte, becomes U+FFFD and decoding goes on with the next byte.
std::string CP932ToUtf8(std::string_view bytes);

// What a person sees of a stored text: the bytes up to the first NUL, decoded as above.
std::string CP932DisplayText(std::string_view bytes);
