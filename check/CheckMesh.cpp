// The lists of a standard mesh, its material number and its soft skin.
#include "ModelCheckParts.h"

#include "Scene.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The file's corner number of a face corner as the reader holds it (corners 1 and 2 exchanged).
int FileCorner(int heldCorner)
{
    // Held corner 1 is corner 2 in the file and 2 is 1, while 0 stays. The mapping is its own
    // inverse.
    return heldCorner == 0 ? 0 : 3 - heldCorner;
}

// A missing list is not a finding. Components are counted, not elements, so a vertex with two NaN
// values adds 2.
void CheckCoords(TCheckContext& context, std::int32_t meshNode, const TTmdCoordList* list)
{
    if (!list)
        return;
    std::int64_t bad = 0;
    std::size_t first = 0;
    int firstComponent = 0;
    const auto coords = list->Coords();
    for (std::size_t i = 0; i < coords.size(); ++i) {
        const float values[3] = {coords[i].X, coords[i].Y, coords[i].Z};
        // The counter goes up only when the value is not finite, because && stops before it
        // otherwise. The comparison with 0 then holds just once, for the first bad value. The
        // other checks in this file use the same pattern.
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(values[c]) && bad++ == 0) {
                first = i;
                firstComponent = c;
            }
    }
    // The offset steps over the 4-byte count, 12 bytes per element and 4 per component: Y of
    // element 5 lies 4 + 60 + 4 = 68 bytes into the payload.
    if (bad > 0)
        context.AddChild("coordinate-not-finite", svError,
                         std::to_string(bad) + " coordinates are NaN or infinite (first: element " +
                             std::to_string(first) + ")",
                         meshNode, list,
                         list->Offset() + 4 + 12 * std::int64_t(first) + 4 * firstComponent);
}

void CheckCount(TCheckContext& context, std::int32_t meshNode, const TTmdCoordList* list,
                std::int64_t vertices, const char* code, const char* what)
{
    // An absent list is accepted; only one that is present must match the vertex count.
    if (!list || std::int64_t(list->Coords().size()) == vertices)
        return;
    context.AddChild(code, svWarning,
                     std::to_string(list->Coords().size()) + " " + what + " for " +
                         std::to_string(vertices) + " vertices",
                     meshNode, list, list->Offset());
}

// Takes the cross product of two edges, which is zero when the corners lie on one line, as
// (0,0,0), (1,1,1) and (2,2,2) do. The test is exact, so a merely thin triangle does not count.
// With a NaN coordinate the comparisons fail and the answer is false.
bool ZeroArea(const TTmdCoord& a, const TTmdCoord& b, const TTmdCoord& c)
{
    const double ux = double(b.X) - a.X, uy = double(b.Y) - a.Y, uz = double(b.Z) - a.Z;
    const double vx = double(c.X) - a.X, vy = double(c.Y) - a.Y, vz = double(c.Z) - a.Z;
    return uy * vz - uz * vy == 0 && uz * vx - ux * vz == 0 && ux * vy - uy * vx == 0;
}

