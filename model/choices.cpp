#include "model/choices.h"

#include "model/names.h"

namespace brimfill {

std::vector<const TBaseItem*> MainList(const TCatalogue& catalogue) {
  return OfferedInOrder(catalogue.BaseItems);
}

std::vector<const TBaseItem*> PadList(const TCatalogue& catalogue) {
  return OfferedInOrder(catalogue.PadItems);
}

const TBaseItem* PreselectedMain(const TCatalogue& catalogue) {
  const std::vector<const TBaseItem*> list = MainList(catalogue);
  if (list.size() <= kMainPreselected) return nullptr;
  return catalogue.FirstNamed(list[kMainPreselected]->Name);
}

}  // namespace brimfill
