# What a Linux build installs, by package: the tool (pointup), the shared
# library (libpointup1), what building against it needs (libpointup-dev)
# and the Python module over it (python3-pointup),
# each with the documents Debian asks of a package; and how cpack makes the
# .tar.gz and the .deb files from them.

# The target's Debian architecture, from the compiler's multiarch triple,
# never from the host.
set(POINTUP_DEB_ARCHS
    x86_64-linux-gnu=amd64 i386-linux-gnu=i386 aarch64-linux-gnu=arm64
    arm-linux-gnueabihf=armhf arm-linux-gnueabi=armel s390x-linux-gnu=s390x
    powerpc64le-linux-gnu=ppc64el powerpc64-linux-gnu=ppc64 powerpc-linux-gnu=powerpc
    riscv64-linux-gnu=riscv64 mips64el-linux-gnuabi64=mips64el mipsel-linux-gnu=mipsel
    mips-linux-gnu=mips)
set(POINTUP_DEB_ARCH "")
foreach(pair ${POINTUP_DEB_ARCHS})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 triple)
    if(triple STREQUAL "${CMAKE_LIBRARY_ARCHITECTURE}")
        list(GET pair 1 POINTUP_DEB_ARCH)
    endif()
endforeach()
if(NOT POINTUP_DEB_ARCH)
    message(STATUS "No Debian architecture for '${CMAKE_LIBRARY_ARCHITECTURE}': no .deb")
endif()

set(POINTUP_SONAME_PACKAGE libpointup${PROJECT_VERSION_MAJOR})
set(POINTUP_DEV_PACKAGE libpointup-dev)
set(POINTUP_PYTHON_PACKAGE python3-pointup)

install(TARGETS pointup RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)

# Man pages are kept compressed, as Debian has them.
set(POINTUP_MAN_GZ ${CMAKE_BINARY_DIR}/pointup.1.gz)
add_custom_command(OUTPUT ${POINTUP_MAN_GZ}
    COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/pointup.1 > ${POINTUP_MAN_GZ}
    DEPENDS ${CMAKE_BINARY_DIR}/pointup.1 VERBATIM)

