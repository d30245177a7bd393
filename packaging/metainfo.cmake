# Writes the AppStream metainfo METAINFO_OUTPUT from its template
# METAINFO_TEMPLATE. AppStream takes screenshots only as web addresses: with
# SCREENSHOT_URL, the https address of a folder where the README's docs/
# pictures are published, the metainfo lists them; without it, it lists none
# rather than an address that serves nothing. Runs included from the build
# or as a script (cmake -P).
set(MORAVEL_METAINFO_SCREENSHOTS "")
if(SCREENSHOT_URL)
  if(NOT SCREENSHOT_URL MATCHES "^https://")
    message(FATAL_ERROR "The screenshot address must be an https address, not '${SCREENSHOT_URL}'")
  endif()
  string(REGEX REPLACE "/+$" "" base "${SCREENSHOT_URL}")
  set(shots
    "main-window.png|The main window: the folders on the left, the pictures to resize on the right"
    "resample.png|The size dialog"
    "options.png|Where the copies go and how they are named"
    "progress-finished.png|The progress window when the job is done")
  set(kind "default")
  string(APPEND MORAVEL_METAINFO_SCREENSHOTS "  <screenshots>\n")
  foreach(shot ${shots})
    string(REPLACE "|" ";" parts "${shot}")
    list(GET parts 0 file)
    list(GET parts 1 caption)
    string(APPEND MORAVEL_METAINFO_SCREENSHOTS
      "    <screenshot type=\"${kind}\">\n"
      "      <caption>${caption}</caption>\n"
      "      <image>${base}/${file}</image>\n"
      "    </screenshot>\n")
    set(kind "extra")
  endforeach()
  string(APPEND MORAVEL_METAINFO_SCREENSHOTS "  </screenshots>\n")
endif()
configure_file("${METAINFO_TEMPLATE}" "${METAINFO_OUTPUT}" @ONLY)
