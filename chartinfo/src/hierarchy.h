// The hierarchy view of chart supplementary information: groups (class 4,
// levels 7, 6 and 5 in attribute 103) and leaves (classes 1 to 3) under one
// root, the leaves of classes 1 and 2 listed as a tree with the chosen
// object's rows marked, and the attribute texts of a picked row.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interfaces/chartengine.h"
#include "platform/com_ptr.h"

namespace chartinfo {

// The climb and the build stop here: a deeper or cyclic hierarchy is an error.
inline constexpr int kHierarchyDepthLimit = 16;

struct HierarchyNode {
    ComPtr<IGeoObject> object;
    LONG classCode = 0;
    GUID guid{};
    HierarchyNode* parent = nullptr;
    HierarchyNode* previous = nullptr;
    HierarchyNode* firstChild = nullptr;
    HierarchyNode* next = nullptr;
    // Loaded once: the class name, then label and value texts.
    bool loaded = false;
    std::string className;
    std::vector<std::pair<std::string, std::string>> attributes;
};

struct HierarchyRow {
    HierarchyNode* node;
    int indent;    // 0 for class 1, 1 for class 2
    bool current;  // the chosen object or its neighbour
};

class HierarchyView {
public:
    // Whether the object belongs to this view (topic and class).
    static bool Belongs(IGeoObject* object);
    // Builds the tree for the chosen object; E_FAIL (and an empty view) on error.
    HRESULT Show(IGeoObject* chosen);
    void Clear();

    const std::vector<HierarchyRow>& rows() const { return rows_; }
    // Loads (once) and returns the attribute texts of a row's node.
    const HierarchyNode& Pick(size_t row);
    // Both buttons are enabled unless attribute 112 reads something other than 1.
    bool ButtonsEnabled(size_t row) const;
    // The action text of "Show station" (neighbour false) or "Highlight
    // coverage" (neighbour true): database name | object GUID | topic GUID.
    std::string ActionText(size_t row, bool neighbour) const;

private:
    HierarchyNode* NewNode(ComPtr<IGeoObject> object);
    bool Build(HierarchyNode* node, int depth);
    void Fill(HierarchyNode* node, const GUID& chosen);

    std::vector<std::unique_ptr<HierarchyNode>> nodes_;
    HierarchyNode* root_ = nullptr;
    std::vector<HierarchyRow> rows_;
};

// The next sibling, else the previous one.
HierarchyNode* Neighbour(const HierarchyNode* node);

}  // namespace chartinfo
