#pragma once
// Where a program keeps its settings file.
#include <string>

// The settings file of the program at exeName: beside it with the extension ".ini" when
// such a file already exists there (a portable copy), or when that folder is writable for
// this process and is not the folder the programs are installed to; otherwise
// velmaro/velmaro.ini in the user's configuration folder. Never the executable itself.
std::string SettingsFileOf(const std::string& exeName);

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; no trailing '/'.
std::string UserConfigFolder();

// Creates the folder of fileName and any missing folder above it, each for its owner only.
// False when the folder is still missing.
bool ForceFileFolder(const std::string& fileName);
