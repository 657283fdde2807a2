# Cross-building the Windows programs with Debian's mingw-w64, posix thread
# model; with the static Qt of scripts/build-qt-windows, the window programs
# too. Tests run through Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(REVU_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${REVU_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${REVU_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${REVU_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${REVU_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12 warns falsely of overlapping copies in "text" + std::string at -O2
# and above (its bug 105329); the native build, which checks the same code,
# keeps the warning.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

# One self-contained .exe each: no mingw runtime DLLs to ship or to find under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Without the symbol table a program with Qt inside is 15 MB instead of 36;
# crash reports give offsets into the program instead.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(ZLIB_USE_STATIC_LIBS ON)

# Programs of the build (tests, and the test discovery at build time) run
# under Wine through a wrapper that prepares one prefix for all of them and
# reports what Wine printed when a program fails.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/windows/wine-run)
