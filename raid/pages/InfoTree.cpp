/*
 * Turns a controller record into flat node lists for three trees. A parent is pushed before its
 * children, and a child names it by list position, so one forward pass can create the tree items.
 * Item data comes from the encoders in InfoViewRules, while record, index and member lead back to
 * the source record.
 */
#include "raid/pages/InfoTree.h"

#include "library/RecordText.h"
#include "raid/pages/InfoViewRules.h"

namespace kov {

std::vector<InfoTreeNode> PhysicalTreeNodes(const ControllerRecord& c) {
    std::vector<InfoTreeNode> nodes;
    for (int p = 0; p < familyShape(c.family).ports; ++p) {
        const bool multiplier = c.ports[p].pmAttached != 0 && c.ports[p].pmAttached != kUnset8;
        int parent = -1;
        if (multiplier) {
            // Taken before the push, the list size is the index this node is about to get: with
            // three nodes present, parent becomes 3.
            parent = static_cast<int>(nodes.size());
            nodes.push_back({"Port Multiplier " + std::to_string(p + 1), 0,
                             PortMultiplierItemData(p), -1, true, InfoTreeNode::Record::Port, p});
        }
        // Without a multiplier just subport 0 is looked at, and its disk becomes a root because
        // parent is still -1.
        for (int s = 0; s < (multiplier ? 4 : 1); ++s) {
            const int index = diskIndexOf(p, s);
            const DiskRecord& d = c.disks[index];
            if (d.present != 1)
                continue;
            nodes.push_back({recordText(d.model), d.isAtapi == 1 ? 2 : 1, DiskItemData(index),
                             parent, false, InfoTreeNode::Record::Disk, index});
        }
    }
    return nodes;
}

std::vector<InfoTreeNode> ArrayTreeNodes(const ControllerRecord& c) {
    std::vector<InfoTreeNode> nodes;
    if (c.arrayCount == 0 || c.arrayCount == kUnset8)
        return nodes;
    for (int i = 0; i < kArraysPerController; ++i) {
        const ArrayRecord& a = c.arrays[i];
        if (a.exists != 1 || a.type == 0)
            continue;
        const int parent = static_cast<int>(nodes.size());
        nodes.push_back(
            {recordText(a.name), 1, ArrayItemData(i), -1, true, InfoTreeNode::Record::Array, i});
        // The second bound keeps the walk inside members when presentMembers is larger than the
        // table.
        for (int k = 0; k < a.presentMembers && k < kMembersPerArray; ++k) {
            const int disk = a.members[k].diskIndex;
            // An entry without a valid disk is skipped before it can index c.disks; k still counts
            // it, so the node's member stays the true entry number.
            if (disk >= kDisksPerController)
                continue;
            nodes.push_back({recordText(c.disks[disk].model), 0, MemberItemData(i, disk), parent,
                             false, InfoTreeNode::Record::Member, i, k});
        }
    }
    return nodes;
}

std::vector<InfoTreeNode> FeatureTreeNodes(const ControllerRecord& c) {
    std::vector<InfoTreeNode> nodes;
    for (int i = 0; i < kDisksPerController; ++i) {
        const DiskRecord& d = c.disks[i];
        if (d.present != 1 || d.sataCapsValid != 1)
            continue;
        nodes.push_back({recordText(d.model), d.isAtapi == 1 ? 1 : 0, DiskItemData(i), -1, false,
                         InfoTreeNode::Record::Disk, i});
    }
    return nodes;
}

} // namespace kov
