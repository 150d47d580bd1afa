#pragma once

// The main and pad types `fill` is asked for, and what they stand for among the types that
// serve each save: the catalogue's for saves of 1.00–1.06 and bare sections (names, numeric
// codes), the game's item table for saves of 1.07–1.14d and Resurrected (names, letter codes).

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "fill/fill.h"
#include "model/catalogue.h"
#include "model/item_types.h"
#include "save/table_types.h"

namespace brimfill::cli {

// A whole decimal number of type Int, as written ("010" is ten, "0x10" and " 5" are no
// numbers), so that a type code or a level never means something else than it reads.
template <typename Int>
bool ParseDecimal(const std::string& text, Int* value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

// Fails the parse of `option`'s value as a usage error: "expected …, not …".
[[noreturn]] void InvalidValue(const std::string& option, const std::string& why);

enum class TypeChoice { Default, Name, Code, None };

// A type code as given: a decimal number (the catalogue's codes) or a letter code ("gpv", the
// item table's codes and the catalogue's size entries).
struct TypeCode {
  std::string text;
  std::optional<std::int32_t> number;
  std::optional<std::uint32_t> letters;  // as ItemType::Letters holds them
};

// The code given to `option`; a usage error when it is neither a number nor a letter code.
TypeCode ParseTypeCode(const std::string& option, const std::string& text);

// The types asked for: by default the dialog's preselected main type and no padding.
struct TypeRequest {
  TypeChoice main = TypeChoice::Default;
  std::string main_name;  // UTF-8
  TypeCode main_code;
  TypeChoice pad = TypeChoice::None;
  std::string pad_name;
  TypeCode pad_code;
};

// The request's entries for the types of each save: the catalogue's (as `catalogue_path`
// names it, empty for the built-in one) or an item table's, each chosen once a run. A name
// found only with its case folded is taken and said so on `err`. Throws TChoiceError with the
// option and why: the catalogue's words, or for an item table the save (named by For) and its
// character ("--main for Hero.d2s (a classic character of game version 1.10–1.14d): Wolf Head
// (dr1) is not an item of a classic game").
class RequestChooser final : public TTypeChooser {
public:
  RequestChooser(const TypeRequest& request, const TCatalogue& catalogue,
                 const std::string& catalogue_path, std::ostream& err)
      : request_(request), catalogue_(catalogue), catalogue_path_(catalogue_path), err_(err) {}

  // The save whose types are chosen next.
  void For(const std::string& path) { path_ = path; }

  TTypeChoice Choose(const TItemTypes& types) const override;

private:
  TTypeChoice OfCatalogue() const;
  TTypeChoice OfTable(const TTableTypes& table) const;

  const TypeRequest& request_;
  const TCatalogue& catalogue_;
  const std::string& catalogue_path_;  // set once the catalogue is read, before it is chosen of
  std::ostream& err_;
  std::string path_;
  // The choices made, by the item table they are of; nullptr for the catalogue's.
  mutable std::map<const TTableTypes*, TTypeChoice> made_;
};

}  // namespace brimfill::cli
