#pragma once

// A bare item section (`--raw`): a file without the save signature whose last part is a list
// of 27-byte version-71 images after "JM" and a count, found from the end. Its rewrite ends
// with SectionTrailer instead of what followed the images.

#include <array>
#include <cstdint>

#include "save/save_format.h"

namespace brimfill {

// The 12 bytes a rewrite of a bare item section puts after the last item: an empty corpse list
// and an empty mercenary part.
inline constexpr std::array<std::uint8_t, 12> SectionTrailer = {0x4A, 0x4D, 0x00, 0x00, 0x4A, 0x4D,
                                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The bare section format. Its Parse probes for "JM" from 39 bytes before the end backwards in
// steps of 27 and lists every 27-byte image from the first one found while 27 bytes remain; it
// throws FileError as the reads of a file would fail: "I/O error 22" for a probe before the
// start, "Read beyond end of file" for one past the end.
const TSaveFormat& BareSectionFormat();

}  // namespace brimfill
