# fuzz_notes: arbitrary bytes as one TLevelNotes record of map.crd, shown,
# added to and removed from. The model sources are compiled into the target
# itself so that AddressSanitizer checks their reads. Seeds: fuzz/corpus/notes.
get_target_property(notes_model_dir trop_model SOURCE_DIR)
get_target_property(notes_model_sources trop_model SOURCES)
set(fuzz_notes_sources ${CMAKE_CURRENT_LIST_DIR}/notes_fuzz.cpp)
foreach(src IN LISTS notes_model_sources)
  if(IS_ABSOLUTE ${src})
    list(APPEND fuzz_notes_sources ${src})
  else()
    list(APPEND fuzz_notes_sources ${notes_model_dir}/${src})
  endif()
endforeach()
add_executable(fuzz_notes ${fuzz_notes_sources})
# The model's backups compress with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(fuzz_notes PRIVATE ZLIB::ZLIB)
target_include_directories(fuzz_notes PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fuzz_notes PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_notes PRIVATE -fsanitize=fuzzer,address,undefined)
