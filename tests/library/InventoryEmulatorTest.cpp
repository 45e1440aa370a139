// RaidInventory against the in-process emulated machine.
#include "library/RaidInventory.h"
#include "tests/support/EmulatedMachine.h"

#include <gtest/gtest.h>
