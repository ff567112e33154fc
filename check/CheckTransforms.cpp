// The transform hierarchy as the reader resolves it: parents by number, pairing with the
// track items by position, and the matrices computed from object 0 down.
#include "ModelCheckParts.h"

#include "TextCodec.h"
#include "zeltmdlib.h"

#include <algorithm>
#include <unordered_map>

namespace {

// The index is the object's position in the transform block, counted from 0, and not the value of
// its number chunk: the second object is "transform object 1" whatever number it carries.
std::string ObjectName(std::int32_t index)
{
    return "transform object " + std::to_string(index);
}

// Made for one Run: it holds references to the context and the main chunk, so both must outlast
// it. The transform block must exist, because the constructor dereferences it. The object block
// and its track may be absent, which leaves FTrack null and FTrackNode at -1.
class TTransformCheck {
public:
    TTransformCheck(TCheckContext& context, const TTmdMain& main)
        : FContext(context), FMain(main), FBlock(*main.XFormBlock()),
          FTrack(main.ObjectBlock() ? main.ObjectBlock()->ObjectTrack() : nullptr),
          FBlockNode(context.Table().NodeOf(&FBlock)),
          FTrackNode(FTrack ? context.Table().NodeOf(FTrack) : -1)
    {}

    // CheckLoadedModel sorts the findings by offset with a stable sort, so the order of these
    // calls settles the order of findings that share an offset: a cycle reported on object 4 comes
    // before the same object's unreached finding.
    void Run()
    {
        CheckPairing();
        CheckNumbers();
        CheckNames();
        CheckCycles();
        CheckReach();
    }

private:
    const TTmdXFormObject& Object(std::int32_t i) const { return *FBlock.Objects(i); }

    void AddOnObject(const char* code, TCheckSeverity severity, std::string message, std::int32_t i)
    {
        FContext.AddChild(code, severity, std::move(message), FBlockNode, &Object(i),
                          Object(i).Offset());
    }

    // The part must be a direct child of object i, as the finding is filed under that object's
    // node. An object that has such a part has children, and so has a node in the table.
    void AddOnPart(const char* code, std::string message, std::int32_t i, const TTmdChunk* part)
    {
        FContext.AddChild(code, svWarning, std::move(message), FContext.Table().NodeOf(&Object(i)),
                          part, part->Offset());
    }

    void CheckPairing()
    {
        // A missing track counts as 0 items. Equal counts give no finding; 3 items for 5 objects
        // is a mismatch, while 5 items for 3 objects reports 2 of the 5 as unpaired.
        const std::int32_t items = FTrack ? FTrack->Count() : 0;
        const std::int32_t objects = FBlock.Count();
        const std::int32_t mainNode = FContext.Table().NodeOf(&FMain);
        if (items < objects) {
            std::string message =
                FMain.ObjectBlock()
                    ? "the object track has " + std::to_string(items) + " items for "
                    : std::string("there is no object block, so no items, for ");
            message += std::to_string(objects) +
                       " transform objects; the surplus objects have none to pair with";
            FContext.AddChild("item-count-mismatch", svWarning, std::move(message), mainNode,
                              &FBlock, FBlock.Offset());
        } else if (items > objects) {
            // Pairing goes by position: the items at the end stay without a transform object.
            FContext.AddChild(
                "unpaired-item", svInfo,
                std::to_string(items - objects) + " of the " + std::to_string(items) +
                    " items have no transform object to pair with (the transform block has " +
                    std::to_string(objects) + ")",
                mainNode, &FBlock, FBlock.Offset());
        }
    }

    void CheckNumbers()
    {
        // Maps each number to the lowest index that carries it, since emplace leaves an existing
        // entry alone. With the numbers 4, 7, 4 the object at index 2 is reported as repeating the
        // number of object 0.
        std::unordered_map<std::int32_t, std::int32_t> first;
        for (std::int32_t i = 0; i < FBlock.Count(); ++i)
            if (const TTmdNumber* number = Object(i).Number()) {
                const auto [found, added] = first.emplace(number->Value(), i);
                if (!added)
                    AddOnPart("duplicate-number",
                              "number " + std::to_string(number->Value()) + " is " +
                                  ObjectName(found->second) +
                                  "'s already; objects naming it as parent go under that one",
                              i, number);
            }
        // Object 0 is where the matrices start: a parent number that matches nothing is how
        // files mark it as the root.
        for (std::int32_t i = 1; i < FBlock.Count(); ++i) {
            // The loop above has entered every number by now, so a parent may stand later in the
            // block than its child.
            const TTmdNumber* parent = Object(i).ParentNumber();
            if (parent && !first.count(parent->Value()))
                AddOnPart("parent-not-found",
                          "parent number " + std::to_string(parent->Value()) +
                              " is no transform object's number, so the object is a root",
                          i, parent);
        }
    }

