# Writes a C++ header holding a file's bytes as an array, so an asset kept as a file in the
# tree (the overlay page) is compiled into the program on every platform.
# cmake -DINPUT=file -DOUTPUT=header -DNAME=kName -P EmbedFile.cmake
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT} at build time; edit that file.\n"
     "#pragma once\n\n#include <cstddef>\n\n"
     "inline constexpr char ${NAME}[] = {\n    ${bytes}'\\0'};\n"
     "inline constexpr std::size_t ${NAME}Size = ${size};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
