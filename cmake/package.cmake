# SPDX-License-Identifier: Apache-2.0
# cpack -G DEB: a Debian package of what cmake --install puts under /usr. The run-time
# dependencies come from dpkg-shlibdeps over the program and its modules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvin-rd)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ORVIN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, xdg-utils")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remote desktop client (RDP 4) for small screens")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Orvin RD connects to a Windows terminal server, or any server that speaks the
Remote Desktop Protocol version 4 with standard RDP security, such as xrdp.
It shows the server's desktop one to one with scrolling, scaled by a zoom
factor, or fitted whole, upright or turned by 90 degrees, and sends taps,
drags and the keys of one of three server keyboards back to the server.

It remembers the fingerprint of each server's key on first use and shows a
key that later differs before trusting it.")
include(CPack)
