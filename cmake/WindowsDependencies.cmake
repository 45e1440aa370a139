# What the Windows build takes from the build machine, as the cross compiler cannot use the
# host's installed packages: GoogleTest built from Debian's sources, and the header-only
# nlohmann-json through a folder that holds nothing but its headers (the host's /usr/include
# must not be on a Windows compile's include path).
find_path(KOV_GTEST_SOURCE CMakeLists.txt PATHS /usr/src/googletest NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT KOV_GTEST_SOURCE)
  message(FATAL_ERROR "GoogleTest's sources are missing (/usr/src/googletest; Debian package "
                      "googletest, installed by scripts/install-deps)")
endif()
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${KOV_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# (its CMake defines the GTest:: names the tests link)

find_path(KOV_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT KOV_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp is missing (Debian package nlohmann-json3-dev)")
endif()
set(json_root ${PROJECT_BINARY_DIR}/nlohmann-json)
file(MAKE_DIRECTORY ${json_root})
file(CREATE_LINK ${KOV_JSON_INCLUDE}/nlohmann ${json_root}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${json_root})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
