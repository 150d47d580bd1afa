#include "cli/help_format.h"

#include <algorithm>
#include <vector>

#include <CLI/CLI.hpp>

namespace brimfill::cli {
namespace {

// The lines of `text`, without their "\n"; a last line left open counts as one.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    lines.push_back(text.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', from);
    if (start == std::string::npos) break;
    const std::size_t end = std::min(text.find(' ', start), text.size());
    words.push_back(text.substr(start, end - start));
    from = end;
  }
  return words;
}

// The words filled into lines of at most `columns`; a wider word has a line of its own.
std::vector<std::string> Filled(const std::vector<std::string>& words, std::size_t columns) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty() && ColumnsOf(line) + 1 + ColumnsOf(word) > columns) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// An example command too wide for `columns`, broken at spaces outside quotes into lines that
// end with " \" and go on four spaces deeper.
std::vector<std::string> BrokenCommand(const std::string& line, std::size_t columns) {
  const std::size_t indent = line.find_first_not_of(' ');
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (std::size_t i = indent; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' && quote == 0) {
      if (!word.empty()) words.push_back(word);
      word.clear();
      continue;
    }
    if (quote == 0 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (c == quote) {
      quote = 0;
    }
    word += c;
  }
  if (!word.empty()) words.push_back(word);

  std::vector<std::string> lines;
  std::string current = line.substr(0, indent);
  bool first = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string candidate = current + (first ? "" : " ") + words[i];
    // A line that goes on needs room for " \".
    const std::size_t limit = i + 1 == words.size() ? columns : columns - 2;
    if (first || ColumnsOf(candidate) <= limit) {
      current = candidate;
      first = false;
      continue;
    }
    lines.push_back(current + " \\");
    current = std::string(indent + 4, ' ') + words[i];
  }
  lines.push_back(current);
  return lines;
}

// An option's or a command's entry: its name two spaces in, its description from `column` on
// (on the next line when the name reaches it), filled to kHelpColumns.
std::string Entry(const std::string& name, const std::string& description, std::size_t column) {
  std::string out = "  " + name;
  if (description.empty()) return out + "\n";
  if (ColumnsOf(out) >= column) {
    out += "\n" + std::string(column, ' ');
  } else {
    out += std::string(column - ColumnsOf(out), ' ');
  }
  bool first = true;
  for (const std::string& given : LinesOf(description)) {
    for (const std::string& line : Filled(WordsOf(given), kHelpColumns - column)) {
      if (!first) out += "\n" + std::string(column, ' ');
      out += line;
      first = false;
    }
  }
  return out + "\n";
}

class TFittedFormatter : public CLI::Formatter {
public:
  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    return Entry(make_option_name(opt, is_positional) + make_option_opts(opt),
                 make_option_desc(opt), get_column_width());
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    return Entry(sub->get_display_name(true), sub->get_description(), get_column_width());
  }
  std::string make_description(const CLI::App* app) const override {
    return FitText(CLI::Formatter::make_description(app));
  }
  std::string make_footer(const CLI::App* app) const override {
    return FitText(CLI::Formatter::make_footer(app));
  }
};

}  // namespace

std::size_t ColumnsOf(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string FitText(const std::string& text, std::size_t columns) {
  const std::vector<std::string> lines = LinesOf(text);
  std::string out;
  for (std::size_t i = 0; i < lines.size();) {
    const std::string& line = lines[i];
    if (!line.empty() && line[0] == ' ') {
      const std::vector<std::string> pieces =
          ColumnsOf(line) > columns ? BrokenCommand(line, columns) : std::vector{line};
      for (const std::string& piece : pieces) out += piece + "\n";
      ++i;
      continue;
    }
    // A paragraph: the lines up to the next empty or indented one.
    std::size_t end = i;
    bool too_wide = false;
    while (end < lines.size() && !lines[end].empty() && lines[end][0] != ' ') {
      too_wide = too_wide || ColumnsOf(lines[end]) > columns;
      ++end;
    }
    if (end == i) {
      out += "\n";
      ++i;
      continue;
    }
    std::vector<std::string> paragraph(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                       lines.begin() + static_cast<std::ptrdiff_t>(end));
    if (too_wide) {
      std::vector<std::string> words;
      for (const std::string& l : paragraph) {
        for (std::string& w : WordsOf(l)) words.push_back(std::move(w));
      }
      paragraph = Filled(words, columns);
    }
    for (const std::string& l : paragraph) out += l + "\n";
    i = end;
  }
  // The text's own end: with or without its last "\n".
  if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

std::shared_ptr<CLI::FormatterBase> FittedFormatter() {
  return std::make_shared<TFittedFormatter>();
}

}  // namespace brimfill::cli
