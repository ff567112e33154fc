// Writes the bundled sample model: velmaro-make-sample [FILE], by default samples/sample.TMD.
#include "Errors.h"
#include "TmdWriter.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "samples/sample.TMD";
    try {
        tmdwrite::WriteFile(path, tmdwrite::WriteSampleFile);
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
