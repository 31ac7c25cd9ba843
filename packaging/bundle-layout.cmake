# The self-contained folder (QM_BUNDLE=ON), installed into CMAKE_INSTALL_PREFIX:
#
# Linux and Windows                         macOS
#   quillmere, quillmere-cli                  quillmere.app/Contents/MacOS/quillmere, quillmere-cli
#   quillmere.packaged (the marker)           quillmere.app/Contents/MacOS/quillmere.packaged
#   lib/ (Linux; on Windows the DLLs sit      quillmere.app/Contents/Frameworks, PlugIns (macdeployqt)
#     beside the programs), plugins/, qt.conf
#   lib/libquillmere_*.so (Linux): the modules
#   translations/qt_ja.qm, qtbase_ja.qm       quillmere.app/Contents/Resources/translations
#   the resource directory: the folder        quillmere.app/Contents/Resources
#     itself, holding
#       icon.ico
#       tesseract/tesseract[.exe], tesseract/tessdata/{jpn,eng}.traineddata
#       mecab/dic/ipadic/                     (the compiled IPA dictionary, UTF-8)
#       fonts/                                (Noto Sans CJK, Noto Color Emoji)
#   copyright, README.md, CHANGELOG.md, licenses/
#
# The programs look for the marker beside themselves and then for their data in the resource
# directory (src/read/ocr_setup.h). On Linux the libraries and Qt plugins are gathered by
# deploy-linux.cmake: Qt 6.4's qt_generate_deploy_app_script does not deploy on Linux. On Windows
# and macOS Qt's deploy support runs windeployqt / macdeployqt.

if(APPLE)
  if(NOT TARGET quillmere)
    message(FATAL_ERROR "The macOS folder is the application bundle of the desktop program, "
      "which this build does not have")
  endif()
  set(QM_BUNDLE_EXE_DIR quillmere.app/Contents/MacOS)
  set(QM_BUNDLE_RES_DIR quillmere.app/Contents/Resources)
  set_target_properties(quillmere PROPERTIES MACOSX_BUNDLE ON)
  set_target_properties(quillmere-cli PROPERTIES INSTALL_RPATH "@executable_path/../Frameworks")
else()
  set(QM_BUNDLE_EXE_DIR .)
  set(QM_BUNDLE_RES_DIR .)
endif()

# --- what the folder carries, found on this machine ------------------------------------------
find_path(QM_TESSDATA_DIR jpn.traineddata
  PATHS $ENV{TESSDATA_PREFIX} /usr/share/tesseract-ocr/5/tessdata /usr/share/tesseract-ocr/4.00/tessdata
        /usr/share/tessdata /opt/homebrew/share/tessdata /usr/local/share/tessdata
        "C:/Program Files/Tesseract-OCR/tessdata"
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "Directory with jpn.traineddata and eng.traineddata for the folder")
if(WIN32)
  set(QM_TESSERACT_NAMES tesseract.exe)
else()
  set(QM_TESSERACT_NAMES tesseract)
endif()
find_program(QM_TESSERACT_ENGINE NAMES ${QM_TESSERACT_NAMES}
  PATHS "C:/Program Files/Tesseract-OCR" ${QM_WINDOWS_PREFIX}/bin
  DOC "The Tesseract engine the folder carries in tesseract/")
# The dictionary must be the UTF-8 build of ipadic (Debian: mecab-ipadic-utf8).
find_path(QM_MECAB_DICDIR sys.dic
  PATHS /var/lib/mecab/dic/ipadic-utf8 /usr/lib/x86_64-linux-gnu/mecab/dic/ipadic-utf8
        /opt/homebrew/lib/mecab/dic/ipadic /usr/local/lib/mecab/dic/ipadic
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "Directory of the compiled UTF-8 IPA dictionary (dicrc, sys.dic, unk.dic, matrix.bin, char.bin)")
set(QM_FONT_DIRS /usr/share/fonts/opentype/noto /usr/share/fonts/truetype/noto
  /opt/homebrew/share/fonts /usr/local/share/fonts "C:/Windows/Fonts")
