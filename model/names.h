#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue.h"

namespace brimfill {

// True when a name is offered in the lists: it is not empty and begins with A–Z or a–z.
bool IsOfferedName(std::string_view name);

// `name` with A–Z folded to a–z, every other byte as it is: the case the lists' order ignores.
std::string FoldedName(const std::string& name);

// True when FoldedName(a) == FoldedName(b), without making either.
bool SameFolded(std::string_view a, std::string_view b);

// The lists' order of names: bytes compared with A–Z folded to a–z, ties broken by the raw bytes.
bool NameBefore(std::string_view a, std::string_view b);

// The entries of `entries` whose names are offered, sorted by NameBefore; entries whose
// names are equal keep their order in `entries` (file order).
std::vector<const TBaseItem*> OfferedInOrder(const std::vector<const TBaseItem*>& entries);

// A raw 8-bit name shown as text: Windows-1252 decoded to UTF-8. The five bytes Windows-1252
// leaves undefined (81 8D 8F 90 9D) decode to U+0081 … U+009D, so two names never look alike.
std::string DecodeName(std::string_view raw);

// The reverse of DecodeName; empty when the text is not UTF-8 or holds a character
// outside Windows-1252.
std::optional<std::string> EncodeName(const std::string& utf8);

}  // namespace brimfill
