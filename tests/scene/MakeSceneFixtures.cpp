// Writes the export fixtures into a folder, and beside each model NAME.scene.json: what the
// scene says (nodes with heads, meshes with counts, skins with weights), for the checks of
// the exported files with the real tools. velmaro-scene-fixtures DIR
// With --describe MODEL, prints the same of any model, with each mesh's texture coordinates
// and triangles and every chunk's place (for the import's laws).
#include "SceneFixtures.h"

#include "Errors.h"
#include "Scene.h"
#include "zeltmdlib.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

using json = nlohmann::json;

namespace {

// Turns the scene into plain JSON that other tools can compare. Indices into the scene's nodes are
// replaced by names in the skins, so the result can be checked against a file that orders its
// nodes differently.
json Describe(const TScene& scene)
{
    json nodes = json::array();
    for (const TSceneNode& n : scene.Nodes)
        nodes.push_back({{"name", n.Name},
                         {"parent", n.Parent},
                         {"head", {n.World[3][0], n.World[3][1], n.World[3][2]}}});
    // The totals are summed in the same loop that writes the lists, so the two cannot disagree.
    json meshes = json::array();
    std::size_t vertices = 0, faces = 0, bones = 0;
    for (const TSceneMesh& m : scene.Meshes) {
        json positions = json::array(), uvs = json::array(), triangles = json::array();
        for (const TSceneVec3& p : m.Positions())
            positions.push_back({p.X, p.Y, p.Z});
        for (const TSceneVec3& t : m.TexCoords())
            uvs.push_back({t.X, t.Y});
        for (const TSceneTriangle& t : m.Triangles())
            triangles.push_back(t.Vertex);
        meshes.push_back(
            {{"name", m.Name},
             {"vertices", m.Positions().size()},
             {"faces", m.Triangles().size()},
             {"skin", m.Skin},
             {"material", m.Material},
             {"positions", positions},
             {"uvs", uvs},
             {"triangles", triangles},
             {"chunk", {{"header", m.Chunk->HeaderOffset()}, {"size", m.Chunk->Size()}}}});
        vertices += m.Positions().size();
        faces += m.Triangles().size();
    }
    json skins = json::array();
    for (const TSceneSkin& s : scene.Skins) {
        json joints = json::array();
        for (int j : s.Joints)
            joints.push_back(scene.Nodes[std::size_t(j)].Name);
        // One entry for each vertex, an empty object if it has no weight, so that the place in the
        // list stays the vertex index. Unused slots have weight 0 and are skipped; otherwise they
        // would show up as the joint they happen to name.
        json weights = json::array();
        for (std::size_t v = 0; v < s.VertexWeights.size(); ++v) {
            json w = json::object();
            for (int k = 0; k < TSceneSkin::MaxInfluences; ++k)
                if (s.VertexWeights[v][k] > 0)
                    w[scene.Nodes[std::size_t(s.Joints[s.VertexJoints[v][k]])].Name] =
                        s.VertexWeights[v][k];
            weights.push_back(w);
        }
        skins.push_back({{"mesh", s.Mesh}, {"joints", joints}, {"weights", weights}});
        // Adds up the joints of each skin, so a bone used by two skins counts twice.
        bones += s.Joints.size();
    }
    return {{"nodes", nodes},
            {"meshes", meshes},
            {"skins", skins},
            {"warnings", scene.Report.Lines()},
            {"totals",
             {{"vertices", vertices},
              {"faces", faces},
              {"meshes", scene.Meshes.size()},
              {"bones", bones}}}};
}

// Every chunk in file order: its path of names, header offset, size, and whether its
// children end where its size says.
json Chunks(const TTmd& tmd)
{
    json out = json::array();
    struct TAt {
        const TTmdChunk* Chunk;
        std::string Path;
    };
    // Walks the tree with its own stack instead of recursion. Chunks are pushed from last to
    // first, so the first is popped first: with A and B on top, A and all its descendants are
    // written before B.
    std::vector<TAt> stack;
    for (auto it = tmd.Chunks().end(); it != tmd.Chunks().begin();) {
        --it;
        stack.push_back({it->get(), GetChunkName((*it)->Id())});
    }
    while (!stack.empty()) {
        // Taken as a copy, because the entry is destroyed by the pop and its path is still needed
        // for the children.
        const TAt at = stack.back();
        stack.pop_back();
        const TTmdChunk& c = *at.Chunk;
        json j = {{"path", at.Path}, {"header", c.HeaderOffset()}, {"size", c.Size()}};
        if (c.Children().Count() > 0) {
            const TTmdChunk& last = *c.Children().Items(c.Children().Count() - 1);
            // The end of the last child, header offset plus size. A child at 100 with size 20 ends
            // at 120, to be compared with the end of its parent. Chunks without children do not
            // get the field.
            j["children_end"] = last.HeaderOffset() + last.Size();
        }
        out.push_back(j);
        for (auto it = c.Children().end(); it != c.Children().begin();) {
            --it;
            stack.push_back({it->get(), at.Path + "/" + GetChunkName((*it)->Id())});
        }
    }
    return out;
}

}  // namespace

// Returns 0 on success, 1 when a model cannot be handled, with the reason on stderr, and 2 for
// wrong arguments.
int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--describe") {
        try {
            TTmd tmd;
            tmd.LoadFromFile(argv[2]);
            json d = Describe(BuildScene(tmd, argv[2]));
            // Only this mode adds the chunks. The output is one line on stdout, while the files
            // written below are indented.
            d["chunks"] = Chunks(tmd);
            std::printf("%s\n", d.dump().c_str());
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmaro-scene-fixtures DIR\n");
        return 2;
    }
    try {
        std::vector<std::string> paths = scenefix::WriteAllFixtures(argv[1]);
        // The texture fixtures join the same list, so that they get their description like the
        // others.
        for (const std::string& path : scenefix::WriteTextureFixtures(argv[1]))
            paths.push_back(path);
        for (const std::string& path : paths) {
            TTmd tmd;
            tmd.LoadFromFile(path);
            // Cuts the path at its last dot, so skinned.TMD gets skinned.scene.json beside it.
            // Each model is loaded back from disk, so the description tells what the file holds
            // and not what the writer meant.
            std::ofstream(path.substr(0, path.rfind('.')) + ".scene.json")
                << Describe(BuildScene(tmd, path)).dump(1);
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
