#include "ProgramInfo.h"

const char* VelmaroVersion() { return VELMARO_VERSION; }

std::string VersionText(std::string_view program)
{
    std::string text(program);
    text += " (Velmaro) ";
    text += VelmaroVersion();
    text += "\nCopyright (c) The Velmaro developers\n"
            "License: MIT <https://opensource.org/licenses/MIT>\n";
    return text;
}

std::optional<int> AnswerHelpOrVersion(int argc, char** argv, std::string_view program,
                                       std::string_view usage, std::FILE* out)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            std::fwrite(usage.data(), 1, usage.size(), out);
            return std::fflush(out) == 0 ? 0 : 2;
        }
        if (arg == "--version") {
            const std::string text = VersionText(program);
            std::fwrite(text.data(), 1, text.size(), out);
            return std::fflush(out) == 0 ? 0 : 2;
        }
    }
    return std::nullopt;
}

std::optional<int> RefuseOptions(int argc, char** argv, std::string_view program,
                                 std::string_view usage, std::FILE* err)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(err, "%.*s: unknown option %s\n%.*s", int(program.size()), program.data(),
                         argv[i], int(usage.size()), usage.data());
            return 2;
        }
    }
    return std::nullopt;
}
