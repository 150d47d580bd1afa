#include "save/save_format.h"

#include "platform/error.h"
#include "save/bare_section.h"
#include "save/later_format.h"
#include "save/version71.h"

namespace brimfill {
namespace {

// The formats of saves with the signature that fill and show read.
const TSaveFormat* const kSignedFormats[] = {&Version71Format(), &Format107(),
                                             &ResurrectedFormat()};

}  // namespace

std::span<const std::uint8_t> TNewImages::Image(std::size_t i) const {
  const std::size_t from = i == 0 ? 0 : Ends[i - 1];
  return std::span<const std::uint8_t>(Bytes).subspan(from, Ends[i] - from);
}

void TNewImages::Append(const TNewImages& more) {
  const std::size_t base = Bytes.size();
  Bytes.insert(Bytes.end(), more.Bytes.begin(), more.Bytes.end());
  for (const std::size_t end : more.Ends) Ends.push_back(base + end);
}

std::size_t TNewFile::Size() const {
  std::size_t size = 0;
  for (const auto& piece : pieces_) size += piece.size();
  return size;
}

std::vector<std::uint8_t> TNewFile::Bytes() const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(Size());
  for (const auto& piece : pieces_) bytes.insert(bytes.end(), piece.begin(), piece.end());
  return bytes;
}

void TNewFile::Add(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) pieces_.push_back(bytes);
}

std::span<std::uint8_t> TNewFile::AddOwn(std::vector<std::uint8_t> bytes) {
  // A vector's buffer stays where it is when the vector moves, so the pieces stay valid.
  own_.push_back(std::move(bytes));
  Add(own_.back());
  return own_.back();
}

std::optional<std::string> WhyNotRead(std::span<const std::uint8_t> head, std::uint64_t size,
                                      bool allow_raw) {
  const bool signed_save = HasSaveSignature(head);
  if (!signed_save && !allow_raw) return std::string(kNoSignature);
  if (signed_save && size > kMaxSaveSize) {
    return TooLargeText(static_cast<std::size_t>(size));
  }
  return std::nullopt;
}

const TSaveFormat* FormatOf(std::span<const std::uint8_t> head, bool allow_raw) {
  for (const TSaveFormat* format : kSignedFormats) {
    if (format->Recognises(head)) return format;
  }
  if (allow_raw && BareSectionFormat().Recognises(head)) return &BareSectionFormat();
  return nullptr;
}

TParsedSave ParseSave(std::span<const std::uint8_t> file, const TParseOptions& options) {
  if (const TSaveFormat* format = FormatOf(file, options.AllowRaw)) {
    return format->Parse(file, options);
  }
  TParsedSave refused;
  if (!HasSaveSignature(file)) {
    refused.Refusal = TRefusal{std::string(kNoSignature)};
  } else if (const std::optional<std::uint32_t> version = FileVersionOf(file)) {
    refused.Refusal = TRefusal{UnknownVersionText(*version)};
  } else {
    refused.Refusal = TRefusal{TooShortText(file.size())};
  }
  return refused;
}

std::vector<TRange> RangesWithout(const TParsedSave& save, const TListedItems& dropped) {
  // The list's bytes between the dropped items.
  std::vector<TRange> ranges;
  std::size_t from = save.FirstItemPos;
  for (const TListedItem& item : dropped) {
    // Out of order, twice, or outside the list, an item would be counted out and still written.
    if (item.Offset < from || item.End() > save.ListEnd) {
      throw FileError(
          TRefusal{"the items to drop are not items of the list in file order"}.Message());
    }
    if (item.Offset > from) ranges.push_back({from, item.Offset});
    from = item.End();
  }
  if (save.ListEnd > from) ranges.push_back({from, save.ListEnd});
  return ranges;
}

std::vector<TRange> RangesOf(const TListedItems& kept) {
  // Runs of kept items that lie back to back in the file are one range.
  std::vector<TRange> ranges;
  for (std::size_t i = 0; i < kept.size();) {
    TRange range{kept[i].Offset, kept[i].End()};
    for (++i; i < kept.size() && kept[i].Offset == range.To; ++i) range.To = kept[i].End();
    ranges.push_back(range);
  }
  return ranges;
}

}  // namespace brimfill
