# Shared compile settings for every target of the project.

find_program(QRX_CCACHE ccache)
if(QRX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QRX_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QRX_CCACHE})
endif()

# lld links the hundred test programs several times faster than the default
# linker; scripts/install-deps.sh installs it, and without it the default one
# is used.
find_program(QRX_LLD ld.lld)
if(QRX_LLD)
  add_link_options(-fuse-ld=lld)
endif()

set(QRX_WARNING_FLAGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wformat=2)
# GCC 12 with optimisation reports a string built as "text" + std::string
# as an overlapping memcpy of 2^63 bytes (a known false -Wrestrict of that
# release's inlined std::string); the check stays on elsewhere.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QRX_WARNING_FLAGS $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()

# Applies the project's warnings (and -Werror in the ci preset) to a target.
function(qrx_target_settings target)
  target_compile_options(${target} PRIVATE ${QRX_WARNING_FLAGS})
  if(QRX_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Unity builds: the sources of a target compile a batch at a time as one
# translation unit, which spends the shared headers' parsing and code generation
# once per batch instead of once per file. The ci and tsan presets turn it on;
# a developer's dev build stays per file for fast incremental rebuilds. Names in
# anonymous namespaces must therefore be unique across the sources of a target.
option(QRX_UNITY "Compile the tests and libraries in unity batches" OFF)
set(QRX_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")

# Marks a target for unity batches when QRX_UNITY is on. With BY_FOLDER each
# folder of the target's sources is one batch, so a file added in one folder
# leaves the batches of the others as they were. Inside a batch every source
# but the first is an included file, so GCC takes the types it defines in
# anonymous namespaces for a header's: its subobject-linkage warning is left to
# the per-file builds, where it means what it says.
function(qrx_unity target)
  cmake_parse_arguments(PARSE_ARGV 1 _unity "BY_FOLDER" "" "")
  if(QRX_UNITY)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${QRX_UNITY_BATCH_SIZE})
    if(_unity_BY_FOLDER)
      get_target_property(_sources ${target} SOURCES)
      foreach(_source ${_sources})
        get_filename_component(_folder ${_source} DIRECTORY)
        get_filename_component(_folder ${_folder} NAME)
        set_source_files_properties(${_source} PROPERTIES UNITY_GROUP ${_folder})
      endforeach()
      set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# Adds a layer directory (core/, gui/, app/) once it holds a CMakeLists.txt.
macro(qrx_add_layer_if_present dir)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# Collects the sources of a layer: every .cpp below it except main.cpp.
function(qrx_collect_sources out dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER _srcs EXCLUDE REGEX "/main\\.cpp$")
  set(${out} ${_srcs} PARENT_SCOPE)
endfunction()
