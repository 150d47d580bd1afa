#pragma once

// The item types that serve one fill: what new items can be made of, under the names the two
// lists offer, the required item, and the cells each kept item takes. The catalogue serves the
// saves of version 71 and the bare section (TCatalogueTypes); a format of later versions
// serves its own from the game's item table.

#include <string>
#include <vector>

#include "model/catalogue.h"
#include "model/item_type.h"

namespace brimfill {

class TItemTypes {
public:
  virtual ~TItemTypes() = default;

  // "Load With": the offered names of every type new items can be made of; "Pad with": those
  // of the 1×1 ones. Each sorted by NameBefore, as MainList and PadList (choices.h) sort them.
  virtual std::vector<const TBaseItem*> MainList() const = 0;
  virtual std::vector<const TBaseItem*> PadList() const = 0;
  // The entry a name picked from a list stands for (for PadNamed, a 1×1 one); nullptr when
  // none.
  virtual const TBaseItem* MainNamed(const std::string& raw) const = 0;
  virtual const TBaseItem* PadNamed(const std::string& raw) const = 0;

  // The entry the required item is made of; nullptr when there is none.
  virtual const TBaseItem* Required() const = 0;
  // The required item's code as the account shows it: "308", "box".
  virtual std::string RequiredCodeText() const = 0;
  // Why no new item of `entry` can be made here at item level `level`, in words a player can
  // pass on; empty when it can.
  virtual std::string WhyNotMade(const TBaseItem& entry, std::uint8_t level) const = 0;
  // Why a save these types serve gets no new item at all; empty when it may.
  virtual std::string WhyNoNewItems() const { return ""; }
  // The cells a kept item of `type` takes.
  virtual TKeptSize KeptSize(const ItemType& type) const = 0;
  // The words for where these types come from when they are not the catalogue's, e.g. "the
  // game's item table for an expansion character of Resurrected 2.4"; empty for the catalogue.
  virtual std::string TableText() const { return ""; }
};

// The catalogue's types: the lists and lookups of choices.h, the catalogue's entry of code 308
// for the required item, KeptItemSize for kept items. `catalogue` must outlive it.
class TCatalogueTypes final : public TItemTypes {
public:
  explicit TCatalogueTypes(const TCatalogue& catalogue) : catalogue_(catalogue) {}

  std::vector<const TBaseItem*> MainList() const override;
  std::vector<const TBaseItem*> PadList() const override;
  const TBaseItem* MainNamed(const std::string& raw) const override;
  const TBaseItem* PadNamed(const std::string& raw) const override;
  const TBaseItem* Required() const override { return catalogue_.RequiredBase(); }
  std::string RequiredCodeText() const override;
  // A letter entry only gives sizes: "new items are not made of "[rin] Ring" (code rin), …";
  // any level is stored.
  std::string WhyNotMade(const TBaseItem& entry, std::uint8_t level) const override;
  TKeptSize KeptSize(const ItemType& type) const override;

  const TCatalogue& Catalogue() const { return catalogue_; }

private:
  const TCatalogue& catalogue_;
};

}  // namespace brimfill
