# Gathers, at install time, what the programs of the self-contained folder load on Linux: the Qt
# plugins they need, the shared libraries of the programs and plugins, and a qt.conf that points
# Qt at the folder. Set before it (packaging/bundle-layout.cmake): QM_DEPLOY_PROGRAMS (paths
# relative to the folder), QM_DEPLOY_MODULES (the program's own modules, relative to the folder),
# QM_DEPLOY_QT_PLUGIN_DIR, QM_DEPLOY_QT_PLUGINS (group/file.so),
# QM_DEPLOY_EXTRA_LIBRARIES (loaded by name at run time), QM_DEPLOY_LIBRARY_DIRS.
#
# The libraries go to lib/ under their sonames; the programs find them through their DT_RPATH
# $ORIGIN/lib. Left to the system, as on any Linux machine with a desktop: the C and C++ run-time
# (glibc, libstdc++, libgcc_s), the graphics stack (libGL, EGL, GLX, libdrm, libgbm), the X11
# connection (libX11, libX11-xcb, libxcb), fontconfig and FreeType (they read the system's font
# configuration), and D-Bus and systemd's client libraries (they talk to system services).

set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

set(system_libraries
  "^ld-linux" "^libc\\.so" "^libm\\.so" "^libdl\\.so" "^libpthread\\.so" "^librt\\.so"
  "^libresolv\\.so" "^libutil\\.so" "^libmvec\\.so" "^libanl\\.so" "^libnsl\\.so"
  "^libstdc\\+\\+\\.so" "^libgcc_s\\.so"
  "^libGL\\.so" "^libGLX\\.so" "^libGLdispatch\\.so" "^libEGL\\.so" "^libOpenGL\\.so"
  "^libdrm\\.so" "^libgbm\\.so"
  "^libX11\\.so" "^libX11-xcb\\.so" "^libxcb\\.so"
  "^libfontconfig\\.so" "^libfreetype\\.so"
  "^libdbus-1\\.so" "^libsystemd\\.so" "^libudev\\.so")

# Qt plugins, each in its group's directory below plugins/.
set(plugins "")
foreach(plugin IN LISTS QM_DEPLOY_QT_PLUGINS)
  get_filename_component(group "${plugin}" DIRECTORY)
  if(NOT EXISTS "${QM_DEPLOY_QT_PLUGIN_DIR}/${plugin}")
    # a folder without it would fail only on the machine that needs it (scripts/install-deps
    # installs every plugin listed)
    message(FATAL_ERROR "Qt plugin not found for the folder: ${QM_DEPLOY_QT_PLUGIN_DIR}/${plugin}")
  endif()
  file(INSTALL "${QM_DEPLOY_QT_PLUGIN_DIR}/${plugin}" DESTINATION "${folder}/plugins/${group}")
  list(APPEND plugins "${folder}/plugins/${plugin}")
endforeach()

file(WRITE "${folder}/qt.conf" "[Paths]\nPrefix=.\nLibraries=lib\nPlugins=plugins\nTranslations=translations\n")
message(STATUS "Installing: ${folder}/qt.conf")

set(programs "")
foreach(program IN LISTS QM_DEPLOY_PROGRAMS)
  list(APPEND programs "${folder}/${program}")
endforeach()
foreach(module IN LISTS QM_DEPLOY_MODULES)
  list(APPEND plugins "${folder}/${module}")
endforeach()
set(extra "")
foreach(library IN LISTS QM_DEPLOY_EXTRA_LIBRARIES)
  if(EXISTS "${library}")
    list(APPEND extra "${library}")
  endif()
endforeach()

file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${programs}
  LIBRARIES ${extra}
  MODULES ${plugins}
  DIRECTORIES ${QM_DEPLOY_LIBRARY_DIRS}
  PRE_EXCLUDE_REGEXES ${system_libraries}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved)
if(unresolved)
  message(FATAL_ERROR "Libraries not found for the folder: ${unresolved}")
endif()
list(APPEND resolved ${extra})
list(REMOVE_DUPLICATES resolved)

file(MAKE_DIRECTORY "${folder}/lib")
set(sources "")
foreach(library IN LISTS resolved)
  get_filename_component(name "${library}" NAME)
  get_filename_component(real "${library}" REALPATH)
  message(STATUS "Installing: ${folder}/lib/${name}")
  file(COPY_FILE "${real}" "${folder}/lib/${name}" ONLY_IF_DIFFERENT)
  list(APPEND sources "${real}")
endforeach()

# The licence of each Debian package whose files the folder carries.
find_program(dpkg_query dpkg-query)
if(dpkg_query)
  set(packages "")
  foreach(plugin IN LISTS QM_DEPLOY_QT_PLUGINS)
    list(APPEND sources "${QM_DEPLOY_QT_PLUGIN_DIR}/${plugin}")
  endforeach()
  foreach(file IN LISTS sources)
    execute_process(COMMAND ${dpkg_query} -S "${file}" OUTPUT_VARIABLE owner ERROR_QUIET
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      # dpkg knows a library by the path it installed, often below /lib rather than /usr/lib
      string(REGEX REPLACE "^/usr/lib/" "/lib/" alternative "${file}")
      execute_process(COMMAND ${dpkg_query} -S "${alternative}" OUTPUT_VARIABLE owner ERROR_QUIET
        RESULT_VARIABLE status)
    endif()
    if(status EQUAL 0)
      string(REGEX REPLACE ":.*" "" owner "${owner}")
      string(REGEX REPLACE ",.*" "" owner "${owner}")
      list(APPEND packages "${owner}")
    endif()
  endforeach()
  foreach(data tesseract-ocr-jpn tesseract-ocr-eng tesseract-ocr mecab-ipadic fonts-noto-cjk
               fonts-noto-color-emoji qt6-translations-l10n)
    list(APPEND packages ${data})
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  file(MAKE_DIRECTORY "${folder}/licenses")
  foreach(package IN LISTS packages)
    if(EXISTS "/usr/share/doc/${package}/copyright")
      file(COPY_FILE "/usr/share/doc/${package}/copyright" "${folder}/licenses/${package}.copyright")
    endif()
  endforeach()
  message(STATUS "Installing: ${folder}/licenses (the copyright files of the Debian packages)")
endif()
