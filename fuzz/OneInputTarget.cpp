// A libFuzzer target around one entry function that returns the broken rule, if any:
// FUZZ_ENTRY names the function, FUZZ_NAME the program.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

std::string FUZZ_ENTRY(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string fault = FUZZ_ENTRY(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: %s\n", FUZZ_NAME, fault.c_str());
        std::abort();
    }
    return 0;
}
