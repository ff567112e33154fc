/*
 * Grows a bone forest while two hash maps hold, per number and per name, the node that a
 * depth-first walk would meet first. Add extends the parallel arrays, whose index is the node
 * index plus one, and then registers the node under its keys. When a key is taken, Offer asks
 * IsBefore whether the newcomer precedes the holder, which it settles by climbing both branches
 * over the jump pointers. A node is found only after its Add, so its own parent lookup comes
 * first.
 */
#include "BoneTree.h"

#include "TextCodec.h"

TBoneTreeBuilder::TBoneTreeBuilder() : FParent{0}, FJump{0}, FDepth{0}, FSibling{0} {}

void TBoneTreeBuilder::Reserve(std::size_t count)
{
    FTree.Nodes.reserve(count);
    for (auto* v : {&FParent, &FJump, &FDepth, &FSibling})
        v->reserve(count + 1);
    FFirstByNumber.reserve(count);
    FFirstByName.reserve(count);
}

int TBoneTreeBuilder::FindParent(const std::int32_t* parentNumber,
                                 const std::string* parentName) const
{
    if (parentNumber) {
        const auto it = FFirstByNumber.find(*parentNumber);
        return it == FFirstByNumber.end() ? -1 : it->second;
    }
    if (parentName) {
        const auto it = FFirstByName.find(*parentName);
        return it == FFirstByName.end() ? -1 : it->second;
    }
    return -1;
}

int TBoneTreeBuilder::Add(std::string name, const std::int32_t* number, int parent,
                          TTmdXFormObject* object, TTmdObjectTrackItem* item)
{
    const int index = static_cast<int>(FTree.Nodes.size());
    const int p = parent + 1;  // shifted: the hidden root is 0
    const int v = index + 1;

    // Two equally long jumps in a row merge into one, otherwise the jump is a single step. In a
    // plain chain the nodes at depths 1 to 7 jump to depths 0, 1, 0, 3, 4, 3 and 0.
    const int jp = FJump[p];
    const int jjp = FJump[jp];
    const bool equalSteps = FDepth[p] - FDepth[jp] == FDepth[jp] - FDepth[jjp];
    FParent.push_back(p);
    FJump.push_back(equalSteps ? jjp : p);
    FDepth.push_back(FDepth[p] + 1);

    auto& siblings = parent < 0 ? FTree.Roots : FTree.Nodes[parent].Children;
    FSibling.push_back(static_cast<int>(siblings.size()));
    siblings.push_back(index);

    TBoneNode node;
    node.Text = CP932DisplayText(name);
    node.XFormObject = object;
    node.TrackItem = item;
    node.Parent = parent;

    if (number) {
        const auto [it, inserted] = FFirstByNumber.try_emplace(*number, index);
        if (!inserted)
            Offer(it->second, v, p);
    }
    {
        const auto [it, inserted] = FFirstByName.try_emplace(name, index);
        if (!inserted)
            Offer(it->second, v, p);
    }
    // The move comes last because the display text and the map key are both made from name.
    node.Name = std::move(name);
    FTree.Nodes.push_back(std::move(node));
    return index;
}

TBoneTree TBoneTreeBuilder::Take()
{
    // The fresh builder brings back the hidden root entry that Add relies on for its first node.
    TBoneTree tree = std::move(FTree);
    *this = TBoneTreeBuilder();
    return tree;
}

int TBoneTreeBuilder::LevelAncestor(int v, int depth) const
{
    while (FDepth[v] > depth) {
        const int j = FJump[v];
        // Takes the jump unless it would overshoot the wanted depth, which must not exceed that of
        // v.
        v = FDepth[j] >= depth ? j : FParent[v];
    }
    return v;
}

bool TBoneTreeBuilder::IsBefore(int candidate, int parent) const
{
    // A new top-level node comes after every node there is.
    if (parent == 0)
        return false;
    const int dp = FDepth[parent];
    const int dc = FDepth[candidate];
    int a = parent;
    int b = candidate;
    if (dc > dp) {
        b = LevelAncestor(candidate, dp);
        if (b == parent)
            return false;  // candidate lies under parent, before its new last child
    } else {
        a = LevelAncestor(parent, dc);
        if (a == candidate)
            return false;  // candidate is parent or one of its ancestors
    }
    // Climb in step to the children of the common ancestor; jump targets of nodes at
    // one depth are at one depth too.
    while (FParent[a] != FParent[b]) {
        const int ja = FJump[a];
        const int jb = FJump[b];
        if (ja != jb) {
            a = ja;
            b = jb;
        } else {
            a = FParent[a];
            b = FParent[b];
        }
    }
    // With top-level nodes A and B, a new child of A precedes B, since B's sibling position 1 is
    // greater than A's 0.
    return FSibling[b] > FSibling[a];
}

void TBoneTreeBuilder::Offer(int& best, int added, int parent) const
{
    if (IsBefore(best + 1, parent))
        best = added - 1;
}
