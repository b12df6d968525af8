# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAMESPACE=ns -DSYMBOL=name [-DTAIL=bytes] -P EmbedFile.cmake
# Writes a C++ source defining `const unsigned char SYMBOL[]` with the bytes
# of INPUT (only its last TAIL bytes when TAIL is given), `const size_t
# SYMBOL_size` with their count and `const size_t SYMBOL_file_size` with the
# size of the whole file.
file(SIZE ${INPUT} file_size)
set(offset 0)
if(DEFINED TAIL AND file_size GREATER TAIL)
  math(EXPR offset "${file_size} - ${TAIL}")
endif()
file(READ ${INPUT} hex OFFSET ${offset} HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\n\nnamespace ${NAMESPACE} {\n\n"
  "extern const unsigned char ${SYMBOL}[];\nextern const size_t ${SYMBOL}_size;\n"
  "extern const size_t ${SYMBOL}_file_size;\n"
  "const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\nconst size_t ${SYMBOL}_size = ${size};\n"
  "const size_t ${SYMBOL}_file_size = ${file_size};\n\n}\n")
