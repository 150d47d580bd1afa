#include "cli/command.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "model/printable.h"
#include "platform/error.h"

namespace brimfill::cli {

void PrintMessage(std::ostream& err, const std::string& text) {
  // Paths and catalogue names reach here inside the text: none may drive the terminal. The
  // line goes out whole, in one write to an unbuffered stderr, so that messages of programs
  // run side by side do not interleave inside a line.
  err << "brimfill-cli: " + PrintableText(text) + "\n";
}

void PrintError(const Context& c, const std::string& path, const std::string& message) {
  PrintMessage(c.err, path + ": " + message);
}

void PrintWarning(const Context& c, const std::string& text) {
  PrintMessage(c.err, "warning: " + text);
}

void RefuseEmptyValue(CLI::Option& option, const std::string& what) {
  const CLI::Validator not_empty(
      [what](std::string& s) { return s.empty() ? "expected " + what + ", not \"\"" : ""; }, "");
  option.check(not_empty);
}

void AddCatalogueOption(CLI::App& app, std::string* path, const std::string& description) {
  RefuseEmptyValue(*app.add_option("--catalogue", *path, description)->type_name("FILE"), "a file");
}

TCatalogueChoice ChooseCatalogue(const Context& c, const std::string& option) {
  return FindCatalogue(option, c.places);
}

TCatalogueChoice LoadCatalogueOf(const Context& c, const std::string& option,
                                 TCatalogue& catalogue, const std::string& remedy) {
  const TCatalogueChoice choice = ChooseCatalogue(c, option);
  try {
    LoadChosenCatalogue(catalogue, choice, c.fs);
  } catch (const FileError& e) {
    // A found catalogue that cannot be read says which one was found and why.
    if (CatalogueGiven(c, option)) throw;
    throw FileError(std::string(e.what()) + " (the catalogue " + choice.Place.Reason + "; " +
                    remedy + ")");
  }
  return choice;
}

bool CatalogueGiven(const Context& c, const std::string& option) {
  return CatalogueIsExplicit(option, c.places);
}

std::vector<std::uint8_t> ReadStandardInput(const Context& c, std::uint64_t max_bytes) {
  std::vector<std::uint8_t> bytes;
  char buffer[65536];
  while (c.in) {
    c.in.read(buffer, sizeof buffer);
    const auto got = static_cast<std::size_t>(c.in.gcount());
    if (bytes.size() + got > max_bytes) {
      throw FileError("standard input holds more than " + std::to_string(max_bytes) +
                      " bytes, too many to be read");
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  if (c.in.bad()) throw FileError("standard input could not be read");
  return bytes;
}

std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string ShellWord(const std::string& word) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./:@%+=,-").find(c) != std::string_view::npos;
  };
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return word;
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string SizeText(std::uint8_t width, std::uint8_t height) {
  return std::to_string(width) + "×" + std::to_string(height);
}

}  // namespace brimfill::cli
