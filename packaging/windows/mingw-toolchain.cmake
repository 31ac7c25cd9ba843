# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the "posix" thread model, which
# std::thread and std::mutex need). QM_WINDOWS_PREFIX (a cache variable or the environment
# variable of the same name) is the prefix of the cross-built dependencies (build-deps).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QM_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QM_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QM_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QM_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT QM_WINDOWS_PREFIX AND DEFINED ENV{QM_WINDOWS_PREFIX})
  set(QM_WINDOWS_PREFIX "$ENV{QM_WINDOWS_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QM_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${QM_MINGW_TRIPLE} ${QM_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the cross-built prefix, never the host's .pc files.
if(QM_WINDOWS_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${QM_WINDOWS_PREFIX}/lib/pkgconfig:${QM_WINDOWS_PREFIX}/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
