# Core libraries are plain C++: they must never link Qt, directly or through
# another library. trop_core_library() declares one; the check at the end of
# the configuration fails the build if any of them reaches Qt.

function(trop_core_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  set_property(GLOBAL APPEND PROPERTY TROP_CORE_TARGETS ${name})
endfunction()

function(_trop_collect_links target out)
  set(seen ${${out}})
  if(NOT TARGET ${target})
    set(${out} ${seen} PARENT_SCOPE)
    return()
  endif()
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  get_target_property(type ${target} TYPE)
  set(links)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND links ${iface})
  endif()
  foreach(dep IN LISTS links)
    if(NOT dep IN_LIST seen)
      list(APPEND seen ${dep})
      _trop_collect_links(${dep} seen)
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(trop_check_core_targets)
  get_property(cores GLOBAL PROPERTY TROP_CORE_TARGETS)
  foreach(core IN LISTS cores)
    set(all)
    _trop_collect_links(${core} all)
    foreach(dep IN LISTS all)
      if(dep MATCHES "(^|::)Qt[0-9]*" OR dep MATCHES "libQt")
        message(FATAL_ERROR "Core library ${core} must not link Qt, but reaches ${dep}")
      endif()
    endforeach()
  endforeach()
endfunction()

# A GoogleTest executable registered with CTest.
function(trop_gtest name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# The GoogleTest executable `name` once more as a whole, as the user "nobody"
# when CTest runs as root (see tests/unprivileged.sh); skipped otherwise.
function(trop_gtest_unprivileged name)
  add_test(NAME ${name}_unprivileged COMMAND ${CMAKE_SOURCE_DIR}/tests/unprivileged.sh $<TARGET_FILE:${name}>)
  # One process runs every case in turn: under the sanitizers that takes minutes.
  set_tests_properties(${name}_unprivileged PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1500)
endfunction()

# The floors of src/, lowest first. A source may include headers of its own
# folder and of the folders below it, never of one above: the configuration
# fails on an upward include.
set(TROP_FLOORS platform model storage scan view account tools mapstool shell app)

function(trop_check_floors)
  file(GLOB_RECURSE sources RELATIVE ${CMAKE_SOURCE_DIR}/src
       ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp)
  foreach(source IN LISTS sources)
    string(REGEX MATCH "^[^/]+" folder ${source})
    list(FIND TROP_FLOORS ${folder} own)
    if(own LESS 0)
      message(FATAL_ERROR "src/${folder} is on no floor (TROP_FLOORS in cmake/TropCore.cmake)")
    endif()
    file(STRINGS ${CMAKE_SOURCE_DIR}/src/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/.*$" "\\1" target ${line})
      list(FIND TROP_FLOORS ${target} floor)
      if(floor GREATER own)
        message(FATAL_ERROR "src/${source} includes \"${target}/…\", a floor above ${folder}/")
      endif()
    endforeach()
  endforeach()
endfunction()
