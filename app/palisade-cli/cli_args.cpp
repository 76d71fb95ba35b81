#include "app/palisade-cli/cli_args.h"

#include <charconv>

namespace palisade::cli {

ArgList::ArgList(int argc, char** argv, std::set<std::string> valueOptions) {
  bool onlyPositional = false;
  for (int i = 0; i < argc; ++i) {
    std::string word = argv[i];
    if (onlyPositional || word.size() < 2 || word.rfind("--", 0) != 0) {
      m_positional.push_back(std::move(word));
      continue;
    }
    if (word == "--") {
      onlyPositional = true;
      continue;
    }
    Option option;
    const std::size_t eq = word.find('=');
    if (eq != std::string::npos) {
      option.name = word.substr(0, eq);
      option.value = word.substr(eq + 1);
    } else {
      option.name = word;
      if (valueOptions.count(word) != 0) {
        if (i + 1 < argc) option.value = argv[++i];
        else m_missingValue = word;
      }
    }
    m_options.push_back(std::move(option));
  }
}

bool ArgList::Flag(const std::string& name) {
  bool found = false;
  for (Option& option : m_options) {
    if (option.name == name && !option.value) {
      option.used = true;
      found = true;
    }
  }
  return found;
}

std::optional<std::string> ArgList::Value(const std::string& name) {
  std::optional<std::string> last;
  for (Option& option : m_options) {
    if (option.name == name && option.value) {
      option.used = true;
      last = option.value;
    }
  }
  return last;
}

std::vector<std::string> ArgList::Values(const std::string& name) {
  std::vector<std::string> all;
  for (Option& option : m_options) {
    if (option.name == name && option.value) {
      option.used = true;
      all.push_back(*option.value);
    }
  }
  return all;
}

std::string ArgList::Problem() const {
  if (!m_missingValue.empty()) return m_missingValue + " needs a value";
  for (const Option& option : m_options) {
    if (!option.used) return "unknown option " + option.name;
  }
  return {};
}

bool ParseNumber(const std::string& text, unsigned long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace palisade::cli
