#pragma once
// velmaro-dump: loads a model or parts file and prints its chunk tree, the decoded values
// and the bone tree, as text for a person or as one JSON document for scripts.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

class TTmd;
struct TBoneTree;
class TJsonWriter;

// Exit status: the load succeeded / failed (the document still printed) / usage error,
// missing file, or output that could not be written.
enum TDumpStatus : int { dsLoaded = 0, dsLoadFailed = 1, dsUsage = 2 };

// The whole command: arguments as main gets them, output and messages to out and err.
int RunDump(int argc, char** argv, std::FILE* out, std::FILE* err);

// Loads the file into tmd; the error's message as the window's error box shows it, or
// nothing after a successful load.
std::optional<std::string> LoadForDump(TTmd& tmd, const std::string& fileName);

// The JSON document: file, error (null or the message), chunks (the top-level chunks
// with their inspector lines and children) and bones (the bone tree with its lines).
// fileBytes is the size of the file on disk: a chunk whose payload reaches past it gets
// no decoded lines, since the window's hex view fails to read it first. -1: not known.
void WriteDumpJson(TJsonWriter& w, const std::string& fileName,
                   const std::optional<std::string>& error, const TTmd& tmd, const TBoneTree& bones,
                   std::int64_t fileBytes = -1);

// The same document with chunks and bones as one list each, in the order of a walk that
// visits a parent before its children; each entry has no children but a "parent", the
// position of its parent's entry in the same list (null at the top level).
void WriteDumpJsonFlat(TJsonWriter& w, const std::string& fileName,
                       const std::optional<std::string>& error, const TTmd& tmd,
                       const TBoneTree& bones, std::int64_t fileBytes = -1);

// The same for a person, appended to out: the chunk tree indented by depth with name,
// identifier, payload offset and size; the decoded values; the bones with their lines.
// Indentation stops at 32 levels; deeper lines say their level instead.
void WriteDumpText(std::string& out, const std::string& fileName,
                   const std::optional<std::string>& error, const TTmd& tmd,
                   const TBoneTree& bones);
// The same written to out as it is made; false when out did not take it all.
bool WriteDumpText(std::FILE* out, const std::string& fileName,
                   const std::optional<std::string>& error, const TTmd& tmd,
                   const TBoneTree& bones);
