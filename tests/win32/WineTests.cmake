# The Windows build's tests run under wine, in one prefix made for the CTest run (the first
# start of a prefix takes seconds) and shared by every test of it.
set(KOV_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine-run)
set(KOV_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine/prefix)

add_test(NAME WinePrefix.Setup COMMAND ${KOV_WINE_RUN} setup ${KOV_WINE_PREFIX})
add_test(NAME WinePrefix.Cleanup COMMAND ${KOV_WINE_RUN} cleanup ${KOV_WINE_PREFIX})
set_tests_properties(WinePrefix.Setup PROPERTIES FIXTURES_SETUP wine SKIP_RETURN_CODE 77
                                                 LABELS wine)
set_tests_properties(WinePrefix.Cleanup PROPERTIES FIXTURES_CLEANUP wine LABELS wine)

# kov_add_wine_test(NAME PROGRAM [ARGS ...] [LABELS ...]): PROGRAM (a Windows .exe) under wine.
function(kov_add_wine_test name program)
  cmake_parse_arguments(W "" "" "ARGS;LABELS" ${ARGN})
  add_test(NAME ${name} COMMAND ${KOV_WINE_RUN} ${KOV_WINE_PREFIX} ${program} ${W_ARGS})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77
    LABELS "wine;${W_LABELS}"
    ENVIRONMENT "KOV_TESTDATA=${PROJECT_SOURCE_DIR}/../shared/testdata")
endfunction()
