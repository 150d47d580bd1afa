# Run by brimfill_embed (cmake -P): writes OUTPUT, a C++ source holding the bytes of INPUT as
# the array SYMBOL and their count SYMBOL_size.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# 0x.., sixteen bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# CMake's expressions have no counted repeat: sixteen groups written out.
set(sixteen "")
foreach(i RANGE 15)
  string(APPEND sixteen "0x[0-9a-f][0-9a-f],")
endforeach()
string(REGEX REPLACE "(${sixteen})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
"// Made by the build from ${INPUT}; do not edit.
#include <cstddef>
#include <cstdint>

namespace brimfill::embedded {
extern const std::uint8_t ${SYMBOL}[];
extern const std::size_t ${SYMBOL}_size;
alignas(8) const std::uint8_t ${SYMBOL}[] = {
  ${bytes}0x00};
const std::size_t ${SYMBOL}_size = ${size};
}  // namespace brimfill::embedded
")
# Only a changed source is written, so that what includes it is not rebuilt for nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
