# Installation (`cmake --install BUILD --prefix PREFIX`), the tarball of the self-contained
# kelv (`cpack -G TGZ` in a default build) and the Debian packages kelv and kelvora-emulator
# (`cpack -G DEB` in a build configured with -DKELV_DISTRO_BUILD=ON).
#
# Component kelv:
#   PREFIX/bin/kelv
#   PREFIX/share/man/man1/kelv.1.gz, kelv-catalogs.1.gz, ... (one page per command)
#   PREFIX/share/bash-completion/completions/kelv
#   PREFIX/share/zsh/vendor-completions/_kelv   (prefix /usr, the distribution's place)
#   PREFIX/share/zsh/site-functions/_kelv       (any other prefix, e.g. /usr/local)
#   PREFIX/share/fish/vendor_completions.d/kelv.fish
#   PREFIX/share/doc/kelv/README.md, copyright, changelog.gz
# Component emulator:
#   PREFIX/bin/kelvora-emulator
#   PREFIX/share/man/man1/kelvora-emulator.1.gz
#   PREFIX/share/doc/kelvora-emulator/README.md, samples/, copyright, changelog.gz
include(GNUInstallDirs)

# Installing and packaging take the build as it is: cpack would otherwise build the whole
# tree first (its "preinstall" step), and every build relinks kelv with a new build time,
# under the feet of anything running the binaries meanwhile (the tests beside the package
# test). Build first, then install or package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(KELV_PACKAGE_MAINTAINER "Kelvora CLI team <cli@kelvora.io>"
    CACHE STRING "the Maintainer field of the Debian packages")
set(KELV_PACKAGE_HOMEPAGE "https://kelvora.io"
    CACHE STRING "the Homepage field of the Debian packages and the Source of their copyright")

set(docKelv ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelv)
set(docEmulator ${CMAKE_INSTALL_DATAROOTDIR}/doc/kelvora-emulator)
set(man1 ${CMAKE_INSTALL_MANDIR}/man1)

install(TARGETS kelv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kelv)
install(TARGETS kelvora-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT emulator)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${docKelv} COMPONENT kelv)
install(FILES ${PROJECT_SOURCE_DIR}/emulator/README.md DESTINATION ${docEmulator}
        COMPONENT emulator)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/emulator/samples/ DESTINATION ${docEmulator}/samples
        COMPONENT emulator)

# The manual pages, gzipped, as the build writes them (docgen/).
install(DIRECTORY ${KELV_MAN_DIR}/ DESTINATION ${man1} COMPONENT kelv
        FILES_MATCHING PATTERN "kelv*.1.gz" PATTERN emulator EXCLUDE)
install(FILES ${KELV_MAN_DIR}/emulator/kelvora-emulator.1.gz DESTINATION ${man1}
        COMPONENT emulator)

# The copyright file (machine-readable format) and the changelog, whose newest entry must
# be this version: a package whose changelog does not name its own version would mislead.
set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
file(STRINGS ${changelog} changelogTop LIMIT_COUNT 1)
if(NOT changelogTop MATCHES "^kelv \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: its first entry is not version ${PROJECT_VERSION}: "
                      "add an entry for it")
endif()
set(KELV_PACKAGING_DIR ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${KELV_PACKAGING_DIR}/copyright @ONLY)
add_custom_command(
  OUTPUT ${KELV_PACKAGING_DIR}/changelog.gz
  COMMAND gzip -9nc ${changelog} > ${KELV_PACKAGING_DIR}/changelog.gz
  DEPENDS ${changelog}
  COMMENT "Compressing the changelog")
