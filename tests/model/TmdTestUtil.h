#pragma once
// Small helpers for the reader's tests: load bytes, build chunk payloads, check errors.
#include "Errors.h"
#include "Files.h"
#include "Streams.h"
#include "TmdWriter.h"
#include "zeltmdlib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace tmdtest {

using tmdwrite::Bytes;
using tmdwrite::TTmdWriter;

inline std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes)
{
    auto s = std::make_unique<TMemoryStream>();
    s->WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    s->SetPosition(0);
    return s;
}

// A whole file: the header followed by what build writes.
inline std::string File(const std::function<void(TTmdWriter&)>& build)
{
    return Bytes([&](TTmdWriter& w) {
        w.Header();
        build(w);
    });
}

inline void Load(TTmd& tmd, const std::string& bytes)
{
    auto s = StreamOf(bytes);
    tmd.LoadFromStream(*s);
}

// The message of the error that loading raises, or "" when it loads.
inline std::string LoadError(TTmd& tmd, const std::string& bytes)
{
    try {
        Load(tmd, bytes);
    } catch (const Exception& e) {
        return e.Message();
    }
    return {};
}

// Reads one chunk run from bytes (no file header) into a fresh list.
struct TReadResult {
    std::unique_ptr<TTmdChunkList> List = std::make_unique<TTmdChunkList>();
    std::int64_t EndPosition = 0;
    std::string Error;
};

inline TReadResult ReadRun(const std::string& bytes)
{
    TReadResult r;
    auto s = StreamOf(bytes);
    try {
        r.List->ReadChunks(*s, s->Size());
    } catch (const Exception& e) {
        r.Error = e.Message();
    }
    r.EndPosition = s->Position();
    return r;
}

// The single top-level chunk of a run as class T (fails the test otherwise).
template <class T> T* Only(const TReadResult& r)
{
    EXPECT_EQ(r.Error, "");
    EXPECT_EQ(r.List->Count(), 1);
    if (r.List->Count() != 1)
        return nullptr;
    auto* chunk = dynamic_cast<T*>(r.List->Items(0));
    EXPECT_NE(chunk, nullptr) << "chunk is not a " << T::ClassName;
    return chunk;
}

// "id@offset:size" for each chunk, children in braces, e.g. "8000@8:20{8100@16:20}".
inline std::string Shape(const TTmdChunkList& list)
{
    std::string out;
    for (const auto& c : list) {
        if (!out.empty())
            out += ' ';
        char buf[64];
        std::snprintf(buf, sizeof buf, "%X@%u:%d", c->Id(), c->Offset(), c->Size());
        out += buf;
        if (c->Children().Count() > 0)
            out += '{' + Shape(c->Children()) + '}';
    }
    return out;
}

// A file in the temporary folder, removed when the test is done with it.
class TTempFile {
public:
    explicit TTempFile(const std::string& name)
        : FPath(TempFolder() + "velmaro-model-test-" + std::to_string(::getpid()) + "-" + name)
    {}
    ~TTempFile() { std::remove(FPath.c_str()); }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Path() const { return FPath; }
    void Write(const std::string& bytes) const
    {
        std::FILE* f = std::fopen(FPath.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

private:
    std::string FPath;
};

inline const std::string ReadErrorText = "ストリームからの読み込みエラー";
inline const std::string RangeErrorText = "Range check error";
inline const std::string InvalidCastText = "Invalid class typecast";
inline const std::string HeaderErrorText = "ヘッダが一致しません";

}  // namespace tmdtest
