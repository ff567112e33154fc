// libFuzzer target: one input through the reader, the presenters and the JSON output.
#include "FuzzEntry.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TFuzzResult result = RunFuzzInput(data, size);
    if (!result.Fault.empty()) {
        std::fprintf(stderr, "velmaro-fuzz-reader: %s\n", result.Fault.c_str());
        std::abort();
    }
    return 0;
}
