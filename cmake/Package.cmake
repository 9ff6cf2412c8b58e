# Installation (`cmake --install BUILD --prefix PREFIX`) and the Debian package
# (`cpack -G DEB` in the build directory).
#
#   PREFIX/bin/kelv, PREFIX/bin/kelvora-emulator
#   PREFIX/share/bash-completion/completions/kelv
#   PREFIX/share/zsh/vendor-completions/_kelv   (prefix /usr, the distribution's place)
#   PREFIX/share/zsh/site-functions/_kelv       (any other prefix, e.g. /usr/local)
#   PREFIX/share/fish/vendor_completions.d/kelv.fish
#   PREFIX/share/doc/kelv/README.md
include(GNUInstallDirs)

# Installing and packaging take the build as it is: cpack would otherwise build the whole
# tree first (its "preinstall" step), and every build relinks kelv with a new build time,
# under the feet of anything running the binaries meanwhile (the tests beside the package
# test). Build first, then install or package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS kelv kelvora-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
include(\"${CMAKE_CURRENT_LIST_DIR}/InstallCompletion.cmake\")")

set(KELV_PACKAGE_MAINTAINER "Kelvora CLI team <cli@kelvora.io>"
    CACHE STRING "the Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelv)
# `kelv version` prints the project version too (cmd/buildInfo.cmake).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KELV_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of the Kelvora platform")
# One text: the field's continuation lines are made from its line breaks.
set(CPACK_PACKAGE_DESCRIPTION
    "kelv manages the Kubernetes clusters, environments, catalogs of application definitions
and running applications of a Kelvora platform, keeps the local kubeconfig in step with it,
and sends raw requests to its REST API. kelvora-emulator, a local in-memory stand-in for
the platform's API, is included for trying kelv offline and testing scripts.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KELV_PACKAGE_MAINTAINER})
# What the binaries link is found by dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# `make package_source`: the sources without the repository's history or any build.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/[.]cache/")
include(CPack)

# The package built from this tree, unpacked and run (tests/debianPackage_test.sh).
if(KELV_TESTS)
  add_test(NAME kelv_debian_package
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/debianPackage_test.sh ${PROJECT_BINARY_DIR}
                   ${PROJECT_SOURCE_DIR})
  set_tests_properties(kelv_debian_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
