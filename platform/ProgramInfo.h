#pragma once
// What every program answers to --help and --version, and how it refuses an unknown option.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The package's version, as the build sets it.
const char* VelmaroVersion();

// What --version prints for program: its name with the package and version, then the
// copyright and the licence.
std::string VersionText(std::string_view program);

// Answers --help (usage to out) or --version when either comes before any "--". The
// status to end the program with (2 when out cannot be written; said on err), or nothing
// when the program goes on.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv, std::string_view program,
                                       std::string_view usage, std::FILE* out = stdout,
                                       std::FILE* err = stderr);

// For programs that take no options beyond --help and --version: the first argument that
// starts with '-' is reported on err with the usage. The status to end with (2), or nothing.
std::optional<int> RefuseOptions(int argc, char** argv, std::string_view program,
                                 std::string_view usage, std::FILE* err = stderr);
