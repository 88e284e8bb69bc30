# fuzz_scan: arbitrary bytes as the frame's markup, scanned on every size
# class. The scanner and model sources are compiled into the target itself so
# that AddressSanitizer checks their array accesses too. Seeds: fuzz/corpus/scan.
set(fuzz_scan_sources ${CMAKE_CURRENT_LIST_DIR}/scan_fuzz.cpp)
foreach(lib trop_scan trop_model)
  get_target_property(lib_dir ${lib} SOURCE_DIR)
  get_target_property(lib_sources ${lib} SOURCES)
  foreach(src IN LISTS lib_sources)
    if(IS_ABSOLUTE ${src})
      list(APPEND fuzz_scan_sources ${src})
    else()
      list(APPEND fuzz_scan_sources ${lib_dir}/${src})
    endif()
  endforeach()
endforeach()
add_executable(fuzz_scan ${fuzz_scan_sources})
# The model's backups compress with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(fuzz_scan PRIVATE ZLIB::ZLIB)
target_include_directories(fuzz_scan PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fuzz_scan PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_scan PRIVATE -fsanitize=fuzzer,address,undefined)
