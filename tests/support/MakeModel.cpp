// Writes a big model for the memory-limit runs: velmaro-make-model FILE mesh MEGABYTES
// (one mesh of that size) or velmaro-make-model FILE chunks COUNT (that many empty chunks).
#include "Errors.h"
#include "TmdWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const std::string kind = argc == 4 ? argv[2] : "";
    if (kind != "mesh" && kind != "chunks") {
        std::fprintf(stderr, "usage: velmaro-make-model FILE mesh MEGABYTES | chunks COUNT\n");
        return 2;
    }
    const long long amount = std::atoll(argv[3]);
    try {
        tmdwrite::WriteFile(argv[1], [&](tmdwrite::TTmdWriter& w) {
            w.Header();
            if (kind == "mesh") {
                tmdwrite::WriteVertexHeavyModel(w, amount << 20);
                return;
            }
            for (long long i = 0; i < amount; ++i)
                w.ChunkHeader(0x0007, 8);
        });
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
