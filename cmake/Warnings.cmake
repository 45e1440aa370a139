# Every target of the project gets the same warning set through this interface target.
add_library(kov_warnings INTERFACE)
target_compile_options(kov_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                              -Wno-sign-conversion)
# GCC 12 at -O3 inlines libstdc++'s `"text" + std::string` into a memcpy it then reports as
# overlapping (GCC bug 105651, fixed in 13): a false -Wrestrict all over the Release build.
target_compile_options(
  kov_warnings
  INTERFACE $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<CONFIG:Release>>:-Wno-restrict>
)
if(KOV_WERROR)
  target_compile_options(kov_warnings INTERFACE -Werror)
endif()
# Project headers are included from the repository root: #include "library/RaidInventory.h".
add_library(kov_base INTERFACE)
target_include_directories(kov_base INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(kov_base INTERFACE kov_warnings)
