// Tokenize: the string splitter of the soil and land-use table readers.
#include "control/defltuzr.h"

namespace tarnu {

namespace {

// Position of the quote that closes the one at `open`; a quote after a single
// backslash is escaped, one after a doubled backslash is not.
std::size_t closingQuote(const std::string& text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    const bool escaped = text[i - 1] == '\\' && !(i >= 2 && text[i - 2] == '\\');
    if (!escaped) return i;
  }
  return std::string::npos;
}

}  // namespace

int Tokenize(const std::string& text, const std::string& delimiters, std::vector<std::string>& tokens,
             bool keepEmpty) {
  std::size_t pos = text.find_first_not_of(delimiters);
  if (pos == std::string::npos) pos = keepEmpty ? 0 : text.size();
  const bool quotesAreTokens = delimiters.find('"') == std::string::npos;

  while (pos < text.size()) {
    if (quotesAreTokens && text[pos] == '"') {
      const std::size_t close = closingQuote(text, pos);
      if (close == std::string::npos) {
        tokens.push_back(text.substr(pos));
        return static_cast<int>(tokens.size());
      }
      tokens.push_back(text.substr(pos, close - pos + 1));
      pos = close + 2;  // the character after a quoted token is skipped, whatever it is
      continue;
    }
    std::size_t end = text.find_first_of(delimiters, pos);
    if (end == std::string::npos) end = text.size();
    tokens.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }

  if (keepEmpty && (text.empty() || delimiters.find(text.back()) != std::string::npos))
    tokens.push_back(std::string());
  return static_cast<int>(tokens.size());
}

}  // namespace tarnu
