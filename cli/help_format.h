#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace CLI {
class FormatterBase;
}

// The help texts of brimfill-cli, fitted to a terminal of 80 columns.
namespace brimfill::cli {

inline constexpr std::size_t kHelpColumns = 80;

// The columns `text` takes on a terminal: one per UTF-8 character.
std::size_t ColumnsOf(const std::string& text);

// `text` with no line wider than `columns`. A paragraph of lines that start with no space and
// of which one is too wide is filled again; a too-wide line that starts with spaces (an
// example command) is broken at spaces outside quotes, with " \" at the end of each piece and
// four more spaces before the next, so that it still pastes into a shell. A word wider than
// the columns stays whole.
std::string FitText(const std::string& text, std::size_t columns = kHelpColumns);

// A help formatter that fits the descriptions of options and commands, the description and the
// notes below the options to kHelpColumns.
std::shared_ptr<CLI::FormatterBase> FittedFormatter();

}  // namespace brimfill::cli
