#pragma once
// The bone tree: one node per pair of object-track item and transform object, nested by
// the parent lookup over the nodes added before. No widget in here; the window mirrors
// the result node for node and expands the first top-level node by one level.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TTmd;
class TTmdMain;
class TTmdObjectTrackItem;
class TTmdXFormObject;

struct TBoneNode {
    std::string
        Name;  // every byte of the item's name text, NULs included; empty without a Name chunk
    std::string Text;  // what the node shows: Name up to its first NUL, decoded from CP932 to UTF-8
    TTmdXFormObject* XFormObject = nullptr;    // not owned
    TTmdObjectTrackItem* TrackItem = nullptr;  // not owned; the item paired with XFormObject
    int Parent = -1;                           // index into TBoneTree::Nodes, -1 at the top level
    std::vector<int> Children;                 // indices into TBoneTree::Nodes, in the order added
};

// The nodes of a forest, a node before its children, siblings in order; each node has
// Children (indices into nodes). Iterative, so a deep chain is fine.
template <class TNodes>
std::vector<int> TreePreOrder(const std::vector<int>& roots, const TNodes& nodes)
{
    std::vector<int> order;
    order.reserve(nodes.size());
    std::vector<int> stack(roots.rbegin(), roots.rend());
    while (!stack.empty()) {
        const int v = stack.back();
        stack.pop_back();
        order.push_back(v);
        const auto& children = nodes[std::size_t(v)].Children;
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return order;
}

struct TBoneTree {
    std::vector<TBoneNode> Nodes;  // node i stands for pair i (item i, transform object i)
    std::vector<int> Roots;        // the top-level nodes, in the order added

    bool Empty() const { return Nodes.empty(); }
    // All nodes in the tree's index order: depth first, a node before its children,
    // siblings in order. Iterative, so a deep chain is fine.
    std::vector<int> PreOrder() const { return TreePreOrder(Roots, Nodes); }
};

// Builds the tree of a loaded model. Empty when the model has no Main, Main no object
// block or transform block, or the object block no object track. The references in the
// nodes stay valid until the model is loaded again or destroyed.
TBoneTree BuildBoneTree(const TTmd& tmd);
TBoneTree BuildBoneTree(const TTmdMain* main);

// Builds a bone tree node by node, answering the parent lookup without walking the nodes:
// each added node is a last child, so the tree's index order of the nodes already added
// never changes, and the first match in that order per key can be kept up to date.
class TBoneTreeBuilder {
public:
    TBoneTreeBuilder();
    void Reserve(std::size_t count);

    // The node a transform object goes under, or -1 for the top level: with a parent
    // number, the first node in index order whose object's Number has that value (the
    // name is not consulted); else with a parent name, the first node whose Name equals
    // it byte for byte over its whole length; else -1.
    int FindBoneParent(const TTmdXFormObject& object) const;
    // The same lookup from plain values (nullptr for an absent chunk).
    int FindParent(const std::int32_t* parentNumber, const std::string* parentName) const;

    // Appends a node as last child of parent (-1: last top-level node) and returns its
    // index. number is the object's Number value, nullptr when it has none: such a node
    // is never found by number.
    int Add(std::string name, const std::int32_t* number, int parent,
            TTmdXFormObject* object = nullptr, TTmdObjectTrackItem* item = nullptr);

    const TBoneTree& Tree() const { return FTree; }
    TBoneTree Take();

private:
    // Nodes are kept with a shifted index: 0 is a hidden root above the top level.
    int LevelAncestor(int v, int depth) const;
    bool IsBefore(int candidate,
                  int parent) const;  // would a new last child of parent precede candidate?
    void Offer(int& best, int added, int parent) const;

    TBoneTree FTree;
    std::vector<int> FParent;
    std::vector<int> FJump;  // skew-binary jump pointers: ancestor queries in O(log n)
    std::vector<int> FDepth;
    std::vector<int> FSibling;  // position among its parent's children
    std::unordered_map<std::int32_t, int> FFirstByNumber;
    std::unordered_map<std::string, int> FFirstByName;
};
