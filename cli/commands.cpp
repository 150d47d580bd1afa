#include "cli/commands.h"

namespace brimfill::cli {

void PrintError(const Context& c, const std::string& path, const std::string& message) {
  c.err << "brimfill-cli: " << path << ": " << message << "\n";
}

std::string DefaultCatalogue(const Context& c) {
  if (c.program_folder.empty()) return {};
  return c.program_folder + "/Brimfill.dat";
}

std::string SizeText(std::uint8_t width, std::uint8_t height) {
  return std::to_string(width) + "×" + std::to_string(height);
}

}  // namespace brimfill::cli
