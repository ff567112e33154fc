#pragma once
// The texture images the preview draws, read and decoded as the export reads and decodes them.
#include <QImage>

#include <string>

// The image of the texture file at path, top row first; a null image when the file cannot be
// read or does not decode (the mesh is then drawn in its material's colour).
QImage PreviewTextureImage(const std::string& path);
