#pragma once
// One input through the reader, the presenters, the model check, the export and the JSON
// output of the dump. The fuzz target and the replay test both run exactly this.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Bigger inputs are passed over: they only slow the search down.
constexpr std::size_t FuzzMaxInput = 1 << 20;
// An input is a model, then optionally this mark and a texture file: the texture is written
// beside the model under the names its materials give, so that the image decoders are fuzzed.
constexpr std::string_view FuzzTextureMark = "\nVELMARO-TEXTURE\n";

struct TFuzzResult {
    bool Loaded = false;  // the load succeeded
    std::string Error;    // the load's message after a failed load
    std::string Fault;    // empty, or the broken rule; the fuzz target aborts on it
};

// Loads the model's bytes from a memory stream, checks what the reader built, builds the bone
// tree and the scene, after a good load runs the model check and exports to .glb and .obj
// (the model and its texture in a private folder under TMPDIR), writes the dump's JSON
// document and compares it with the presenters' lines, writes the dump's text for people,
// then loads the same bytes again through a file stream into the same object and expects the
// same document.
TFuzzResult RunFuzzInput(const std::uint8_t* data, std::size_t size);