    // Names as the bone tree matches them: the bytes of the paired track items' names.
    void CheckNames()
    {
        // Items past the last transform object are left out, so their names neither count as
        // duplicates nor satisfy a parent name: with 5 items and 3 objects, items 3 and 4 are
        // ignored.
        const std::int32_t paired = FTrack ? std::min(FTrack->Count(), FBlock.Count()) : 0;
        std::unordered_map<std::string, std::int32_t> first;
        for (std::int32_t i = 0; i < paired; ++i) {
            const TTmdObjectTrackItem& item = *FTrack->Items(i);
            if (!item.Name())
                continue;
            // The stored text itself is the key; the CP932 conversion serves the message alone and
            // has no part in the matching.
            const auto [found, added] = first.emplace(item.Name()->Text(), i);
            if (!added)
                FContext.AddChild("duplicate-name", svWarning,
                                  "name " + CP932DisplayText(item.Name()->Text()) + " is item " +
                                      std::to_string(found->second) +
                                      "'s already; parent names and the export find only that one",
                                  FContext.Table().NodeOf(&item), item.Name(),
                                  item.Name()->Offset());
        }
        // Object 0 is included here, unlike in the parent number check. Without a track the map is
        // empty, so each parent name present is reported.
        for (std::int32_t i = 0; i < FBlock.Count(); ++i) {
            const TTmdString* parent = Object(i).ParentName();
            if (parent && !first.count(parent->Text()))
                AddOnPart(
                    "parent-name-not-found",
                    "parent name " + CP932DisplayText(parent->Text()) + " is no object's name" +
                        (Object(i).ParentNumber() ? std::string(" (the parent number is used)")
                                                  : std::string(", so the object is a root")),
                    i, parent);
        }
    }

    void CheckCycles()
    {
        // Each object has at most one parent: follow the links from every object not yet
        // seen; a walk that meets its own trail has found a cycle.
        const std::int32_t n = FBlock.Count();
        std::vector<char> state(static_cast<std::size_t>(n), 0);  // 0 new, 1 on the trail, 2 done
        std::vector<std::int32_t> trail;
        for (std::int32_t start = 0; start < n; ++start) {
            trail.clear();
            const TTmdXFormObject* x = &Object(start);
            // The walk ends at a root, where x is null, or at an object visited before. An object
            // is put on a trail once at most, which also bounds the loop when the links run in a
            // circle.
            while (x && state[static_cast<std::size_t>(x->Index())] == 0) {
                state[static_cast<std::size_t>(x->Index())] = 1;
                trail.push_back(x->Index());
                x = x->ParentObject();
            }
            // State 1 can only stem from this walk, because the trails of earlier walks were set
            // to 2. Reaching a 2 means joining a path already examined, which is no new cycle.
            if (x && state[static_cast<std::size_t>(x->Index())] == 1) {
                // Objects ahead of the meeting point lead into the cycle without belonging to it.
                // With the links 0 -> 1 -> 2 -> 3 -> 1 the trail is 0, 1, 2, 3 and the cycle is 1,
                // 2, 3.
                std::vector<std::int32_t> cycle(std::find(trail.begin(), trail.end(), x->Index()),
                                                trail.end());
                ReportCycle(cycle);
            }
            // Lead-ins and members alike become done, so a later walk that runs into them stops
            // and the same cycle is not reported twice.
            for (const std::int32_t i : trail)
                state[static_cast<std::size_t>(i)] = 2;
        }
    }

