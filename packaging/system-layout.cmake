# The system layout and the Debian package (CPack DEB).
#
# Files, for CMAKE_INSTALL_PREFIX=/usr:
#   /usr/bin/quillmere, /usr/bin/quillmere-cli
#   /usr/lib/<multiarch>/quillmere/libquillmere_*.so   the modules (OCR, PDF, MeCab, HTTP, the
#                                                       credential store), opened on first use
#   /usr/share/applications/quillmere.desktop
#   /usr/share/metainfo/org.quillmere.Quillmere.metainfo.xml
#   /usr/share/icons/hicolor/{48x48,128x128,256x256,scalable}/apps/quillmere.{png,svg}
#   /usr/share/quillmere/icon.ico          the window icon (the program's installed resources)
#   /usr/share/man/man1/quillmere.1.gz, quillmere-cli.1.gz
#   /usr/share/doc/quillmere/              copyright, README.md, changelog.gz (from CHANGELOG.md)
# Nothing is installed in a user's home: the settings in ~/.config/Quillmere are the user's and
# outlive the package.

set(QM_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/quillmere)
set(QM_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillmere)

install(TARGETS ${QM_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
get_property(QM_MODULE_TARGETS GLOBAL PROPERTY QM_MODULE_TARGETS)
set(QM_STRIPPED_FILES)
foreach(program ${QM_PROGRAMS})
  list(APPEND QM_STRIPPED_FILES ${CMAKE_INSTALL_BINDIR}/${program})
endforeach()
if(QM_MODULE_TARGETS)
  install(TARGETS ${QM_MODULE_TARGETS} LIBRARY DESTINATION ${QM_MODULE_INSTALL_DIR})
  foreach(module ${QM_MODULE_TARGETS})
    list(APPEND QM_STRIPPED_FILES ${QM_MODULE_INSTALL_DIR}/lib${module}.so)
  endforeach()
endif()
# When the install strips (the package: CPACK_STRIP_FILES), the compiler's .comment and .note
# sections go too, as Debian's dh_strip removes them.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(file ${QM_STRIPPED_FILES})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()
")

if(TARGET quillmere)
  install(FILES quillmere.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(org.quillmere.Quillmere.metainfo.xml
    ${CMAKE_CURRENT_BINARY_DIR}/org.quillmere.Quillmere.metainfo.xml @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/org.quillmere.Quillmere.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 48 128 256)
    install(FILES icons/quillmere-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME quillmere.png)
  endforeach()
  install(FILES quillmere.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES icon.ico DESTINATION ${QM_SHARE_DIR})
endif()
install(FILES copyright ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QM_DOC_DIR})

# The manual pages (section 1) and the Debian changelog, compressed as Debian wants them: gzip -9
# without a name or time stamp, so two builds give the same bytes. The pages' date is the
# current version's date in CHANGELOG.md.
set(QM_DEB_MAINTAINER "Quillmere maintainers <maintainers@quillmere.invalid>"
  CACHE STRING "The Maintainer field of the Debian package")
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md QM_RELEASE_LINE
  REGEX "^## ${PROJECT_VERSION} " LIMIT_COUNT 1 ENCODING UTF-8)
if(NOT QM_RELEASE_LINE MATCHES "([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])")
  message(FATAL_ERROR "CHANGELOG.md has no dated section \"## ${PROJECT_VERSION} — YYYY-MM-DD\"")
endif()
set(QM_RELEASE_DATE ${CMAKE_MATCH_1})
find_program(QM_GZIP gzip REQUIRED)
set(QM_COMPRESSED_DOCS "")
set(QM_MANUALS "")
foreach(program ${QM_PROGRAMS})
  set(VERSION ${PROJECT_VERSION})
  set(DATE ${QM_RELEASE_DATE})
  configure_file(man/${program}.1 ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1.gz
    COMMAND ${QM_GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1 VERBATIM)
  list(APPEND QM_MANUALS ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1.gz)
endforeach()
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/changelog -DPACKAGE=quillmere
          -DMAINTAINER=${QM_DEB_MAINTAINER} -P ${CMAKE_CURRENT_SOURCE_DIR}/debian-changelog.cmake
  COMMAND ${QM_GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_SOURCE_DIR}/debian-changelog.cmake
  VERBATIM)
add_custom_target(quillmere_package_docs ALL DEPENDS ${QM_MANUALS} ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${QM_MANUALS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${QM_DOC_DIR})

# What the programs need at run time beyond the shared libraries that dpkg-shlibdeps finds: the
# OCR data (Japanese and English), the CID font data that Poppler needs for Japanese PDF, the
# Japanese and emoji fonts, the MeCab dictionary, and libsecret, which QtKeychain loads itself.
set(QM_DEB_DATA_PACKAGES
  tesseract-ocr-jpn tesseract-ocr-eng poppler-data fonts-noto-cjk fonts-noto-color-emoji
  mecab-ipadic-utf8 libsecret-1-0)
if(TARGET quillmere)
  # the window needs the xcb platform plugin (in libqt6gui6) and Qt's Japanese translations
  list(APPEND QM_DEB_DATA_PACKAGES qt6-translations-l10n)
endif()
list(JOIN QM_DEB_DATA_PACKAGES ", " QM_DEB_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quillmere")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "draft the free-text fields of medical forms, with personal information masked")
# Lines of at most 80 columns, as Debian's policy wants them (lintian counts the leading blank).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Quillmere helps physicians in Japan fill the free-text fields of official
forms (medical certificates, long-term care insurance opinions, case
summaries) from a patient's records. It reads Japanese text files, PDF text
and scanned images (OCR), masks personal information with fixed rules, lets
the physician review the masked text and sends it with a preset prompt to
Anthropic's or OpenAI's API.
.
This package holds the desktop program quillmere and the command-line front
end quillmere-cli.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QM_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${QM_DEB_DEPENDS}")
# the keys live in the Secret Service; a desktop session usually provides one
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY quillmere)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