// One pass over the faces gathers three things: corners that name no vertex, triangles without
// area, and the vertices in use. Each becomes at most one finding, pointing at its first case.
void CheckFaces(TCheckContext& context, std::int32_t meshNode, const TTmdStandardMesh& mesh)
{
    const TTmdFaceList* list = mesh.FaceList();
    if (!list)
        return;
    // Without a vertex list the span is empty, so each corner of each face counts as out of range.
    const std::span<const TTmdCoord> vertices =
        mesh.VertexList() ? mesh.VertexList()->Coords() : std::span<const TTmdCoord>();
    const auto count = std::int64_t(vertices.size());
    const auto faces = list->Faces();
    std::int64_t outside = 0, degenerate = 0;
    std::int64_t outsideOffset = 0, degenerateOffset = 0;
    std::string outsideFirst, degenerateFirst;
    std::vector<char> used(vertices.size(), 0);
    std::size_t kept = 0;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const auto& v = faces[f].Vertex;
        const std::int64_t faceOffset = list->Offset() + 4 + 12 * std::int64_t(f);
        bool inside = true;
        for (int c = 0; c < 3; ++c) {
            if (v[c] >= 0 && v[c] < count)
                continue;
            inside = false;
            // Corners are counted, so one face can add up to 3. The reader exchanges corners 1 and
            // 2, so the offset and the text use the file's numbering: held corner 1 of face 2 lies
            // 4 + 24 + 8 = 36 bytes into the payload.
            if (outside++ == 0) {
                outsideOffset = faceOffset + 4 * FileCorner(c);
                outsideFirst = "face " + std::to_string(f) + ", corner " +
                               std::to_string(FileCorner(c)) + " = " + std::to_string(v[c]);
            }
        }
        // The steps below index used and vertices with the corner values, so a face with a bad
        // corner must not reach them.
        if (!inside)
            continue;
        // Only the faces the export keeps use vertices.
        ++kept;
        for (int c = 0; c < 3; ++c)
            used[std::size_t(v[c])] = 1;
        // Repeated indices are tested apart from the area because the area test alone would miss
        // them when the shared vertex has a NaN coordinate.
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2] ||
            ZeroArea(vertices[std::size_t(v[0])], vertices[std::size_t(v[1])],
                     vertices[std::size_t(v[2])])) {
            if (degenerate++ == 0) {
                degenerateOffset = faceOffset;
                degenerateFirst = "face " + std::to_string(f);
            }
        }
    }
    if (outside > 0)
        context.AddChild("face-index-out-of-range", svError,
                         std::to_string(outside) + " face corners name no vertex of the " +
                             std::to_string(count) + " in the vertex list (first: " + outsideFirst +
                             ")",
                         meshNode, list, outsideOffset);
    if (degenerate > 0)
        context.AddChild(
            "degenerate-triangle", svInfo,
            std::to_string(degenerate) + " triangles have no area (first: " + degenerateFirst + ")",
            meshNode, list, degenerateOffset);
    const auto unused = std::count(used.begin(), used.end(), 0);
    // If no face was kept, every vertex would be unused and the finding would only repeat the
    // trouble with the faces. A kept face also proves that there is a vertex list, which the
    // offset below relies on.
    if (kept > 0 && unused > 0) {
        const auto first = std::size_t(std::find(used.begin(), used.end(), 0) - used.begin());
        context.AddChild("unused-vertices", svWarning,
                         std::to_string(unused) + " of the " + std::to_string(count) +
                             " vertices are used by no face (first: vertex " +
                             std::to_string(first) + ")",
                         meshNode, mesh.VertexList(),
                         mesh.VertexList()->Offset() + 4 + 12 * std::int64_t(first));
    }
}

// A mesh without a material number is accepted.
void CheckMaterialNumber(TCheckContext& context, std::int32_t meshNode,
                         const TTmdStandardMesh& mesh)
{
    const TTmdNumber* number = mesh.MaterialNumber();
    if (!number)
        return;
    const TTmdMain* main = context.Tmd().Main();
    const TTmdMaterialTrack* track =
        main && main->ObjectBlock() ? main->ObjectBlock()->MaterialTrack() : nullptr;
    // If MAIN, its object block or the material track is absent, the count is 0 and any material
    // number is reported, with the wording for a model without materials.
    const auto materials = track ? std::int64_t(track->Materials().size()) : 0;
    // Numbered from the scene's first material number.
    const std::int64_t index = std::int64_t(number->Value()) - context.Scene().Options.MaterialBase;
    if (index >= 0 && index < materials)
        return;
    context.AddChild("material-number-out-of-range", svError,
                     "material number " + std::to_string(number->Value()) +
                         (materials == 0 ? std::string(", but the model has no materials")
                                         : " is outside the " + std::to_string(materials) +
                                               " materials of the material track"),
                     meshNode, number, number->Offset());
}

// The entries of a bone index list that name no node, as one finding.
void CheckBoneList(TCheckContext& context, std::int32_t meshNode, const TTmdChunk& track,
                   std::span<const std::int32_t> bones)
{
    // Entries are counted, so a bone listed twice counts twice. The list starts one word into the
    // track: entry 3 lies 16 bytes into the payload.
    std::int64_t unresolved = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (!context.BoneResolves(bones[i]) && unresolved++ == 0)
            first = i;
    if (unresolved > 0)
        context.AddChild("skin-bone-unresolved", svError,
                         std::to_string(unresolved) +
                             " listed bones name no transform object (first: entry " +
                             std::to_string(first) + " = " + std::to_string(bones[first]) + ")",
                         meshNode, &track, track.Offset() + 4 + 4 * std::int64_t(first));
}

}  // namespace

