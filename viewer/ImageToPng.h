#pragma once
// Texture images in formats other than PNG and JPEG, read with Qt's image readers and
// written as PNG for embedding in an export.
#include <optional>
#include <string>

// The image at path as PNG bytes, or nothing when no reader takes it. Safe on any thread.
std::optional<std::string> ImageFileToPng(const std::string& path);