# Each package's documents: a machine-readable copyright, the changelog
# (compressed, with no name or time in the gzip header).
set(POINTUP_CHANGELOG_DATE "Fri, 25 Dec 2026 00:00:00 +0000")
configure_file(cmake/changelog.in changelog @ONLY)
configure_file(cmake/copyright.in copyright @ONLY)
set(POINTUP_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${POINTUP_CHANGELOG_GZ}
    COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/changelog > ${POINTUP_CHANGELOG_GZ}
    DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
set(POINTUP_MAN3_GZ ${CMAKE_BINARY_DIR}/pointup.3.gz)
add_custom_command(OUTPUT ${POINTUP_MAN3_GZ}
    COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/pointup.3 > ${POINTUP_MAN3_GZ}
    DEPENDS ${CMAKE_BINARY_DIR}/pointup.3 VERBATIM)
add_custom_target(pointup_documents ALL
    DEPENDS ${POINTUP_MAN_GZ} ${POINTUP_MAN3_GZ} ${POINTUP_CHANGELOG_GZ})
# The library's page and its examples go with the development files.
install(FILES ${POINTUP_MAN3_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT development)
install(FILES examples/stream.c examples/stream.py
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${POINTUP_DEV_PACKAGE}/examples
        COMPONENT development)

install(FILES ${POINTUP_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
# The README's links to docs/ hold beside it.
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pointup
        COMPONENT tool)
install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pointup COMPONENT tool)
foreach(package_component pointup=tool ${POINTUP_SONAME_PACKAGE}=library
                          ${POINTUP_DEV_PACKAGE}=development ${POINTUP_PYTHON_PACKAGE}=python)
    string(REPLACE "=" ";" package_component "${package_component}")
    list(GET package_component 0 package)
    list(GET package_component 1 component)
    install(FILES ${CMAKE_BINARY_DIR}/copyright ${POINTUP_CHANGELOG_GZ}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

# The library: headers, static and shared, pkg-config and CMake files, each
# found from where it lies, so any install prefix is right.
install(DIRECTORY resample/include/pointup DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
install(TARGETS pointup_shared EXPORT pointupTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT development)
install(TARGETS pointup_static EXPORT pointupTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
set(POINTUP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pointup)
install(EXPORT pointupTargets NAMESPACE pointup:: DESTINATION ${POINTUP_CMAKE_DIR}
        COMPONENT development)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(pointupConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/pointupConfig.cmake ${CMAKE_BINARY_DIR}/pointupConfigVersion.cmake
        DESTINATION ${POINTUP_CMAKE_DIR} COMPONENT development)
# The .pc file's prefix, relative to the folder it is installed in.
file(RELATIVE_PATH POINTUP_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" POINTUP_PC_PREFIX "${POINTUP_PC_PREFIX}")
configure_file(cmake/pointup.pc.in pointup.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pointup.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

# The Python module, where Debian's python3 looks, with the way from there
# to the library written at install.
set(POINTUP_PYTHON_DIR lib/python3/dist-packages)
string(REGEX MATCHALL "[^/]+" python_parts "${POINTUP_PYTHON_DIR}/pointup")
list(LENGTH python_parts POINTUP_PYTHON_DEPTH)
configure_file(python/pointup/_where.py.in python/_where.py @ONLY)
install(FILES python/pointup/__init__.py python/pointup/__init__.pyi python/pointup/py.typed
              ${CMAKE_BINARY_DIR}/python/_where.py
        DESTINATION ${POINTUP_PYTHON_DIR}/pointup COMPONENT python)
# The distribution's metadata, so that importlib.metadata finds its version.
configure_file(cmake/METADATA.in python/METADATA @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/python/METADATA
        DESTINATION ${POINTUP_PYTHON_DIR}/pointup-${PROJECT_VERSION}.dist-info COMPONENT python)

# The packages: a .tar.gz of everything, and a .deb per component.
set(CPACK_GENERATOR TGZ)
set(CPACK_SYSTEM_NAME linux-${POINTUP_DEB_ARCH})
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
if(POINTUP_DEB_ARCH)
    list(APPEND CPACK_GENERATOR DEB)
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    set(CPACK_COMPONENTS_ALL tool library development python)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${POINTUP_DEB_ARCH})
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # dpkg-shlibdeps finds the libraries a package needs among those of the
    # build machine's own architecture; a cross build names the C library.
    if(CMAKE_CROSSCOMPILING)
        set(CPACK_DEBIAN_PACKAGE_DEPENDS libc6)
    else()
        set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    endif()
    set(CPACK_DEBIAN_TOOL_PACKAGE_NAME pointup)
    set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${POINTUP_SONAME_PACKAGE})
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${POINTUP_DEV_PACKAGE})
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
        "${POINTUP_SONAME_PACKAGE} (= ${PROJECT_VERSION})")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${POINTUP_PYTHON_PACKAGE})
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${POINTUP_SONAME_PACKAGE} (= ${PROJECT_VERSION}), python3")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS python3-numpy)
    # Each package's synopsis, then its long description: cpack indents
    # the lines and marks an empty one as a paragraph break.
    set(POINTUP_LIBRARY_ABOUT "libpointup holds audio frames of any width in memory for other
programs: output frame i is input frame floor(i * step / 65536), over spans
of any size, with caller-owned state and the fastest code the CPU runs.")
    set(CPACK_DEBIAN_TOOL_DESCRIPTION
        "point (sample-and-hold) up-sampling of WAV and raw PCM audio
pointup raises the sample rate of audio by point sampling: every output
frame is a copy of the latest input frame at or before its time, so no new
sample values are computed. It reads and writes WAV files (PCM, float,
A-law, mu-law, any number of channels) and raw frames, in one pass and
constant memory, from files and live pipes alike.")
    set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
        "point (sample-and-hold) up-sampling of PCM frames - shared library
${POINTUP_LIBRARY_ABOUT}

This package holds the shared library.")
    set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
        "point (sample-and-hold) up-sampling of PCM frames - development files
${POINTUP_LIBRARY_ABOUT}

This package holds the C header, the static library, and the pkg-config
and CMake files.")
    set(CPACK_DEBIAN_PYTHON_DESCRIPTION
        "point (sample-and-hold) up-sampling of PCM frames - Python 3 module
${POINTUP_LIBRARY_ABOUT}

This package holds the Python 3 module: pointup.hold for numpy arrays of
any dtype and channel count, and pointup.Resampler for streams.")
    # The shared library's dependency line for the packages linked against
    # it, and the trigger that runs ldconfig after it is installed or gone.
    file(WRITE ${CMAKE_BINARY_DIR}/deb-library/shlibs
         "libpointup ${PROJECT_VERSION_MAJOR} ${POINTUP_SONAME_PACKAGE} (>= ${PROJECT_VERSION})\n")
    file(WRITE ${CMAKE_BINARY_DIR}/deb-library/triggers "activate-noawait ldconfig\n")
    # The symbols file, from the export map: each name needs the release of
    # its version node (POINTUP_1.2: 1.2.0), not the newest.
    file(STRINGS cmake/pointup.map map_lines)
    set(symbols "libpointup.so.${PROJECT_VERSION_MAJOR} ${POINTUP_SONAME_PACKAGE} #MINVER#\n")
    foreach(line IN LISTS map_lines)
        if(line MATCHES "^(POINTUP_([0-9]+)\\.([0-9]+)) {")
            set(node ${CMAKE_MATCH_1})
            set(release ${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0)
            string(APPEND symbols " ${node}@${node} ${release}\n")
        elseif(line MATCHES "^ +(pointup_[a-z_]+);")
            string(APPEND symbols " ${CMAKE_MATCH_1}@${node} ${release}\n")
        endif()
    endforeach()
    file(WRITE ${CMAKE_BINARY_DIR}/deb-library/symbols "${symbols}")
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb-library/shlibs
        ${CMAKE_BINARY_DIR}/deb-library/symbols ${CMAKE_BINARY_DIR}/deb-library/triggers)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
    install(FILES cmake/lintian/${POINTUP_SONAME_PACKAGE}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT library)
    set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack-options.cmake)
endif()
