# The Debian package that `cpack -G DEB` makes in the build folder: the
# binaries (nodus and nodus-tnc), the manual, the man pages and the README
# under /usr. Depends come
# from the shared libraries the binary links; the archiver and the speech
# program are recommended only, since NODUS answers for a missing one as DOS
# does for a missing program.
if(NOT CMAKE_SOURCE_DIR STREQUAL CMAKE_CURRENT_SOURCE_DIR)
  return()
endif()

set(CPACK_PACKAGE_NAME nodus)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}${NODUS_VERSION_LETTER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(NODUS_MAINTAINER "NODUS developers <nodus@localhost>" CACHE STRING
    "Maintainer of the .deb: name and mail address")
set(CPACK_PACKAGE_CONTACT "${NODUS_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jlha-utils, espeak-ng")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "An interactive terminal for amateur packet radio. It drives a TNC on a
serial port (or a serial port on the network over RFC 2217), shows the radio
traffic on an 80 x 25 colour text screen with an Italian user interface,
transfers files with YAPP in both directions, captures and sends text, and
runs a small BBS for the stations that connect to your TNC.
.
nodus-tnc serves NODUS's TNC-2 in software, on Direwolf or a KISS TNC, to
any program that speaks to a TNC-2: over RFC 2217 with its modem lines, a
plain TCP stream, or a pseudo-terminal.")

include(CPack)
