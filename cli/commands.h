#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/file_system.h"

// The commands of brimfill-cli, each run on arguments that have already been parsed.
namespace brimfill::cli {

struct Context {
  std::ostream& out;
  std::ostream& err;
  FileSystem& fs;
  std::string program_folder;  // empty when unknown
};

// "brimfill-cli: PATH: MESSAGE" on the error stream.
void PrintError(const Context& c, const std::string& path, const std::string& message);

// The default catalogue: "Brimfill.dat" in the program's folder; empty when that is unknown.
std::string DefaultCatalogue(const Context& c);

// A size as columns×rows, e.g. "2×3" for an item two columns wide and three rows high.
std::string SizeText(std::uint8_t width, std::uint8_t height);

enum class TypeChoice { Default, Name, Code, None };

struct FillRequest {
  std::vector<std::string> saves;
  std::string catalogue;  // empty: the default
  TypeChoice main = TypeChoice::Default;
  std::string main_name;
  std::int32_t main_code = 0;
  TypeChoice pad = TypeChoice::None;
  std::string pad_name;
  std::int32_t pad_code = 0;
  bool backup = false;
  bool raw = false;
  bool assume_one_by_one = false;
  bool dry_run = false;
  std::uint8_t level = 91;
  bool keep_backpack = true;
  bool keep_stash = true;
  bool keep_cube = true;
  bool random_stamp = true;
  std::int64_t stamp = 0;  // the start when !random_stamp
};

int RunFill(const FillRequest& request, const Context& c);
int RunShow(const std::vector<std::string>& saves, const std::string& catalogue, const Context& c);
int RunCatalogueList(const std::string& path, const Context& c);
int RunCatalogueBuild(const std::string& tsv, const std::string& output, const Context& c);

}  // namespace brimfill::cli
