#include "model/catalogue_tsv.h"

#include <gtest/gtest.h>

#include "model/catalogue.h"
#include "platform/error.h"

namespace brimfill {
namespace {

TEST(CatalogueTsvTest, ParseIsTheInverseOfTheListing) {
  TCatalogue catalogue;
  catalogue.Add(TBaseItem(1, "a\\b\x01\xFF", 2, 3, 4));
  const auto entries = ParseCatalogueTsv(CatalogueTsv(catalogue.BaseItems()));
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].Name, "a\\b\x01\xFF");
  EXPECT_EQ(entries[0].PairedByte, 2);
  EXPECT_EQ(entries[0].Height, 3);
  EXPECT_EQ(entries[0].Width, 4);
  EXPECT_THROW(ParseCatalogueTsv(""), FileError);
}

}  // namespace
}  // namespace brimfill