# (The data is the build machine's, also when cross-compiling: NO_CMAKE_FIND_ROOT_PATH.)
find_file(QM_FONT_CJK_REGULAR NotoSansCJK-Regular.ttc PATHS ${QM_FONT_DIRS}
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(QM_FONT_CJK_BOLD NotoSansCJK-Bold.ttc PATHS ${QM_FONT_DIRS}
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_file(QM_FONT_EMOJI NotoColorEmoji.ttf PATHS ${QM_FONT_DIRS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

foreach(required QM_TESSDATA_DIR QM_TESSERACT_ENGINE QM_MECAB_DICDIR
                 QM_FONT_CJK_REGULAR QM_FONT_CJK_BOLD QM_FONT_EMOJI)
  if(NOT ${required})
    message(FATAL_ERROR "QM_BUNDLE: ${required} not found; set it with -D${required}=...")
  endif()
endforeach()
if(NOT EXISTS ${QM_TESSDATA_DIR}/eng.traineddata)
  message(FATAL_ERROR "QM_BUNDLE: ${QM_TESSDATA_DIR} has no eng.traineddata")
endif()

# --- the programs and the marker -------------------------------------------------------------
if(TARGET quillmere)
  install(TARGETS quillmere BUNDLE DESTINATION . RUNTIME DESTINATION ${QM_BUNDLE_EXE_DIR})
endif()
install(TARGETS quillmere-cli RUNTIME DESTINATION ${QM_BUNDLE_EXE_DIR})
get_property(QM_MODULE_TARGETS GLOBAL PROPERTY QM_MODULE_TARGETS)
set(QM_DEPLOY_MODULES "")
if(QM_MODULE_TARGETS)
  # beside the libraries they load, on the programs' run path $ORIGIN/lib
  install(TARGETS ${QM_MODULE_TARGETS} LIBRARY DESTINATION ${QM_BUNDLE_EXE_DIR}/lib)
  foreach(module ${QM_MODULE_TARGETS})
    list(APPEND QM_DEPLOY_MODULES lib/lib${module}.so)
  endforeach()
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/quillmere.packaged
  "Quillmere ${PROJECT_VERSION}: the programs beside this file use the data of this folder.\n")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quillmere.packaged DESTINATION ${QM_BUNDLE_EXE_DIR})

# --- the resource directory ------------------------------------------------------------------
install(FILES icon.ico DESTINATION ${QM_BUNDLE_RES_DIR})
install(PROGRAMS ${QM_TESSERACT_ENGINE} DESTINATION ${QM_BUNDLE_RES_DIR}/tesseract)
install(FILES ${QM_TESSDATA_DIR}/jpn.traineddata ${QM_TESSDATA_DIR}/eng.traineddata
  DESTINATION ${QM_BUNDLE_RES_DIR}/tesseract/tessdata)
install(FILES ${QM_MECAB_DICDIR}/dicrc ${QM_MECAB_DICDIR}/sys.dic ${QM_MECAB_DICDIR}/unk.dic
              ${QM_MECAB_DICDIR}/matrix.bin ${QM_MECAB_DICDIR}/char.bin
  DESTINATION ${QM_BUNDLE_RES_DIR}/mecab/dic/ipadic)
install(FILES ${QM_FONT_CJK_REGULAR} ${QM_FONT_CJK_BOLD} ${QM_FONT_EMOJI}
  DESTINATION ${QM_BUNDLE_RES_DIR}/fonts)
set(QM_QT_TRANSLATIONS "")
# A cross-built Qt has no catalogues of its own: the build machine's serve (they are data).
set(QM_QT_TRANSLATION_DIRS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS})
if(CMAKE_CROSSCOMPILING)
  list(APPEND QM_QT_TRANSLATION_DIRS /usr/share/qt6/translations)
endif()
foreach(catalogue qt_ja.qm qtbase_ja.qm)
  foreach(dir ${QM_QT_TRANSLATION_DIRS})
    if(EXISTS ${dir}/${catalogue})
      list(APPEND QM_QT_TRANSLATIONS ${dir}/${catalogue})
      break()
    endif()
  endforeach()
endforeach()
if(QM_QT_TRANSLATIONS)
  install(FILES ${QM_QT_TRANSLATIONS} DESTINATION ${QM_BUNDLE_RES_DIR}/translations)
endif()
install(FILES copyright ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${QM_BUNDLE_RES_DIR})

# --- libraries and Qt plugins ----------------------------------------------------------------
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(QM_QT_PLUGIN_DIR ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
  set(QM_QT_PLUGINS
    platforms/libqxcb.so platforms/libqoffscreen.so platforms/libqminimal.so
    xcbglintegrations/libqxcb-glx-integration.so xcbglintegrations/libqxcb-egl-integration.so
    imageformats/libqico.so imageformats/libqjpeg.so imageformats/libqgif.so
    platforminputcontexts/libibusplatforminputcontextplugin.so
    platforminputcontexts/libcomposeplatforminputcontextplugin.so
    # Japanese input on a Fcitx 5 desktop (QT_IM_MODULE=fcitx); Debian: fcitx5-frontend-qt6
    platforminputcontexts/libfcitx5platforminputcontextplugin.so)
  # QtKeychain loads libsecret itself, so no program names it as a dependency.
  find_library(QM_LIBSECRET NAMES libsecret-1.so.0 secret-1)
  set(QM_EXTRA_LIBRARIES "")
  if(QM_LIBSECRET)
    get_filename_component(QM_LIBSECRET_DIR ${QM_LIBSECRET} DIRECTORY)
    list(APPEND QM_EXTRA_LIBRARIES ${QM_LIBSECRET_DIR}/libsecret-1.so.0)
  endif()
  set(QM_DEPLOY_PROGRAMS "")
  foreach(program ${QM_PROGRAMS} )
    list(APPEND QM_DEPLOY_PROGRAMS ${program})
  endforeach()
  list(APPEND QM_DEPLOY_PROGRAMS tesseract/tesseract)
  install(CODE "
    set(QM_DEPLOY_PROGRAMS \"${QM_DEPLOY_PROGRAMS}\")
    set(QM_DEPLOY_MODULES \"${QM_DEPLOY_MODULES}\")
    set(QM_DEPLOY_QT_PLUGIN_DIR \"${QM_QT_PLUGIN_DIR}\")
    set(QM_DEPLOY_QT_PLUGINS \"${QM_QT_PLUGINS}\")
    set(QM_DEPLOY_EXTRA_LIBRARIES \"${QM_EXTRA_LIBRARIES}\")
    set(QM_DEPLOY_LIBRARY_DIRS \"${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBS}\")
  ")
  install(SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/deploy-linux.cmake)
elseif(WIN32 AND CMAKE_CROSSCOMPILING)
  # Cross-built for Windows (packaging/windows): the DLLs and plugins gathered by
  # deploy-windows.cmake from the cross-built prefix and the MinGW runtime.
  set(QM_QT_PLUGIN_DIR ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS})
  set(QM_QT_PLUGINS
    platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll
    styles/qwindowsvistastyle.dll
    imageformats/qico.dll imageformats/qjpeg.dll imageformats/qgif.dll)
  set(QM_DEPLOY_PROGRAMS "")
  foreach(program ${QM_PROGRAMS})
    list(APPEND QM_DEPLOY_PROGRAMS ${program}.exe)
  endforeach()
  list(APPEND QM_DEPLOY_PROGRAMS tesseract/tesseract.exe)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                  OUTPUT_VARIABLE QM_MINGW_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                  OUTPUT_VARIABLE QM_MINGW_WINPTHREAD OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(QM_MINGW_RUNTIME_DIR ${QM_MINGW_LIBSTDCXX} DIRECTORY)
  get_filename_component(QM_MINGW_WINPTHREAD_DIR ${QM_MINGW_WINPTHREAD} DIRECTORY)
  find_program(QM_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
  install(CODE "
    set(QM_DEPLOY_OBJDUMP \"${QM_MINGW_OBJDUMP}\")
    set(QM_DEPLOY_PROGRAMS \"${QM_DEPLOY_PROGRAMS}\")
    set(QM_DEPLOY_QT_PLUGIN_DIR \"${QM_QT_PLUGIN_DIR}\")
    set(QM_DEPLOY_QT_PLUGINS \"${QM_QT_PLUGINS}\")
    set(QM_DEPLOY_LIBRARY_DIRS \"${QM_WINDOWS_PREFIX}/bin;${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS};${QM_MINGW_RUNTIME_DIR};${QM_MINGW_WINPTHREAD_DIR}\")
  ")
  install(SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/deploy-windows.cmake)
elseif(WIN32 OR APPLE)
  # windeployqt (Windows) or macdeployqt (macOS) through Qt's deploy support: the Qt libraries,
  # plugins and qt.conf. On Windows the programs and DLLs share the folder.
  if(WIN32)
    install(CODE "set(QT_DEPLOY_BIN_DIR .)\nset(QT_DEPLOY_LIB_DIR .)")
  endif()
  foreach(program ${QM_PROGRAMS})
    if(APPLE AND NOT program STREQUAL "quillmere")
      continue() # uses the frameworks that macdeployqt puts into the application bundle
    endif()
    qt_generate_deploy_app_script(TARGET ${program} FILENAME_VARIABLE deploy_script)
    install(SCRIPT ${deploy_script})
  endforeach()
  # The other libraries (Tesseract, Leptonica, Poppler, PCRE2, curl, MeCab, QtKeychain), from
  # the directories of the package manager that provided them.
  install(TARGETS ${QM_PROGRAMS}
    RUNTIME_DEPENDENCIES
      PRE_EXCLUDE_REGEXES "api-ms-.*" "ext-ms-.*" "^Qt6.*"
      POST_EXCLUDE_REGEXES ".*[Ss]ystem32/.*\\.dll" "^/usr/lib/.*" "^/System/.*"
      DIRECTORIES ${CMAKE_PREFIX_PATH}
    RUNTIME DESTINATION ${QM_BUNDLE_EXE_DIR}
    LIBRARY DESTINATION ${QM_BUNDLE_EXE_DIR}/../Frameworks
    BUNDLE DESTINATION .)
endif()

# `cpack` in this build packs the folder into an archive.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
elseif(APPLE)
  set(CPACK_GENERATOR DragNDrop)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PACKAGE_NAME Quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(CPACK_GENERATOR STREQUAL "TGZ")
  # Quillmere-VERSION-Linux.tar.gz unpacks to Quillmere/, the folder's own name: the folder is
  # installed below that prefix instead of below a top folder named like the archive.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGING_INSTALL_PREFIX /Quillmere)
else()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
include(CPack)
