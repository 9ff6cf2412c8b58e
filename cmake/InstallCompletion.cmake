# Run by `cmake --install` and by CPack (install(CODE) in Package.cmake sets
# KELV_COMPLETION_DIR): copies each completion script that the build wrote to where its
# shell looks under the prefix of this installation, and leaves out, with no empty
# directory, those that it did not write.
#
# zsh's own function path holds PREFIX/share/zsh/site-functions for a local prefix, and the
# distribution adds /usr/share/zsh/vendor-completions for its packages; the prefix is only
# known now (--prefix, or /usr when CPack stages the Debian package).
set(share "${CMAKE_INSTALL_PREFIX}/share")
set(zshDir "${share}/zsh/site-functions")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zshDir "${share}/zsh/vendor-completions")
endif()

foreach(entry "kelv.bash|${share}/bash-completion/completions|kelv"
              "_kelv|${zshDir}|_kelv"
              "kelv.fish|${share}/fish/vendor_completions.d|kelv.fish")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 built)
  list(GET entry 1 directory)
  list(GET entry 2 name)
  if(EXISTS "${KELV_COMPLETION_DIR}/${built}")
    file(INSTALL DESTINATION "${directory}" TYPE FILE RENAME "${name}"
         FILES "${KELV_COMPLETION_DIR}/${built}")
  endif()
endforeach()
