#pragma once
// The lines the chunk inspector shows for a selected chunk. The window writes the header
// lines first, then opens the file for the hex view, and adds the decoded lines only when
// that succeeded; so the two parts are separate calls. Lines are UTF-8.
#include <string>
#include <vector>

class TTmdChunk;

// "ChunkID: %.4x", "Offset: %.8x", "Size: %.8x" of the chunk, then one empty line.
std::vector<std::string> ChunkHeaderLines(const TTmdChunk& chunk);

// The decoded values, built from the chunk object (never from the file's bytes):
// MATERIAL: its four value rows "%.4f, %.4f, %.4f";
// WORLDMATRIX, STATICLOCALMATRIX: the four matrix rows, the same format;
// SOFTSKINTRACK: "%d" per bone index, "%d, %.4f" per pair of every group in order,
// then "%d" with the number of groups. No lines for any other kind.
std::vector<std::string> ChunkDecodedLines(const TTmdChunk& chunk);

// Both in the order txtChunk shows them when the file can be opened.
std::vector<std::string> ChunkInspectorLines(const TTmdChunk& chunk);

// The same, appended to lines, for callers that fill many.
void AppendChunkHeaderLines(const TTmdChunk& chunk, std::vector<std::string>& lines);
void AppendChunkDecodedLines(const TTmdChunk& chunk, std::vector<std::string>& lines);
