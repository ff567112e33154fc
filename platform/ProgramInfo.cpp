/*
 * Writes the replies that programs share for their command line and hands back an exit status, an
 * empty optional meaning that the program goes on. Both scans start at index 1, past the program
 * name, and stop at the first argument that settles the matter. RefuseOptions knows no option at
 * all, --help included, so AnswerHelpOrVersion has to run before it.
 */
#include "ProgramInfo.h"

#include <cerrno>
#include <cstring>

const char* VelmaroVersion()
{
    return VELMARO_VERSION;
}

std::string VersionText(std::string_view program)
{
    std::string text(program);
    text += " (Velmaro) ";
    text += VelmaroVersion();
    text +=
        "\nCopyright (c) The Velmaro developers\n"
        "License: MIT <https://opensource.org/licenses/MIT>\n";
    return text;
}

std::optional<int> AnswerHelpOrVersion(int argc, char** argv, std::string_view program,
                                       std::string_view usage, std::FILE* out, std::FILE* err)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg != "--help" && arg != "-h" && arg != "--version")
            continue;
        const std::string text = arg == "--version" ? VersionText(program) : std::string(usage);
        // Output may sit in the stdio buffer, so a full disk can show up only at the flush; status
        // 0 needs both calls to succeed.
        if (std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0)
            return 0;
        std::fprintf(err, "%.*s: cannot write the output: %s\n", int(program.size()),
                     program.data(), std::strerror(errno));
        return 2;
    }
    return std::nullopt;
}

std::optional<int> RefuseOptions(int argc, char** argv, std::string_view program,
                                 std::string_view usage, std::FILE* err)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" passes as an ordinary argument.
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(err, "%.*s: unknown option %s\n%.*s", int(program.size()), program.data(),
                         argv[i], int(usage.size()), usage.data());
            return 2;
        }
    }
    return std::nullopt;
}
