# `cpack -G DEB` in the build folder: a .deb of everything the install rules
# put under /usr. Its Depends are what dpkg-shlibdeps finds the binaries
# linked against, plus the CJK font that the window's Chinese text needs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Morvellin developers")
set(CPACK_PACKAGE_CONTACT "The Morvellin developers <morvellin@velkor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "look up the Taobao buyer IDs behind Wangwang nicknames")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.velkor.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-noto-cjk)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The extended description; CPack indents it as control files want it and
# puts the summary above it.
set(CPACK_PACKAGE_DESCRIPTION
"Morvellin is a tool for Taobao sellers with a Chinese user interface. You
log into Taobao in the browser pane of its window; the program then looks
up each Wangwang nickname of a list under that login and lists the nickname
and its buyer ID, one line per nickname, ready to copy.

The command morvellin-lookup does the same without a window, for scripts,
with the cookies of a login exported from a web browser.")

include(CPack)
