/*
 * Recognises a save by its four-byte signature, reads the 32-bit file version that follows it, and
 * builds the refusal and description texts the formats share. GameVersionText names the game from
 * the later-version table or from version 71, and otherwise gives the bare file-version text.
 */
#include "save/versions.h"

#include <cstring>

#include "platform/coding.h"
#include "save/later_versions.h"

namespace brimfill {
namespace {

constexpr char kVersion71Game[] = "game version 1.00–1.06";

std::string FileVersionText(std::uint32_t file_version) {
  return "file version " + std::to_string(file_version);
}

}  // namespace

bool HasSaveSignature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= sizeof kSaveSignature &&
         std::memcmp(bytes.data(), kSaveSignature, sizeof kSaveSignature) == 0;
}

std::optional<std::uint32_t> FileVersionOf(std::span<const std::uint8_t> head) {
  // This needs kVersionAt + 4 bytes, eight in all with the signature at 0, so a 7-byte head or an
  // unsigned file gives nothing.
  if (head.size() < kVersionAt + 4 || !HasSaveSignature(head)) return std::nullopt;
  return DecodeFixed32(head.data() + kVersionAt);
}

std::string TooLargeText(std::size_t size) {
  // Shifting by 20 gives whole MiB: 16 * 1024 * 1024 >> 20 is 16.
  return "too large to be a save (" + std::to_string(size) +
         " bytes; none is over " + std::to_string(kMaxSaveSize >> 20) + " MiB)";
}

std::string NewFileTooLargeText(std::size_t size) {
  return "the new save would be " + std::to_string(size) + " bytes, more than a save can be (" +
         std::to_string(kMaxSaveSize >> 20) + " MiB)";
}

std::string TooShortText(std::size_t size) {
  return "too short to be a save (" + std::to_string(size) + " bytes)";
}

std::string TooManyItemsText(std::string_view list, std::size_t items) {
  return std::string(list) + " would hold " + std::to_string(items) +
         " items and the limit is " + std::to_string(kMaxListItems);
}

std::string GameVersionText(std::uint32_t file_version) {
  const std::string file = FileVersionText(file_version);
  // Later versions are looked up first, 71 has its own text, and any other version is named by its
  // number alone.
  if (const TLaterVersion* v = FindLaterVersion(file_version)) {
    return std::string(v->Game) + " (" + file + ")";
  }
  if (file_version == kVersion71) return std::string(kVersion71Game) + " (" + file + ")";
  return file;
}

std::string UnknownVersionText(std::uint32_t file_version) {
  return "a save of " + FileVersionText(file_version) + ", which Brimfill does not know";
}

}  // namespace brimfill
