#pragma once

// What every save file begins with and which game wrote it: the signature, the file version
// after it, the largest save read, and the words for a version and for the limits a player
// meets. One place for these facts, whichever format reads the rest.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brimfill {

// The first bytes of every save, and the u32 file version after them.
inline constexpr std::uint8_t kSaveSignature[4] = {0x55, 0xAA, 0x55, 0xAA};
inline constexpr std::size_t kVersionAt = 4;

// The file version of the saves of game versions 1.00–1.06.
inline constexpr std::uint32_t kVersion71 = 71;

// The largest save read: no real one comes near it (65,535 items of at most a few hundred
// bytes each with what their sockets hold).
inline constexpr std::size_t kMaxSaveSize = 16 * 1024 * 1024;

// The most items one list can count.
inline constexpr std::size_t kMaxListItems = 65535;

// What a file without the signature is refused with.
inline constexpr std::string_view kNoSignature = "not a save file (no save signature)";

// True when `bytes` start with the save signature 55 AA 55 AA.
bool HasSaveSignature(std::span<const std::uint8_t> bytes);

// The file version after the signature; nothing without the signature or the version's bytes.
std::optional<std::uint32_t> FileVersionOf(std::span<const std::uint8_t> head);

// "too large to be a save (N bytes; none is over 16 MiB)".
std::string TooLargeText(std::size_t size);

// "the new save would be N bytes, more than a save can be (16 MiB)".
std::string NewFileTooLargeText(std::size_t size);

// "too short to be a save (N bytes)".
std::string TooShortText(std::size_t size);

// "LIST would hold N items and the limit is 65535", `list` e.g. "the item section".
std::string TooManyItemsText(std::string_view list, std::size_t items);

// The game a file version belongs to, as later-versions.md names it: "game version 1.10–1.14d
// (file version 96)", "Resurrected 2.4 (file version 98)", "game version 1.00–1.06 (file
// version 71)"; "file version 105" for a version no game of these is known to write.
std::string GameVersionText(std::uint32_t file_version);

// What a save of a version no format reads is refused with: "a save of file version 105,
// which Brimfill does not know".
std::string UnknownVersionText(std::uint32_t file_version);

}  // namespace brimfill
