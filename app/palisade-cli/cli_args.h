#pragma once
// Command-line arguments of one sub-command: "--name value" options the command declares, plain
// "--flag" switches, and positional words.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace palisade::cli {

class ArgList {
 public:
  // valueOptions: the options that take a value ("--drive", "--to" ...).
  ArgList(int argc, char** argv, std::set<std::string> valueOptions);

  [[nodiscard]] bool Flag(const std::string& name);
  [[nodiscard]] std::optional<std::string> Value(const std::string& name);
  // Every value given for a repeatable option, in order.
  [[nodiscard]] std::vector<std::string> Values(const std::string& name);
  [[nodiscard]] const std::vector<std::string>& Positional() const { return m_positional; }
  // The first option that no Flag/Value call asked for (with the likeliest option meant, when
  // one is close), or a value option given without value; "" when every argument was understood.
  // Call after all queries.
  [[nodiscard]] std::string Problem() const;

 private:
  struct Option {
    std::string name;
    std::optional<std::string> value;
    bool used = false;
  };
  std::vector<Option> m_options;
  std::vector<std::string> m_positional;
  std::set<std::string> m_asked;  // every option the command looked for
  std::string m_missingValue;
};

// The candidate closest to word by edit distance, when it is close enough to be a typing slip;
// "" otherwise.
[[nodiscard]] std::string ClosestMatch(const std::string& word, const std::vector<std::string>& candidates);

// Parses a whole decimal number; false on anything else.
[[nodiscard]] bool ParseNumber(const std::string& text, unsigned long long& value);

}  // namespace palisade::cli
