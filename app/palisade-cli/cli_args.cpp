/*
 * Sorts the words of a command line into options and positional words once, in the constructor,
 * and then answers queries by name. Flag, Value and Values mark the options they match as used and
 * note the name in m_asked, even when nothing matches. Problem reads those two marks to tell a
 * misused option from an unknown one, so a query made after it comes too late to count. It offers
 * the asked names to ClosestMatch as possible spellings.
 */
#include "app/palisade-cli/cli_args.h"

#include <algorithm>
#include <charconv>

namespace palisade::cli {

ArgList::ArgList(int argc, char** argv, std::set<std::string> valueOptions) {
  bool onlyPositional = false;
  for (int i = 0; i < argc; ++i) {
    std::string word = argv[i];
    // Besides ordinary words, "-", an empty word and single-dash words such as "-x" end up as
    // positional.
    if (onlyPositional || word.size() < 2 || word.rfind("--", 0) != 0) {
      m_positional.push_back(std::move(word));
      continue;
    }
    if (word == "--") {
      onlyPositional = true;
      continue;
    }
    Option option;
    // The split is at the first '=', so "--to=a=b" gives the name "--to" and the value "a=b".
    const std::size_t eq = word.find('=');
    if (eq != std::string::npos) {
      option.name = word.substr(0, eq);
      option.value = word.substr(eq + 1);
    } else {
      option.name = word;
      if (valueOptions.count(word) != 0) {
        // The next word is taken whatever it looks like: "--to --json" makes "--json" the value of
        // "--to".
        if (i + 1 < argc) option.value = argv[++i];
        else m_missingValue = word;
      }
    }
    m_options.push_back(std::move(option));
  }
}

bool ArgList::Flag(const std::string& name) {
  m_asked.insert(name);
  bool found = false;
  for (Option& option : m_options) {
    if (option.name == name && !option.value) {
      option.used = true;
      found = true;
    }
  }
  return found;
}

// The last value given wins, but earlier ones are marked used too, so a repeated option is no
// problem.
std::optional<std::string> ArgList::Value(const std::string& name) {
  m_asked.insert(name);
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
  m_asked.insert(name);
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
    if (option.used) continue;
    // A flag given a value ("--json=1") or a value option given as a flag is named as such.
    if (m_asked.count(option.name) != 0) {
      return option.value ? option.name + " takes no value" : option.name + " needs a value";
    }
    const std::string near = ClosestMatch(option.name, {m_asked.begin(), m_asked.end()});
    return "unknown option " + option.name + (near.empty() ? std::string() : " (did you mean " + near + "?)");
  }
  return {};
}

std::string ClosestMatch(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& candidate : candidates) {
    // Edit distance with a swap of two neighbours as one edit ("scna" is one slip from "scan").
    const std::size_t n = word.size(), m = candidate.size();
    // d[i][j] is the cost of turning the first i letters of word into the first j letters of
    // candidate.
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i) {
      for (std::size_t j = 1; j <= m; ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (word[i - 1] == candidate[j - 1] ? 0 : 1)});
        if (i > 1 && j > 1 && word[i - 1] == candidate[j - 2] && word[i - 2] == candidate[j - 1]) {
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
      }
    }
    const std::size_t distance = d[n][m];
    // Strictly less, so the earlier of two equally close candidates stays.
    if (best.empty() || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  // A slip is a third of the word at most (and never all of a short one).
  const std::size_t allowed = std::max<std::size_t>(1, word.size() / 3);
  // "--jsno" has 6 letters, so 2 edits are allowed; "--json" is 1 away and is offered.
  return !best.empty() && bestDistance <= allowed && bestDistance < word.size() ? best : std::string();
}

bool ParseNumber(const std::string& text, unsigned long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  // Signs, spaces and overflow make this fail. "12x" fails as well, because ptr stops before the
  // end, but value is already 12 by then.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

}  // namespace palisade::cli
