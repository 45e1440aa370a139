# Every target of the project gets the same warning set through this interface target.
add_library(kov_warnings INTERFACE)
target_compile_options(kov_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                              -Wno-sign-conversion)
# Project headers are included from the repository root: #include "library/RaidInventory.h".
add_library(kov_base INTERFACE)
target_include_directories(kov_base INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(kov_base INTERFACE kov_warnings)
