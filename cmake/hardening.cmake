# Debian's hardening for the programs Kelvo ships: the flags dpkg-buildflags
# gives with every hardening feature on, or, where it is missing, the same
# set: a strong stack protector, fortified functions (with optimisation
# only, which they need), position-independent executables and read-only
# relocations bound at once. Sanitizer, fuzzing and cross builds, which
# exist for testing, go without.
option(KELVO_HARDENING "Build with Debian's hardening flags" ON)
if(NOT KELVO_HARDENING OR KELVO_SANITIZE OR KELVO_FUZZ OR CMAKE_CROSSCOMPILING OR WIN32)
  return()
endif()

# _FORTIFY_SOURCE needs optimisation; a Debug build would only be warned about it.
# A level the flags given set already (Fedora's 3) is kept, not defined again.
set(kelvo_optimised "$<NOT:$<CONFIG:Debug>>")
if("${CMAKE_CXX_FLAGS} $ENV{CPPFLAGS} $ENV{CXXFLAGS}" MATCHES "_FORTIFY_SOURCE")
  set(kelvo_optimised 0)
endif()
find_program(KELVO_DPKG_BUILDFLAGS dpkg-buildflags)
if(KELVO_DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${KELVO_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(kelvo_${kind} ${flags})
  endforeach()
  foreach(flag IN LISTS kelvo_CPPFLAGS kelvo_CXXFLAGS)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options("$<${kelvo_optimised}:${flag}>")
    elseif(NOT flag MATCHES "^-O")  # the build type chooses the optimisation
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(${kelvo_LDFLAGS})
else()
  add_compile_options(-fstack-protector-strong "$<${kelvo_optimised}:-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro,-z,now)
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
