# The checks CI runs besides the tests (CONTRIBUTING.md): the layout of every C++ file, and the
# cognitive complexity of the emulator's functions. Neither is part of the default build.
add_custom_target(format-check
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/format-check
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Checking the layout of the C++ files (clang-format)"
  VERBATIM USES_TERMINAL)
add_custom_target(complexity-check
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/complexity-check ${PROJECT_BINARY_DIR} emulator
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  COMMENT "Checking the cognitive complexity of emulator/ (clang-tidy)"
  VERBATIM USES_TERMINAL)