    // The list must not be empty. A walk that entered at 3 may pass 3, 1, 2; rotation makes it 1,
    // 2, 3, the chain reads "1 -> 2 -> 3 -> 1", and the finding is placed on object 1.
    void ReportCycle(std::vector<std::int32_t> cycle)
    {
        // Start the list at the lowest index, each member followed by its parent.
        std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
        std::string chain;
        for (const std::int32_t i : cycle)
            chain += std::to_string(i) + " -> ";
        chain += std::to_string(cycle.front());
        std::string message = "parent links run in a cycle (" + chain + "); ";
        // After the rotation object 0 can only stand at the front, so this one comparison tells
        // whether it is in the cycle. Being a member, it has a parent, so ParentObject() can be
        // dereferenced below.
        if (cycle.front() == 0 && FMain.ObjectBlock())
            message +=
                "the matrices are computed from object 0 down, and object 0's link to its parent " +
                std::to_string(Object(0).ParentObject()->Index()) + " is not followed";
        else if (FMain.ObjectBlock())
            message +=
                "none of these objects is reached from object 0, so their matrices stay zero";
        else
            message += "without an object block no matrix is computed";
        AddOnObject("parent-cycle", svError, std::move(message), cycle.front());
    }

    void CheckReach()
    {
        const std::int32_t n = FBlock.Count();
        std::vector<char> reached(static_cast<std::size_t>(n), 0);
        // The reader computes nothing without an object block.
        std::vector<const TTmdXFormObject*> stack;
        // With the stack left empty, the last loop reports every object as unreached.
        if (n > 0 && FMain.ObjectBlock())
            stack.push_back(&Object(0));
        while (!stack.empty()) {
            const TTmdXFormObject* x = stack.back();
            stack.pop_back();
            // Child links can lead back to an object already handled, for instance when object 0
            // is in a cycle; without this test the loop would not end.
            if (reached[static_cast<std::size_t>(x->Index())])
                continue;
            // Set before the matrix tests, so an object with a missing matrix gets that finding
            // and not an unreached one as well.
            reached[static_cast<std::size_t>(x->Index())] = 1;
            const TTmdObjectTrackItem* item = x->TrackItem();
            const std::int32_t children = x->ChildObjectCount();
            const std::string childText = children > 0 ? ", and its " + std::to_string(children) +
                                                             " child objects are not reached"
                                                       : std::string();
            if (!item) {
                AddOnObject("matrix-missing", svWarning,
                            ObjectName(x->Index()) +
                                " has no track item to take its matrices from: its matrix "
                                "stays zero" +
                                childText,
                            x->Index());
                continue;
            }
            // This does not stop the descent: the children depend on the WORLDMATRIX tested next.
            if (!item->StaticLocalMatrix())
                AddOnItem(*item, "the item has no STATICLOCALMATRIX: the matrix of " +
                                     ObjectName(x->Index()) + " stays zero");
            // A missing WORLDMATRIX is reported only where there are children to miss it; for a
            // leaf it is passed over.
            if (!item->WorldMatrix()) {
                if (children > 0)
                    AddOnItem(*item, "the item has no WORLDMATRIX to hand down: the " +
                                         std::to_string(children) + " child objects of " +
                                         ObjectName(x->Index()) + " are not reached");
                continue;
            }
            // Pushed last to first, so that child 0 is popped first and the objects are visited in
            // child order.
            for (std::int32_t c = children - 1; c >= 0; --c)
                stack.push_back(x->ChildObjects(c));
        }
        for (std::int32_t i = 0; i < n; ++i)
            if (!reached[static_cast<std::size_t>(i)])
                AddOnObject("unreached-object", svWarning,
                            ObjectName(i) +
                                (FMain.ObjectBlock() ? " is not reached from object 0"
                                                     : " gets no matrix without an object block") +
                                ": its matrix stays zero",
                            i);
    }

    void AddOnItem(const TTmdObjectTrackItem& item, std::string message)
    {
        FContext.AddChild("matrix-missing", svWarning, std::move(message), FTrackNode, &item,
                          item.Offset());
    }

    TCheckContext& FContext;
    const TTmdMain& FMain;
    const TTmdXFormBlock& FBlock;
    // Null when there is no object block or the block has no track.
    const TTmdObjectTrack* FTrack;
    std::int32_t FBlockNode;
    std::int32_t FTrackNode;
};

}  // namespace

// Without a main chunk or a transform block there is no hierarchy to check, and no finding is
// added.
void CheckTransforms(TCheckContext& context)
{
    const TTmdMain* main = context.Tmd().Main();
    if (main && main->XFormBlock())
        TTransformCheck(context, *main).Run();
}
