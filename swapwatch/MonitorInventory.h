#pragma once
// Enumeration of the family-2 adapters and the per-adapter scan that fills the AdapterTable:
// identification, device status, configuration sectors, array completeness and capacity, and
// the mirror sets whose halves are out of step (NonSyncTable). Runs on the window thread.
#include "platform/MessageBox.h"
#include "swapwatch/AdapterTable.h"
#include "swapwatch/MonitorDriver.h"

#include <cstdint>
#include <vector>

namespace kov::swapwatch {

class MonitorInventory {
public:
    MonitorInventory(MonitorDriver& driver, MessageBox& boxes) : driver_(driver), boxes_(boxes) {}

    AdapterTable& table() { return table_; }
    const AdapterTable& table() const { return table_; }
    NonSyncTable& nonSync() { return nonSync_; }
    const NonSyncTable& nonSync() const { return nonSync_; }
    MonitorDriver& driver() { return driver_; }
    int adapterCount() const { return table_.adapterCount; }
    AdapterRecord& adapter(int a) { return table_.adapters.at(a); }

    // Records reset, enumeration, and one scan per adapter.
    void Initialise();
    void EnumerateAdapters();
    // Rescans adapter `a`; keeps treeItem, unsafeRemovalShown and onRebuilding.
    void ScanAdapter(int a);

private:
    void evaluateArrays(int a);
    bool isComplete(const AdapterRecord& adapter, int j) const;
    void detectNonSync(int a, int j);

    MonitorDriver& driver_;
    MessageBox& boxes_;
    AdapterTable table_;
    NonSyncTable nonSync_;
};

// Array capacity in sectors from the members' sector counts (in member order), the type, the
// member count and the last member's block size. Striped types with block size 0 and members
// too small for the reserved areas give 0.
std::uint64_t arrayCapacitySectors(std::uint8_t type, const std::vector<std::uint64_t>& sizes,
                                   std::uint32_t blockSize);

} // namespace kov::swapwatch
