/*
 * Parses a bare item section by finding where its images begin, counting back from the end in
 * 27-byte steps, then listing every whole image from there. It reuses the version-71 list format's
 * containers and item reading, recognises any head without the save signature, and ends its
 * rewrite with SectionTrailer in place of whatever followed the images. A file whose layout cannot
 * be found is reported as the FileError that the failing file read would have raised.
 */
#include "save/bare_section.h"

#include <cerrno>
#include <iterator>

#include "platform/coding.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "save/version71.h"

namespace brimfill {
namespace {

constexpr std::size_t kImageSize = 27;
// The first probe: the last image's place before a trailer.
constexpr std::size_t kFirstProbeFromEnd = kImageSize + SectionTrailer.size();

// The failure a file's read would have met.
[[noreturn]] void FailAsRead(int error) {
  throw FileError(MessageForErrno(error, "", PosixFileSystem()));
}

class TBareSectionFormat final : public TVersion71ListFormat {
public:
  bool Recognises(std::span<const std::uint8_t> head) const override {
    return !HasSaveSignature(head);
  }

  TParsedSave Parse(std::span<const std::uint8_t> file,
                    const TParseOptions& options) const override {
    TParsedSave save;
    save.Format = this;
    const std::span<const TContainer> containers = Version71Containers();
    save.Containers.assign(containers.begin(), containers.end());
    const std::size_t at = FirstImage(file);
    save.FirstItemPos = at;
    // The two bytes just before the first image hold the count; FirstImage returns at least 27, so
    // this cannot wrap.
    save.CountPos = at - 2;
    // Trace for a 100-byte file with "JM" at 61 and 34 but not at 7: the images begin at 34, 66 /
    // 27 gives 2 images, the list ends at 88, and the last 12 bytes are left over.
    save.ListCount = (file.size() - at) / kImageSize;
    save.RestPos = save.ListEnd = at + save.ListCount * kImageSize;
    if (!options.ContainerItemsOnly) save.Items.reserve(save.ListCount);
    for (std::size_t image = at; file.size() - image >= kImageSize; image += kImageSize) {
      const TListedItem item = ListedItemAt(file, image, ItemForm::Standard);
      // With ContainerItemsOnly, items outside any container are only counted in Skipped.
      if (!options.ContainerItemsOnly || item.Container != kNoContainer) {
        save.Items.push_back(item);
      } else {
        ++save.Skipped;
      }
    }
    return save;
  }

  bool Signed() const override { return false; }

protected:
  std::span<const std::uint8_t> Rest(const TParsedSave&,
                                     std::span<const std::uint8_t>) const override {
    // Whatever followed the images in the parsed file is dropped.
    return SectionTrailer;
  }

private:
  // Where the images begin: one image past the last probe that found no "JM".
  static std::size_t FirstImage(std::span<const std::uint8_t> file) {
    if (file.size() < kFirstProbeFromEnd) FailAsRead(EINVAL);
    std::size_t probe = file.size() - kFirstProbeFromEnd;
    while (true) {
      if (probe + 2 > file.size()) FailAsRead(kShortRead);
      if (DecodeFixed16(file.data() + probe) != 0x4D4A) return probe + kImageSize;
      // Another step back would start before the file, so this reports error 22.
      if (probe < kImageSize) FailAsRead(EINVAL);
      probe -= kImageSize;
    }
  }
};

}  // namespace

const TSaveFormat& BareSectionFormat() {
  static const TBareSectionFormat format;
  return format;
}

}  // namespace brimfill
