// Writes the tests' real-looking characters as saves, for the demo and the install checks:
//   brimfill_make_characters FOLDER [NAME...]
// writes FOLDER/NAME.d2s for each character named (every character when none is) and prints
// one line per save: its path and what it holds.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "testing/characters.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: brimfill_make_characters FOLDER [NAME...]\n";
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<std::string> wanted(argv + 2, argv + argc);
  try {
    const auto characters = brimfill::testing::RealLookingCharacters();
    for (const std::string& name : wanted) {
      bool known = false;
      for (const auto& c : characters) known = known || c.Name == name;
      if (!known) {
        std::cerr << "brimfill_make_characters: no character named " << name << "\n";
        return 2;
      }
    }
    for (const auto& c : characters) {
      bool asked = wanted.empty();
      for (const std::string& name : wanted) asked = asked || c.Name == name;
      if (!asked) continue;
      const std::string path = folder + "/" + c.Name + ".d2s";
      brimfill::testing::WriteFile(path, c.Save);
      std::cout << path << ": " << c.About << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "brimfill_make_characters: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
