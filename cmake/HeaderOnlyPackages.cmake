# nlohmann-json and doctest, both header-only Debian packages. A native build takes their CMake
# packages. A cross build cannot put /usr/include on the cross compiler's path (the host's C
# library headers would shadow the target's), so it copies just these headers into the build
# folder and makes the same targets from the copy.
if(NOT CMAKE_CROSSCOMPILING)
    find_package(nlohmann_json 3 REQUIRED)
    find_package(doctest 2.4 REQUIRED)
    return()
endif()

set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(header nlohmann/json.hpp doctest/doctest.h)
    if(NOT EXISTS /usr/include/${header})
        message(FATAL_ERROR "/usr/include/${header} is missing (scripts/setup installs it)")
    endif()
endforeach()
file(COPY /usr/include/nlohmann /usr/include/doctest DESTINATION ${host_headers})

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
add_library(doctest::doctest INTERFACE IMPORTED)
set_target_properties(doctest::doctest PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
