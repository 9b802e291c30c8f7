# SQLCipher from its amalgamation. scripts/ fetch the npm package, verify its integrity and unpack
# it under the build folder; nothing of it is committed. The object is built once and reused.
set(VESPERLY_SQLCIPHER_DIR "${CMAKE_BINARY_DIR}/_deps/sqlcipher" CACHE PATH
    "Folder holding the unpacked SQLCipher amalgamation (sqlite3.c, sqlite3.h)")

if(NOT EXISTS "${VESPERLY_SQLCIPHER_DIR}/sqlite3.c")
  message(FATAL_ERROR
    "SQLCipher amalgamation not found in ${VESPERLY_SQLCIPHER_DIR}. "
    "Run scripts/test.sh or scripts/run.sh, which fetch and verify it first.")
endif()

add_library(sqlcipher STATIC "${VESPERLY_SQLCIPHER_DIR}/sqlite3.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${VESPERLY_SQLCIPHER_DIR}")
target_compile_definitions(sqlcipher PUBLIC
  SQLITE_HAS_CODEC
  SQLCIPHER_CRYPTO_OPENSSL
  SQLITE_TEMP_STORE=2
  SQLITE_THREADSAFE=1
  SQLITE_ENABLE_COLUMN_METADATA
  SQLITE_DEFAULT_FOREIGN_KEYS=0
  SQLITE_OMIT_LOAD_EXTENSION)
# The amalgamation is third-party code; its warnings are not ours to fix.
target_compile_options(sqlcipher PRIVATE -w -O2)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
# The fuzz targets and the sanitizer builds look for faults in our code, not in the engine: its
# coverage would only dilute the fuzzer's feedback, and instrumenting the 250,000-line amalgamation
# was the longest single compile of each of those builds (over four minutes under ASan and UBSan).
# The engine's own mutexes are the library's, which the thread sanitizer sees all the same.
if(VESPERLY_FUZZ OR VESPERLY_SANITIZE OR VESPERLY_TSAN)
  target_compile_options(sqlcipher PRIVATE -fno-sanitize=all)
endif()
