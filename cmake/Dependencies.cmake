find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS iostreams)
find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)

# Distributions ship these two without a CMake package.
find_package(PkgConfig REQUIRED)
pkg_check_modules(norq_tinyxml2 REQUIRED IMPORTED_TARGET tinyxml2)

find_path(NORQ_ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(norq_asio INTERFACE)
target_include_directories(norq_asio SYSTEM INTERFACE ${NORQ_ASIO_INCLUDE_DIR})
target_compile_definitions(norq_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
# GCC's ThreadSanitizer warns that it does not follow the fences in asio's headers.
target_compile_options(norq_asio INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
