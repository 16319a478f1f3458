# The portable check: a test program made of the platform sources that hold no x86 intrinsics,
# the tests that need nothing else, and a check of the vector library's dispatch. It builds and
# runs on a machine the intrinsics do not exist on (a cross build runs it under its emulator)
# while parts of the platform still use them; see scripts/cross-arm64.sh.

# A source uses x86 intrinsics when it or a project header it includes (at any depth) names one.
set(QV_X86_INTRINSICS_REGEX
    "immintrin|emmintrin|xmmintrin|__m128|__m256|__m512|__builtin_cpu_supports|__builtin_ia32_|target\\(\"|_mm_|_mm256_|_mm512_")
function(qv_uses_x86_intrinsics file out)
  set(pending ${file})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    list(APPEND seen ${current})
    file(STRINGS ${current} hits REGEX "${QV_X86_INTRINSICS_REGEX}" LIMIT_COUNT 1)
    if(hits)
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    file(STRINGS ${current} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    get_filename_component(folder ${current} DIRECTORY)
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" name "${line}")
      foreach(base ${folder} ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/Engine ${CMAKE_SOURCE_DIR}/tests)
        if(EXISTS ${base}/${name})
          get_filename_component(header ${base}/${name} REALPATH)
          if(NOT header IN_LIST seen AND NOT header IN_LIST pending)
            list(APPEND pending ${header})
          endif()
          break()
        endif()
      endforeach()
    endforeach()
  endwhile()
  set(${out} OFF PARENT_SCOPE)
endfunction()

set(QV_PORTABLE_SOURCES "")
set(QV_X86_SOURCES "")
file(GLOB_RECURSE qv_test_sources ${CMAKE_SOURCE_DIR}/tests/support/*.cpp ${CMAKE_SOURCE_DIR}/tests/platform/raster/*.cpp)
foreach(source IN LISTS PLATFORM_SOURCES ENGINE_SOURCES qv_test_sources)
  qv_uses_x86_intrinsics(${source} x86)
  if(x86)
    list(APPEND QV_X86_SOURCES ${source})
  elseif(source IN_LIST PLATFORM_SOURCES)
    list(APPEND QV_PORTABLE_SOURCES ${source})
  endif()
endforeach()
# The sources that use x86 intrinsics, read by scripts/cross-arm64.sh.
list(JOIN QV_X86_SOURCES "\n" x86_lines)
file(WRITE ${CMAKE_BINARY_DIR}/x86_sources.txt "${x86_lines}\n")

add_library(platform_portable STATIC ${QV_PORTABLE_SOURCES})
target_include_directories(platform_portable PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(platform_portable PUBLIC Threads::Threads PkgConfig::HWY PkgConfig::PNG JPEG::JPEG
                      ${SQUISH_LIBRARY})
target_compile_definitions(platform_portable PUBLIC ${QV_HWY_DEFINITIONS})
target_include_directories(platform_portable PRIVATE ${SQUISH_INCLUDE_DIR})

find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(portable_check_tests
               ${CMAKE_SOURCE_DIR}/tests/portable/vector_dispatch_check.cpp
               ${CMAKE_SOURCE_DIR}/tests/platform/d3dx_math_test.cpp)
target_include_directories(portable_check_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(portable_check_tests PRIVATE platform_portable GTest::gtest GTest::gtest_main)
# Sources compiled once per vector target include themselves: never batched.
set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/portable/vector_dispatch_check.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
gtest_discover_tests(portable_check_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
