/*
 * Implements the catalogue's item types by passing each list and lookup on to the free function of
 * the same name, with the held catalogue.
 */
#include "model/item_types.h"

#include "model/choices.h"
#include "model/printable.h"

namespace brimfill {

std::vector<const TBaseItem*> TCatalogueTypes::MainList() const {
  return brimfill::MainList(catalogue_);
}

std::vector<const TBaseItem*> TCatalogueTypes::PadList() const {
  return brimfill::PadList(catalogue_);
}

const TBaseItem* TCatalogueTypes::MainNamed(const std::string& raw) const {
  return brimfill::MainNamed(catalogue_, raw);
}

const TBaseItem* TCatalogueTypes::PadNamed(const std::string& raw) const {
  return brimfill::PadNamed(catalogue_, raw);
}

// The required code is always written as a number here, never as letters.
std::string TCatalogueTypes::RequiredCodeText() const { return std::to_string(RequiredCode); }

std::string TCatalogueTypes::WhyNotMade(const TBaseItem& entry, std::uint8_t) const {
  // CanBeMade alone decides and the level is ignored; the message shows the name through
  // PrintableName and the code as letters.
  if (CanBeMade(entry)) return "";
  return "new items are not made of " + PrintableName(entry.Name) + " (code " +
         LetterCodeText(static_cast<std::uint32_t>(entry.Code)) +
         "): a letter code gives only the size of kept items of the catalogue's saves";
}

TKeptSize TCatalogueTypes::KeptSize(const ItemType& type) const {
  return KeptItemSize(catalogue_, type);
}

}  // namespace brimfill
