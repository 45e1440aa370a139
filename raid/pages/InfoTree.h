#pragma once
// What the device information page's three trees hold for a controller: which nodes, in which
// order and under which parent, with their texts, images and item data. The page turns each
// node into a tree item and remembers it in the record the node names.
#include "library/InventoryRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kov {

struct InfoTreeNode {
    // The record whose tree item field (deviceTreeItem, portTreeItem, arrayTreeItem,
    // memberTreeItem, featureTreeItem by tree) remembers the node's item.
    enum class Record { Disk, Port, Array, Member };

    std::string text;
    int image;          // index into the tree's images
    std::uint32_t data; // the item data (DiskItemData, PortMultiplierItemData, ...)
    int parent = -1;    // index of the parent node in the list; -1 for a root
    bool expanded = false;
    Record record = Record::Disk;
    int index = -1;  // disk, port or array index
    int member = -1; // member entry, for Record::Member
};

// Physical tree (images 0 port multiplier, 1 disk, 2 ATAPI): per port the family scans, a port
// multiplier node with its present disks, or the present disk at subport 0.
std::vector<InfoTreeNode> PhysicalTreeNodes(const ControllerRecord& c);
// Array tree (images 0 disk, 1 array): each array with its present members; nothing on a
// controller without arrays.
std::vector<InfoTreeNode> ArrayTreeNodes(const ControllerRecord& c);
// SATA-feature tree (images 0 disk, 1 ATAPI): each present disk that reports SATA capabilities.
std::vector<InfoTreeNode> FeatureTreeNodes(const ControllerRecord& c);

} // namespace kov
