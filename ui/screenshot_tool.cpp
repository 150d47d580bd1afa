// Takes the picture of the dialog for the README: drives the real dialog through one fill
// and saves the window as a PNG. Used by scripts/screenshot only.
//
//   brimfill_screenshot_tool --prepare DIR   writes DIR/Brimfill.dat and DIR/Hero.d2s
//   brimfill_screenshot_tool SAVE OUT.png    fills SAVE, then saves the window to OUT.png;
//                                            Brimfill.dat is read from the tool's own folder
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "fill/fill.h"
#include "fill/save_file.h"
#include "model/item.h"
#include "ui/Main.h"
#include "ui/seams.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lowest byte first: 71 is written as 71, 0, 0, 0.
void Le32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Height comes before width, as each record stores them; name is only filled for the larger kinds
// and is never written.
struct Kind {
  const char* name;
  std::uint8_t height, width;
};

// A made-up catalogue of ordinary item types with enough names for both preselections.
Bytes DemoCatalogue() {
  // 7 gems times 5 grades give 35 entries, plus 30 runes, 7 small types, and 26 larger kinds times
  // 7 makes (182), for 254 entries; all but the larger ones are 1x1.
  std::vector<std::pair<std::string, Kind>> entries;
  const char* gems[] = {"Amethyst", "Diamond", "Emerald", "Ruby", "Sapphire", "Topaz", "Skull"};
  const char* grades[] = {"Chipped", "Flawed", "Plain", "Flawless", "Perfect"};
  for (const char* gem : gems) {
    for (const char* grade : grades) entries.push_back({std::string(grade) + " " + gem, {"", 1, 1}});
  }
  const char* runes[] = {"El", "Eld", "Tir", "Nef", "Eth", "Ith", "Tal", "Ral", "Ort", "Thul",
                         "Amn", "Sol", "Shael", "Dol", "Hel", "Io", "Lum", "Ko", "Fal", "Lem",
                         "Pul", "Um", "Mal", "Ist", "Gul", "Vex", "Ohm", "Lo", "Sur", "Ber"};
  for (const char* rune : runes) entries.push_back({std::string(rune) + " Rune", {"", 1, 1}});
  for (const char* small : {"Ring", "Amulet", "Jewel", "Key", "Small Charm", "Arrows", "Bolts"}) {
    entries.push_back({small, {"", 1, 1}});
  }
  const Kind larger[] = {{"Axe", 3, 2},        {"Sword", 3, 1},     {"Dagger", 2, 1},
                         {"Club", 3, 1},       {"Mace", 3, 2},      {"Spear", 4, 2},
                         {"Bow", 3, 2},        {"Crossbow", 3, 2},  {"Staff", 4, 1},
                         {"Wand", 2, 1},       {"Scepter", 3, 1},   {"Shield", 3, 2},
                         {"Helm", 2, 2},       {"Armor", 3, 2},     {"Gloves", 2, 2},
                         {"Boots", 2, 2},      {"Belt", 1, 2},      {"Large Charm", 3, 1},
                         {"Grand Charm", 3, 1}, {"Circlet", 2, 2},  {"Javelin", 3, 1},
                         {"Claw", 3, 1},       {"Orb", 3, 1},       {"Pelt", 2, 2},
                         {"Polearm", 4, 2},    {"Throwing Knife", 2, 1}};
  const char* makes[] = {"Short", "Long", "Heavy", "Light", "Great", "War", "Battle"};
  for (const Kind& kind : larger) {
    for (const char* make : makes) entries.push_back({std::string(make) + " " + kind.name, kind});
  }
  Bytes out;
  // The count includes the Horadric Cube written before the loop: 254 + 1 = 255.
  Le32(out, static_cast<std::uint32_t>(entries.size() + 1));
  std::uint32_t code = 1;
  // Each record: the code as four little-endian bytes, height, width, the code's low byte, the
  // name's length as four bytes, then the name's bytes with no terminator.
  const auto add = [&](std::uint32_t item_code, const std::string& name, const Kind& kind) {
    Le32(out, item_code);
    out.push_back(kind.height);
    out.push_back(kind.width);
    out.push_back(static_cast<std::uint8_t>(item_code));
    Le32(out, static_cast<std::uint32_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
  };
  add(brimfill::RequiredCode, "Horadric Cube", {"", 2, 2});
  for (const auto& [name, kind] : entries) {
    // Codes run up from 1 and step over RequiredCode, which the cube already holds, so no two
    // records share a code.
    if (code == brimfill::RequiredCode) ++code;
    add(code++, name, kind);
  }
  return out;
}

// A version 1.00–1.06 save whose item list holds one item outside the containers.
Bytes DemoSave() {
  // The header runs to byte 64: four fixed bytes, a four-byte value, then zeros.
  Bytes out = {0x55, 0xAA, 0x55, 0xAA};
  Le32(out, 71);
  while (out.size() < 64) out.push_back(0);
  out.push_back(0x4A);
  out.push_back(0x4D);
  out.push_back(1);
  out.push_back(0);
  // The item starts from a zeroed image with only its first two bytes set; its bytes are read back
  // after SetLocation(1) has changed it.
  brimfill::ItemImage image{};
  image[0] = 0x4A;
  image[1] = 0x4D;
  brimfill::TItem item = brimfill::TItem::CreateFromImage(image);
  item.SetLocation(1);
  const brimfill::ItemImage equipped = item.GetImage();
  out.insert(out.end(), equipped.begin(), equipped.end());
  out.insert(out.end(), brimfill::SectionTrailer.begin(), brimfill::SectionTrailer.end());
  return out;
}

bool Write(const std::string& path, const Bytes& bytes) {
  // Truncates any existing file; true when opening and writing left the stream good.
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

class ScriptedChooser : public brimfill::ui::FileChooser {
public:
  // Answers every ChooseSave with the command line's path as given, ignoring the start folder, so
  // no dialog stops the scripted run.
  explicit ScriptedChooser(QString path) : path_(std::move(path)) {}
  std::optional<QString> ChooseSave(const QString&) override { return path_; }

private:
  QString path_;
};

class FailingErrorBox : public brimfill::ui::ErrorBox {
public:
  // Prints instead of showing a box, so no modal box blocks the timers, and records the failure
  // for main's check.
  void ShowError(QWidget*, const QString& message) override {
    std::fprintf(stderr, "brimfill_screenshot_tool: %s\n", message.toLocal8Bit().constData());
    failed = true;
  }
  bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--prepare") {
    const std::string dir = argv[2];
    // The && writes the save only once the catalogue was written; either failure gives 1.
    return Write(dir + "/Brimfill.dat", DemoCatalogue()) && Write(dir + "/Hero.d2s", DemoSave())
               ? 0
               : 1;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: brimfill_screenshot_tool --prepare DIR | SAVE OUT.png\n");
    return 2;
  }
  QApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[2]);
  ScriptedChooser chooser(QString::fromLocal8Bit(argv[1]));
  FailingErrorBox errors;
  // The form is given the tool's own folder, where the catalogue is looked for.
  brimfill::ui::TForm1 form(QCoreApplication::applicationDirPath(), chooser, errors);
  if (!brimfill::ui::StartDialog(form)) return 1;

  int status = 1;
  // The timers fire inside app.exec, while form, errors and status still live. 500 ms after the
  // loop starts, the padding box is ticked and Go clicked; 200 ms later status becomes 0 only if
  // lbdone shows, no error was printed and the PNG was written.
  QTimer::singleShot(500, &form, [&] {
    form.findChild<QCheckBox*>(QStringLiteral("cbPad"))->setChecked(true);
    form.findChild<QPushButton*>(QStringLiteral("btGo"))->click();
    QTimer::singleShot(200, &form, [&] {
      const bool done = form.findChild<QLabel*>(QStringLiteral("lbdone"))->isVisible();
      if (!errors.failed && done && form.grab().save(out, "PNG")) status = 0;
      // Quits whether or not the picture was saved, so the tool never waits on a window.
      app.quit();
    });
  });
  app.exec();
  return status;
}
