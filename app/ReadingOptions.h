// The options that choose a reading of the format, one table for every program that reads
// models as the export does: an export and an import given the same words read alike.
#pragma once

#include "Scene.h"

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

// One row of ReadingOptions. Apply parses the value and stores the result in the scene options in
// one step, so a caller needs only the row and its return value.
struct TReadingOption {
    const char* Name;
    const char* Value;  // what the value looks like; nullptr for an option without one
    bool (*Apply)(const std::string& value, TSceneOptions& scene);  // false for a bad value
};

namespace ReadingOptionParts {

// Looks value up among the listed words by exact, case-sensitive comparison and stores the partner
// of the match. On no match it returns false and leaves out as it was, so a refused word keeps the
// setting already there.
template <class T>
bool Pick(const std::string& value, std::initializer_list<std::pair<const char*, T>> choices,
          T& out)
{
    for (const auto& [name, v] : choices)
        if (value == name) {
            out = v;
            return true;
        }
    return false;
}

// Takes text only when the whole of it is a decimal number from low to high; otherwise out stays
// untouched. T must be able to hold that range, since the final conversion checks nothing.
template <class T> bool PickInt(const std::string& text, long low, long high, T& out)
{
    char* end = nullptr;
    // strtol reports overflow through errno but never clears it on success, so an old error would
    // refuse a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test, as strtol gives 0 for it with end at the terminator. "2x"
    // fails because end stops at the x.
    if (text.empty() || *end || errno || v < low || v > high)
        return false;
    out = T(v);
    return true;
}

}  // namespace ReadingOptionParts

inline const TReadingOption ReadingOptions[] = {
    {"--mesh-space", "model|object",
     [](const std::string& v, TSceneOptions& s) {
         return ReadingOptionParts::Pick(v, {{"model", msModel}, {"object", msObject}},
                                         s.MeshSpace);
     }},
    {"--bone-ref", "number|index",
     [](const std::string& v, TSceneOptions& s) {
         return ReadingOptionParts::Pick(v, {{"number", brNumber}, {"index", brIndex}},
                                         s.BoneReference);
     }},
    {"--node-matrix", "world|local",
     [](const std::string& v, TSceneOptions& s) {
         return ReadingOptionParts::Pick(v, {{"world", nmWorld}, {"local", nmLocal}}, s.NodeMatrix);
     }},
    {"--skin", "auto|soft|rigid|none",
     [](const std::string& v, TSceneOptions& s) {
         return ReadingOptionParts::Pick(
             v, {{"auto", ssAuto}, {"soft", ssSoft}, {"rigid", ssRigid}, {"none", ssNone}},
             s.SkinSource);
     }},
    {"--uv-origin", "bottom|top",
     [](const std::string& v, TSceneOptions& s) {
         return ReadingOptionParts::Pick(v, {{"bottom", uoBottomLeft}, {"top", uoTopLeft}},
                                         s.UvOrigin);
     }},
    {"--diffuse-row", "0..3",
     [](const std::string& v, TSceneOptions& s) {
         return ReadingOptionParts::PickInt(v, 0, 3, s.DiffuseRow);
     }},
    {"--material-base", "N",
     [](const std::string& v, TSceneOptions& s) {
         return ReadingOptionParts::PickInt(v, -1000000, 1000000, s.MaterialBase);
     }},
    {"--pick-boxes", nullptr,
     [](const std::string&, TSceneOptions& s) { return s.PickBoxes = true; }},
};

// Finds a row by its bare name, without any "=value" part; nullptr when the table has none.
inline const TReadingOption* ReadingOptionNamed(const std::string& name)
{
    for (const TReadingOption& o : ReadingOptions)
        if (name == o.Name)
            return &o;
    return nullptr;
}