// The node is the mesh's own index in the chunk table, under which the findings on its lists are
// filed.
void CheckStandardMesh(TCheckContext& context, std::int32_t node, const TTmdStandardMesh& mesh)
{
    const std::int64_t vertices =
        mesh.VertexList() ? std::int64_t(mesh.VertexList()->Coords().size()) : 0;
    CheckCoords(context, node, mesh.VertexList());
    CheckCoords(context, node, mesh.NormalList());
    CheckCoords(context, node, mesh.TextureVertexList());
    // Without a vertex list there is nothing to compare the other lists with. The skin tracks are
    // still checked below, against a vertex count of 0.
    if (mesh.VertexList()) {
        CheckCount(context, node, mesh.NormalList(), vertices, "normal-count-mismatch", "normals");
        CheckCount(context, node, mesh.TextureVertexList(), vertices, "texcoord-count-mismatch",
                   "texture coordinates");
    }
    CheckFaces(context, node, mesh);
    CheckMaterialNumber(context, node, mesh);
    if (mesh.SoftSkinTrack())
        CheckSoftSkin(context, node, *mesh.SoftSkinTrack(), static_cast<std::int32_t>(vertices));
    if (mesh.RigidSkinTrack())
        CheckRigidSkin(context, node, *mesh.RigidSkinTrack(), static_cast<std::int32_t>(vertices));
}

// Walks the groups once, keeping for each kind of trouble a count, the offset and a description of
// the first case. The findings follow after the loop, so a track with thousands of bad pairs still
// gives one finding per kind.
void CheckSoftSkin(TCheckContext& context, std::int32_t meshNode, const TTmdSoftSkinTrack& track,
                   std::int32_t vertexCount)
{
    const auto add = [&](const char* code, TCheckSeverity severity, std::string message,
                         std::int64_t offset) {
        context.AddChild(code, severity, std::move(message), meshNode, &track, offset);
    };
    const auto bones = std::int64_t(track.BoneIndices().size());
    // The track holds one word, the bone indices, the total number of pairs, then the groups. With
    // 2 bones the total lies 12 bytes into the payload and the first group at 16.
    const std::int64_t totalOffset = track.Offset() + 4 + 4 * bones;
    const std::int32_t groups = track.WeightGroupCount();
    CheckBoneList(context, meshNode, track, track.BoneIndices());

    std::int64_t pairs = 0;
    std::int64_t empty = 0, outside = 0, negative = 0, unsummed = 0, crowded = 0;
    std::int64_t emptyAt = 0, outsideAt = 0, negativeAt = 0, unsummedAt = 0, crowdedAt = 0;
    std::string emptyFirst, outsideFirst, negativeFirst, unsummedFirst, crowdedFirst;
    std::int64_t groupOffset = totalOffset + 4;
    for (std::int32_t g = 0; g < groups; ++g) {
        const auto group = track.WeightGroups(g);
        const std::string name = "group " + std::to_string(g);
        pairs += std::int64_t(group.size());
        if (group.empty() && empty++ == 0) {
            emptyAt = groupOffset;
            emptyFirst = name;
        }
        if (group.size() > 4 && crowded++ == 0) {
            crowdedAt = groupOffset;
            crowdedFirst = name + " with " + std::to_string(group.size());
        }
        double sum = 0;
        for (std::size_t p = 0; p < group.size(); ++p) {
            // A group's 4-byte count comes before its pairs of bone index and weight. In a group
            // at 16, pair 2 lies at 16 + 4 + 16 = 36 and its weight at 40.
            const std::int64_t pairOffset = groupOffset + 4 + 8 * std::int64_t(p);
            // A pair names a position in the track's own bone list, not a scene node. Whether the
            // listed bones exist in the scene is the separate question CheckBoneList answers.
            if ((group[p].BoneIndex < 0 || group[p].BoneIndex >= bones) && outside++ == 0) {
                outsideAt = pairOffset;
                outsideFirst = name + ", pair " + std::to_string(p) + " = " +
                               std::to_string(group[p].BoneIndex);
            }
            // Written as a negation so that NaN, for which >= is false, counts as well.
            if (!(group[p].Weight >= 0) && negative++ == 0) {
                negativeAt = pairOffset + 4;
                negativeFirst = name + ", pair " + std::to_string(p);
            }
            sum += group[p].Weight;
        }
        // Empty groups are left out, as they have their own finding. A sum of 0.9995 passes and
        // 0.998 does not; the negated comparison also catches a sum that is NaN.
        if (!group.empty() && !(std::fabs(sum - 1.0) <= 1e-3) && unsummed++ == 0) {
            unsummedAt = groupOffset;
            char text[64];
            std::snprintf(text, sizeof text, " adds up to %.6g", sum);
            unsummedFirst = name + text;
        }
        // Must run for every group, empty ones included, or the offsets of all later groups would
        // be wrong. A group of 3 pairs moves it on by 28 bytes.
        groupOffset += 4 + 8 * std::int64_t(group.size());
    }

    // The stored total is read from the file itself and set against the pairs counted in the
    // loaded groups. If it cannot be read, the comparison is left out.
    if (const std::optional<std::int32_t> total = context.ReadFileInt32(totalOffset);
        total && *total != pairs)
        add("skin-total-mismatch", svError,
            "the weight groups hold " + std::to_string(pairs) + " pairs; the track says " +
                std::to_string(*total),
            totalOffset);
    if (empty > 0)
        add("skin-empty-group", svWarning,
            std::to_string(empty) + " weight groups hold no pairs (first: " + emptyFirst + ")",
            emptyAt);
    // Groups belong to vertices by position, so a different count is reported at the start of the
    // track and not at a single group.
    if (groups != vertexCount)
        add("skin-group-count-mismatch", svError,
            std::to_string(groups) + " weight groups for " + std::to_string(vertexCount) +
                " vertices: one group per vertex is expected",
            track.Offset());
    if (outside > 0)
        add("skin-bone-out-of-range", svError,
            std::to_string(outside) + " pairs name no entry of the " + std::to_string(bones) +
                " bone indices (first: " + outsideFirst + ")",
            outsideAt);
    if (negative > 0)
        add("skin-weight-negative", svError,
            std::to_string(negative) +
                " weights are negative or not finite (first: " + negativeFirst + ")",
            negativeAt);
    if (unsummed > 0)
        add("skin-weight-sum", svWarning,
            std::to_string(unsummed) +
                " weight groups do not add up to 1 within 0.001 (first: " + unsummedFirst + ")",
            unsummedAt);
    if (crowded > 0)
        add("skin-many-influences", svInfo,
            std::to_string(crowded) +
                " vertices have more than four influences (first: " + crowdedFirst + ")",
            crowdedAt);
}

