#include "TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

constexpr std::string_view ReplacementChar = "\xEF\xBF\xBD";

// One converter per thread: an iconv descriptor keeps state and is not shareable.
class TCP932Decoder {
public:
    TCP932Decoder() : FHandle(iconv_open("UTF-8", "CP932")) {}
    ~TCP932Decoder()
    {
        if (Valid())
            iconv_close(FHandle);
    }
    TCP932Decoder(const TCP932Decoder&) = delete;
    TCP932Decoder& operator=(const TCP932Decoder&) = delete;

    bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

    void Decode(std::string_view bytes, std::string& out)
    {
        iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        char buf[1024];
        while (inLeft > 0) {
            char* o = buf;
            std::size_t oLeft = sizeof buf;
            const std::size_t r = iconv(FHandle, &in, &inLeft, &o, &oLeft);
            out.append(buf, static_cast<std::size_t>(o - buf));
            if (r != static_cast<std::size_t>(-1))
                continue;
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: the byte at in starts nothing valid; show it as one
            // replacement and go on, so a valid byte after a bad lead byte survives.
            out += ReplacementChar;
            ++in;
            --inLeft;
            iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        }
    }

private:
    iconv_t FHandle;
};

bool IsAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string CP932ToUtf8(std::string_view bytes)
{
    if (IsAscii(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    thread_local TCP932Decoder decoder;
    if (decoder.Valid()) {
        decoder.Decode(bytes, out);
        return out;
    }
    // Without a converter only the ASCII range is known.
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80)
            out += c;
        else
            out += ReplacementChar;
    }
    return out;
}

std::string CP932DisplayText(std::string_view bytes)
{
    return CP932ToUtf8(bytes.substr(0, std::min(bytes.find('\0'), bytes.size())));
}
