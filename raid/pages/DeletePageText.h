#pragma once
// What the delete / rebuild page shows for its selected array: the delete and rebuild notes
// and the six detail fields.
#include "library/RaidInventory.h"

#include <string>

namespace kov {

// `array` is nullptr when no array is selected.
std::string DeleteNote(const ArrayRecord* array, int degradeOption);
std::string RebuildNote(const ArrayRecord* array);

struct ArrayDetails {
    std::string status = "-";
    std::string capacity = "-";
    std::string bootAbility = "-";
    std::string blockSize = "-";
    std::string completedRaid0 = "-";
    std::string members = "-"; // one "\r\n"-terminated line per present member
};
ArrayDetails ArrayDetailsFor(const ControllerRecord& c, const ArrayRecord* array);

} // namespace kov