// The counterpart of CheckSoftSkin for a track that gives each vertex a single bone. It uses the
// same finding codes for a wrong count and for an index outside the bone list.
void CheckRigidSkin(TCheckContext& context, std::int32_t meshNode, const TTmdRigidSkinTrack& track,
                    std::int32_t vertexCount)
{
    const auto bones = std::int64_t(track.BoneIndices().size());
    const auto assignments = track.BoneAssignments();
    // The assignments follow two words and the bone indices: with 3 bones they start 20 bytes into
    // the payload, and that of vertex 5 lies at 40.
    const std::int64_t assignmentsAt = track.Offset() + 8 + 4 * bones;
    CheckBoneList(context, meshNode, track, track.BoneIndices());
    if (std::int64_t(assignments.size()) != vertexCount)
        context.AddChild("skin-group-count-mismatch", svError,
                         std::to_string(assignments.size()) + " bone assignments for " +
                             std::to_string(vertexCount) + " vertices: one per vertex is expected",
                         meshNode, &track, track.Offset());
    std::int64_t outside = 0;
    std::size_t first = 0;
    // As in the soft skin, an assignment is a position in the track's bone list, so with 3 bones
    // only 0 to 2 are valid. With an empty list every assignment is outside.
    for (std::size_t v = 0; v < assignments.size(); ++v)
        if ((assignments[v] < 0 || assignments[v] >= bones) && outside++ == 0)
            first = v;
    if (outside > 0)
        context.AddChild("skin-bone-out-of-range", svError,
                         std::to_string(outside) + " assignments name no entry of the " +
                             std::to_string(bones) + " bone indices (first: vertex " +
                             std::to_string(first) + " = " + std::to_string(assignments[first]) +
                             ")",
                         meshNode, &track, assignmentsAt + 4 * std::int64_t(first));
}
