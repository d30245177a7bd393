# The Debian package, made by the build's `package` target with CPack:
# the files laid out as `cmake --install` lays them out under /usr, its
# Depends worked out by dpkg-shlibdeps from the libraries the program
# really links, and the files Debian asks of every package (copyright,
# changelog) with the manual page compressed, added to the package alone.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME moravel)
set(CPACK_PACKAGE_VENDOR "The Moravel developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "make resized copies of pictures")
# Debian's description lines stay within 80 columns: broken here by hand.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Moravel is a desktop program that makes resized copies of pictures. Browse"
  "the drives and folders of your machine in the left-hand list, collect"
  "pictures into the list on the right, preview one at a time, and resample"
  "them all in one go: to a percentage of their size, or to a fixed width or"
  "height with the proportions kept."
  ""
  "Each copy is written in the format of its source (BMP, GIF, JPEG, PNG, ICO,"
  "TIFF, TGA, PCX, WBMP, WebP, AVIF, HEIC/HEIF and JPEG XL; WMF and EMF are"
  "read), beside the source or into one output folder. Nothing is written over"
  "a file until its new content is complete.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(MORAVEL_DEB_MAINTAINER "The Moravel developers <maintainers@users.noreply.c-seed-ba2f2da0.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORAVEL_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A native Wayland client where there is one; without it the program runs
# through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Seen by the install rules below while CPack stages the package, and never
# by a plain `cmake --install`.
set(CPACK_CUSTOM_INSTALL_VARIABLES MORAVEL_DEB_PACKAGE=ON)

# The changelog's entry is the newest release of the AppStream metainfo,
# the one list of releases.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/moravel.metainfo.xml.in metainfo)
if(NOT metainfo MATCHES "<release version=\"([^\"]+)\" date=\"([0-9]+-[0-9]+-[0-9]+)\"")
  message(FATAL_ERROR "moravel.metainfo.xml.in has no release with a version and a date")
endif()
set(MORAVEL_DEB_VERSION "${CMAKE_MATCH_1}")
set(release_date "${CMAKE_MATCH_2}")
if(NOT MORAVEL_DEB_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The newest release in moravel.metainfo.xml.in is ${MORAVEL_DEB_VERSION}, the project's version ${PROJECT_VERSION}")
endif()
# The entry's date in the RFC 5322 form Debian's changelog takes.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -R -d "${release_date} 12:00 UTC"
  OUTPUT_VARIABLE MORAVEL_DEB_DATE OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "date could not read the release date ${release_date}")
endif()
configure_file(debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)

# file(INSTALL) puts DESTDIR in front of its destination itself; gzip is
# given the staged paths.
install(CODE "
if(MORAVEL_DEB_PACKAGE)
  set(doc \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/moravel\")
  file(INSTALL \"${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright\" \"${CMAKE_CURRENT_BINARY_DIR}/debian/changelog\"
       DESTINATION \"\${doc}\" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  foreach(file \"\${doc}/changelog\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/moravel.1\")
    execute_process(COMMAND gzip -9nf \"\$ENV{DESTDIR}\${file}\" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"gzip \$ENV{DESTDIR}\${file} failed\")
    endif()
  endforeach()
endif()
")
include(CPack)
