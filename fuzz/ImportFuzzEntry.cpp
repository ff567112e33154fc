/*
 * Imports the input over a sample base model and accepts two outcomes: an output file that loads,
 * or an EImportError with no output left behind. An empty string means that the rules held. Both
 * paths are shared by all runs in the process, so each run first puts them back in order.
 */
#include "ImportFuzzEntry.h"

#include "FuzzFolder.h"
#include "Import.h"
#include "zeltmdlib.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string RunImportFuzzInput(const std::uint8_t* data, std::size_t size)
{
    bool imported = false;
    return RunImportFuzzInput(data, size, imported);
}

std::string RunImportFuzzInput(const std::uint8_t* data, std::size_t size, bool& imported)
{
    // Cleared first, so that every early return reports no import; it is set only once the output
    // has loaded.
    imported = false;
    if (size > ImportFuzzMaxInput)
        return {};
    static const TFuzzFolder folder("velmaro-fuzz-import");
    static const std::string sample = ReadAll(VELMARO_SAMPLE);
    if (!folder.Made() || sample.empty())
        return "no folder for the base model, or no sample at " VELMARO_SAMPLE;
    const std::string base = folder.Path() + "/base.TMD", out = folder.Path() + "/out.TMD";
    // Writes the base on the first run, and again only if an earlier run changed it.
    if (ReadAll(base) != sample)
        std::ofstream(base, std::ios::binary) << sample;
    std::error_code ec;
    // An output left by the last run would make a failed import look as if it had written one. The
    // error code keeps a missing file from throwing.
    std::filesystem::remove(out, ec);

    // A heap copy of exactly the input, so that the sanitizer sees any read past it.
    const std::vector<std::uint8_t> bytes(data, data + size);
    TImportReport report;
    try {
        ImportModelFromBytes(base, bytes, "input.glb", out, {}, report);
    } catch (const EImportError&) {
        if (std::filesystem::exists(out))
            return "a failed import left " + out;
        return {};
    } catch (const std::exception& e) {
        return std::string("an error that is not the import's: ") + e.what();
    }
    if (ReadAll(base) != sample)
        return "the import changed its base model";
    try {
        TTmd tmd;
        tmd.LoadFromFile(out);
    } catch (const std::exception& e) {
        return std::string("the imported model does not load: ") + e.what();
    }
    imported = true;
    return {};
}
