#include "save/later_format.h"

#include <cstring>

#include "platform/coding.h"
#include "save/later_walk.h"

namespace brimfill {
namespace {

// The file version `head` names after the signature; nothing without the signature.
std::optional<std::uint32_t> VersionOf(std::span<const std::uint8_t> head) {
  if (head.size() < kVersionAt + 4 || std::memcmp(head.data(), kSaveSignature, 4) != 0) {
    return std::nullopt;
  }
  return DecodeFixed32(head.data() + kVersionAt);
}

// One family, the versions whose row says they are of it: they share the walk, each with the
// fields of its era.
class TLaterFamily final : public TLaterFormat {
public:
  explicit TLaterFamily(bool resurrected) : resurrected_(resurrected) {}

  bool Recognises(std::span<const std::uint8_t> head) const override {
    const std::optional<std::uint32_t> version = VersionOf(head);
    const TLaterVersion* row = version ? FindLaterVersion(*version) : nullptr;
    return row != nullptr && row->Resurrected == resurrected_;
  }

  TLaterSave Parse(std::span<const std::uint8_t> bytes) const override {
    return WalkLaterSave(bytes, *FindLaterVersion(*VersionOf(bytes)));
  }

  std::vector<std::uint8_t> Encode(const TLaterSave& save, const TNewItem& item) const override {
    return NewItemImage(item, *save.Version, save.Expansion());
  }

  TLaterNewFile Layout(const TLaterSave& save, std::span<const std::uint8_t> bytes,
                       std::span<const std::size_t> dropped,
                       std::span<const std::vector<std::uint8_t>> added) const override {
    return LayOutLaterSave(save, bytes, dropped, added);
  }

private:
  bool resurrected_;
};

const TLaterFamily& Family107() {
  static const TLaterFamily family(false);
  return family;
}

const TLaterFamily& FamilyResurrected() {
  static const TLaterFamily family(true);
  return family;
}

}  // namespace

const TLaterFormat* LaterFormatOf(std::span<const std::uint8_t> head) {
  for (const TLaterFormat* format : {static_cast<const TLaterFormat*>(&Family107()),
                                     static_cast<const TLaterFormat*>(&FamilyResurrected())}) {
    if (format->Recognises(head)) return format;
  }
  return nullptr;
}

TLaterSave ParseLaterSave(std::span<const std::uint8_t> bytes) {
  TLaterSave refused;
  refused.FileSize = bytes.size();
  const std::optional<std::uint32_t> version = VersionOf(bytes);
  if (!version) {
    refused.Refusal = "not a save file (no save signature)";
    return refused;
  }
  if (const TLaterFormat* format = LaterFormatOf(bytes)) return format->Parse(bytes);
  refused.FileVersion = *version;
  refused.Refusal = *version == 71 ? "a save of " + GameVersionText(*version) +
                                         ", which is not of 1.07–1.14d or Resurrected"
                                   : "a save of file version " + std::to_string(*version) +
                                         ", which Brimfill does not know";
  return refused;
}

}  // namespace brimfill
