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
