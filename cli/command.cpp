#include "cli/command.h"

#include <CLI/CLI.hpp>

namespace brimfill::cli {

void PrintMessage(std::ostream& err, const std::string& text) {
  err << "brimfill-cli: " << text << "\n";
}

void PrintError(const Context& c, const std::string& path, const std::string& message) {
  PrintMessage(c.err, path + ": " + message);
}

void PrintWarning(const Context& c, const std::string& text) {
  PrintMessage(c.err, "warning: " + text);
}

void AddCatalogueOption(CLI::App& app, std::string* path, const std::string& description) {
  const CLI::Validator not_empty(
      [](std::string& s) { return s.empty() ? std::string("expected a file, not \"\"") : ""; }, "");
  app.add_option("--catalogue", *path, description)->check(not_empty)->type_name("FILE");
}

TCatalogueChoice ChooseCatalogue(const Context& c, const std::string& option) {
  return FindCatalogue(option, c.places);
}

bool CatalogueGiven(const Context& c, const std::string& option) {
  return CatalogueIsExplicit(option, c.places);
}

std::string SizeText(std::uint8_t width, std::uint8_t height) {
  return std::to_string(width) + "×" + std::to_string(height);
}

}  // namespace brimfill::cli
