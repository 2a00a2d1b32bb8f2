# SPDX-License-Identifier: GPL-3.0-or-later
# Install layout and the Debian package.
#   cmake --install build --prefix /usr/local     programs in bin/, data in share/
#   cpack --config build/CPackConfig.cmake -G DEB  quorvel_<version>_<arch>.deb
#
# The programs' own CMakeLists install quorvel, quorset, quorvsrv and quortool
# into ${CMAKE_INSTALL_BINDIR}, together: each finds the others beside
# itself. data/CMakeLists.txt installs help, samples, desktop entries, icon,
# metainfo and man pages.

set(CPACK_PACKAGE_NAME "quorvel")
set(CPACK_PACKAGE_VENDOR "Dravenik")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "wallpaper changer and screen saver that show a folder of pictures in turn")
set(CPACK_PACKAGE_DESCRIPTION
  "Quorvel keeps a folder of JPEG, PNG, WebP and HEIF pictures and shows them in\n\
turn as the desktop wallpaper, fitted to the screen, from the notification\n\
area. A full-screen screen saver shows the same folder as a slideshow,\n\
optionally protected by an access key and a password, and a settings dialog\n\
configures both.")
set(CPACK_PACKAGE_CONTACT "The Quorvel developers <quorvel@users.noreply.example.org>")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# The .deb is the package; other formats on request (cpack -G TGZ).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/;/\\\\.git/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian's permissions: 0755 folders, 0644 control files and data.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_SECTION "x11")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# Linked libraries (Qt, libjpeg, libsodium, GIO, Xlib, Xss) come from
# dpkg-shlibdeps; what is loaded at run time without linking is named here:
# Qt's X11 platform plugin (qt6-qpa-plugins) and, since Debian 12 ships it
# apart, its Wayland one (qt6-wayland). libheif1 is linked, but the HEIF
# reader relies on the check of coded picture sizes against the size limit
# that Debian's security update 1.15.1-1+deb12u2 added, which no symbol
# shows.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-wayland, libheif1 (>= 1.15.1-1+deb12u2)")
# xdg-open for help and web pages; the GNOME schemas for GNOME-like desktops.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, gsettings-desktop-schemas")
# Wallpaper setters of the Wayland compositors without their own.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "swaybg")

# The package target builds what the package holds, not the whole tree with
# its tests and benchmarks: neither it nor cpack's install step ("preinstall")
# depends on "all", and every cpack run builds the installed targets first.
# So the install target, too, installs what is built: build first (cmake
# --build build), as cmake --install always wanted.
set(CMAKE_SKIP_PACKAGE_ALL_DEPENDENCY ON)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(QUORVEL_PACKAGED_TARGETS quorvel quorset quorvsrv quortool quorvel_data quorvel_docs)
list(JOIN QUORVEL_PACKAGED_TARGETS " " quorvel_packaged)
# (Written into CPackConfig.cmake as it stands: the quotes are escaped twice.)
set(CPACK_INSTALL_COMMANDS
  "\\\"${CMAKE_COMMAND}\\\" --build \\\"${CMAKE_BINARY_DIR}\\\" --target ${quorvel_packaged}")

include(CPack)
