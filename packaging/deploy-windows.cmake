# Install-time gathering of the DLLs and Qt plugins for the Windows folder when it is
# cross-built (Qt 6.4 has no windeployqt): every DLL that the programs, the OCR engine and the
# plugins name in their import tables, found in the directories given, followed to their own
# DLLs in turn. DLLs of Windows itself (not found in those directories) stay out.
#
# Set by the install(CODE) before this script:
#   QM_DEPLOY_OBJDUMP          the MinGW objdump
#   QM_DEPLOY_PROGRAMS         the installed programs, relative to the folder
#   QM_DEPLOY_QT_PLUGIN_DIR    Qt's plugin directory; QM_DEPLOY_QT_PLUGINS the plugins to carry
#   QM_DEPLOY_LIBRARY_DIRS     where the DLLs are looked for, in order
cmake_policy(SET CMP0057 NEW) # if(IN_LIST)
set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

foreach(plugin ${QM_DEPLOY_QT_PLUGINS})
  get_filename_component(subdir ${plugin} DIRECTORY)
  file(INSTALL ${QM_DEPLOY_QT_PLUGIN_DIR}/${plugin} DESTINATION ${folder}/plugins/${subdir})
endforeach()
file(WRITE ${folder}/qt.conf "[Paths]\nPlugins = plugins\nTranslations = translations\n")

function(qm_imported_dlls binary out)
  execute_process(COMMAND ${QM_DEPLOY_OBJDUMP} -p ${binary} OUTPUT_VARIABLE dump
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objdump could not read ${binary}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${dump}")
  set(names "")
  foreach(line ${lines})
    string(REPLACE "DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

set(pending "")
foreach(program ${QM_DEPLOY_PROGRAMS})
  list(APPEND pending ${folder}/${program})
endforeach()
foreach(plugin ${QM_DEPLOY_QT_PLUGINS})
  list(APPEND pending ${folder}/plugins/${plugin})
endforeach()

set(seen "")
while(pending)
  list(POP_FRONT pending binary)
  qm_imported_dlls(${binary} names)
  foreach(name ${names})
    string(TOLOWER ${name} key)
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${key})
    set(found "")
    foreach(dir ${QM_DEPLOY_LIBRARY_DIRS})
      file(GLOB candidates LIST_DIRECTORIES false ${dir}/*.dll ${dir}/*.DLL)
      foreach(candidate ${candidates})
        get_filename_component(candidate_name ${candidate} NAME)
        string(TOLOWER ${candidate_name} candidate_key)
        if(candidate_key STREQUAL key)
          set(found ${candidate})
          break()
        endif()
      endforeach()
      if(found)
        break()
      endif()
    endforeach()
    if(found)
      file(INSTALL ${found} DESTINATION ${folder})
      list(APPEND pending ${found})
    endif()
  endforeach()
endwhile()
