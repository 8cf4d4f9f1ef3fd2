# Cross build for 64-bit Windows with mingw-w64 (the POSIX thread model, so that the standard
# library's threads and mutexes are complete), linked statically: the .exe files need no DLL
# beyond those every Windows has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DS1_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DS1_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DS1_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DS1_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DS1_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

