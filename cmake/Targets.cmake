# Applies the project's language level and warnings to one of its own targets; nothing leaks to a parent project.
function(norq_configure_target target)
  target_compile_features(${target} PRIVATE cxx_std_20)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
                                           -Wformat=2 -Wno-format-nonliteral -Wno-missing-field-initializers
                                           -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF COMPILE_WARNING_AS_ERROR ${NORQ_WARNINGS_AS_ERRORS})
endfunction()

# Makes the folder src/<name> the static library norq_<name>, which may call only the libraries that follow.
function(norq_add_layer name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cc)
  add_library(norq_${name} STATIC ${sources})
  norq_configure_target(norq_${name})
  target_link_libraries(norq_${name} PUBLIC ${ARGN})
  set_target_properties(norq_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                                VISIBILITY_INLINES_HIDDEN ON)
  target_sources(norq_shared PRIVATE $<TARGET_OBJECTS:norq_${name}>)
endfunction()

# Adds a program that is built for development and never installed.
function(norq_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  add_executable(${name} ${arg_SOURCES})
  norq_configure_target(${name})
  target_link_libraries(${name} PRIVATE ${arg_LINK})
endfunction()