add_custom_target(kelv_changelog ALL DEPENDS ${KELV_PACKAGING_DIR}/changelog.gz)
foreach(pair "kelv|${docKelv}" "emulator|${docEmulator}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 directory)
  install(FILES ${KELV_PACKAGING_DIR}/copyright ${KELV_PACKAGING_DIR}/changelog.gz
          DESTINATION ${directory} COMPONENT ${component})
endforeach()

# The completion scripts are what the built kelv prints for `kelv completion SHELL`, written
# into the build directory after every link of kelv. A kelv without that command leaves
# them out (Completion.cmake says so), and the installation then goes without them.
set(KELV_COMPLETION_DIR ${PROJECT_BINARY_DIR}/completion)
set(KELV_COMPLETION_FILES ${KELV_COMPLETION_DIR}/kelv.bash ${KELV_COMPLETION_DIR}/_kelv
                          ${KELV_COMPLETION_DIR}/kelv.fish)
add_custom_command(
  OUTPUT ${KELV_COMPLETION_FILES}
  COMMAND ${CMAKE_COMMAND} -DKELV=$<TARGET_FILE:kelv> -DDIR=${KELV_COMPLETION_DIR}
          -P ${CMAKE_CURRENT_LIST_DIR}/Completion.cmake
  DEPENDS kelv ${CMAKE_CURRENT_LIST_DIR}/Completion.cmake
  COMMENT "Writing the shell completion scripts"
  VERBATIM)
add_custom_target(kelv_completion ALL DEPENDS ${KELV_COMPLETION_FILES})

install(CODE "set(KELV_COMPLETION_DIR \"${KELV_COMPLETION_DIR}\")
include(\"${CMAKE_CURRENT_LIST_DIR}/InstallCompletion.cmake\")" COMPONENT kelv)

# The architecture in Debian's words, for the tarball's name too.
set(KELV_ARCH ${CMAKE_SYSTEM_PROCESSOR})
if(KELV_ARCH STREQUAL "x86_64")
  set(KELV_ARCH amd64)
elseif(KELV_ARCH STREQUAL "aarch64")
  set(KELV_ARCH arm64)
endif()

set(CPACK_PACKAGE_NAME kelv)
# `kelv version` prints the project version too (cmd/buildInfo.cmake).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KELV_PACKAGE_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL kelv emulator)

# The tarball: kelv alone, self-contained (kelv-<version>-linux-<arch>.tar.gz).
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_KELV_FILE_NAME kelv-${PROJECT_VERSION}-linux-${KELV_ARCH})

# The Debian packages, one per component; their dependencies are the shared libraries each
# one's programs link, found by dpkg-shlibdeps (dpkg-dev). Descriptions: a synopsis, then
# lines within 80 columns.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELV_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KELV_PACKAGE_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_KELV_PACKAGE_NAME kelv)
set(CPACK_DEBIAN_EMULATOR_PACKAGE_NAME kelvora-emulator)
set(CPACK_DEBIAN_KELV_DESCRIPTION "command-line client of the Kelvora platform
kelv manages the Kubernetes clusters, environments, catalogs of application
definitions and running applications of a Kelvora platform, keeps the local
kubeconfig file in step with it, and sends raw requests to its REST API.")
set(CPACK_DEBIAN_EMULATOR_DESCRIPTION "local in-memory stand-in for the Kelvora platform's API
kelvora-emulator serves the Kelvora platform's REST API from memory on a
loopback address, with demo data or seed files of your own, for trying kelv
offline and testing scripts against it.")
set(CPACK_DEBIAN_EMULATOR_PACKAGE_SECTION devel)

# Per generator: a default build makes the tarball; a Debian package of the self-contained
# kelv (its own copies of OpenSSL and libyaml) is refused.
if(KELV_DISTRO_BUILD)
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(KELV_CPACK_DISTRO_BUILD ${KELV_DISTRO_BUILD})
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake.in
               ${PROJECT_BINARY_DIR}/CPackProject.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProject.cmake)
# `make package_source`: the sources without the repository's history or any build.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/[.]cache/")
include(CPack)

if(KELV_TESTS)
  # The tarball of this build, unpacked and run (tests/tarball_test.sh); the Debian packages
  # of a second, distribution build tree under this one, checked by lintian, unpacked and
  # run (tests/debianPackage_test.sh).
  add_test(NAME kelv_tarball
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/tarball_test.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR})
  set_tests_properties(kelv_tarball PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
  add_test(NAME kelv_debian_package
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/debianPackage_test.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR})
  set_tests_properties(kelv_debian_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 1500)
  # The manual pages and docs/: a page for every command, docs/ current, pages render.
  add_test(NAME kelv_reference_pages
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/referencePages_test.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR})
  set_tests_properties(kelv_reference_pages PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
