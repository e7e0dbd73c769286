# Installation: the three libraries with their versions, the headers of the
# host interface, gbrtool with its manual page, the README, the CMake package
# (find_package(GerberFilter)) and the pkg-config files.
#
#   cmake --install build --prefix /opt/gerberfilter
#
# Every installed file finds the others relative to itself: the libraries
# carry a RUNPATH of $ORIGIN, gbrtool one of $ORIGIN/<bin to lib>, the
# package files compute the prefix from their own place. An installed tree
# can therefore be moved as a whole.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# ---- Versions and SONAMEs ----------------------------------------------------
# The ABI number changes when a request record, a host record or a host
# function changes incompatibly; the file name follows the project's minor
# and patch releases: libgerberfilter.so.1 -> libgerberfilter.so.1.1.0.
set(GBR_SOVERSION 1)
set(GBR_LIBRARY_VERSION ${GBR_SOVERSION}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set_target_properties(hostkernel vectorengine gerberfilter PROPERTIES
  VERSION ${GBR_LIBRARY_VERSION}
  SOVERSION ${GBR_SOVERSION}
  # The libraries find one another beside themselves.
  INSTALL_RPATH "$ORIGIN")

# The name a host passes to dlopen: the SONAME, present in every install.
set(GBR_FILTER_FILE_NAME
    ${CMAKE_SHARED_LIBRARY_PREFIX}gerberfilter${CMAKE_SHARED_LIBRARY_SUFFIX}.${GBR_SOVERSION})

# gbrtool looks for the filter beside itself, then on the library search
# path, which its RUNPATH extends by the installed library folder.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(GBR_TOOL_RPATH "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH GBR_BIN_TO_LIB "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
  set(GBR_TOOL_RPATH "$ORIGIN/${GBR_BIN_TO_LIB}")
endif()
set_target_properties(gbrtool PROPERTIES INSTALL_RPATH "${GBR_TOOL_RPATH}")

# ---- Manual page of gbrtool --------------------------------------------------
# Made at build time from kUsageText, the text gbrtool --help prints.
add_executable(gbrtool_manpage ${CMAKE_CURRENT_LIST_DIR}/manpage.cpp)
set(GBR_MANPAGE ${CMAKE_CURRENT_BINARY_DIR}/man/gbrtool.1)
add_custom_command(OUTPUT ${GBR_MANPAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
  COMMAND gbrtool_manpage ${PROJECT_VERSION} ${GBR_MANPAGE}
  DEPENDS gbrtool_manpage
  COMMENT "Writing the manual page of gbrtool"
  VERBATIM)
add_custom_target(gbrtool_man ALL DEPENDS ${GBR_MANPAGE})
# Whatever builds gbrtool builds its page too (the demo builds the gbrtool
# target alone), so that every build tree holding gbrtool installs.
add_dependencies(gbrtool gbrtool_man)

# ---- Headers -----------------------------------------------------------------
# The host interface only. The headers name one another as "records.h"; the
# small forwarders under host/ let code written as in this tree
# (#include "host/vector.h") build against an install as well.
set(GBR_PUBLIC_HEADERS records.h kernel.h vector.h window.h filter.h status.h)
set(GBR_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/gerberfilter)
foreach(header ${GBR_PUBLIC_HEADERS})
  install(FILES ${PROJECT_SOURCE_DIR}/host/${header} DESTINATION ${GBR_INSTALL_INCLUDEDIR} COMPONENT Development)
  set(forwarder ${CMAKE_CURRENT_BINARY_DIR}/include-forward/host/${header})
  file(CONFIGURE OUTPUT ${forwarder}
       CONTENT "/* The installed host interface, reached by its in-tree name. */\n#include \"../${header}\"\n")
  install(FILES ${forwarder} DESTINATION ${GBR_INSTALL_INCLUDEDIR}/host COMPONENT Development)
endforeach()

# ---- Binaries, manual, documentation -----------------------------------------
install(TARGETS hostkernel vectorengine gerberfilter
  EXPORT GerberFilterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
  # <gerberfilter/vector.h>, "vector.h" and "host/vector.h" all work.
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} ${GBR_INSTALL_INCLUDEDIR})
install(TARGETS gbrtool
  EXPORT GerberFilterTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES ${GBR_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/gerberfilter
        COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/docs/embedding.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/gerberfilter
        COMPONENT Runtime)

# ---- CMake package -----------------------------------------------------------
set(GBR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/GerberFilter)
install(EXPORT GerberFilterTargets
  NAMESPACE GerberFilter::
  DESTINATION ${GBR_CMAKE_DIR}
  COMPONENT Development)
set(GBR_FILTER_LIBRARY ${CMAKE_INSTALL_LIBDIR}/${GBR_FILTER_FILE_NAME})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/GerberFilterConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/package/GerberFilterConfig.cmake
  INSTALL_DESTINATION ${GBR_CMAKE_DIR}
  PATH_VARS GBR_INSTALL_INCLUDEDIR GBR_FILTER_LIBRARY CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/package/GerberFilterConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/package/GerberFilterConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/package/GerberFilterConfigVersion.cmake
        DESTINATION ${GBR_CMAKE_DIR} COMPONENT Development)

# ---- pkg-config ----------------------------------------------------------------
# The prefix is found from the .pc file's own folder, so that an install
# under any --prefix (or one moved afterwards) describes itself correctly.
set(GBR_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${GBR_PKGCONFIG_DIR}")
  set(GBR_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH GBR_PC_TO_PREFIX "/prefix/${GBR_PKGCONFIG_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" GBR_PC_TO_PREFIX "${GBR_PC_TO_PREFIX}")
  set(GBR_PC_PREFIX "\${pcfiledir}/${GBR_PC_TO_PREFIX}")
endif()
foreach(dir LIBDIR INCLUDEDIR BINDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(GBR_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(GBR_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(GBR_PC_DL_LIBS "")
foreach(library ${CMAKE_DL_LIBS})
  string(APPEND GBR_PC_DL_LIBS " -l${library}")
endforeach()
foreach(pc gerberfilter-hostkernel gerberfilter-vectorengine gerberfilter)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${GBR_PKGCONFIG_DIR}
          COMPONENT Development)
endforeach()
