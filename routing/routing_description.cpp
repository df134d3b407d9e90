// Reading one routing description into a routing element: TG values, channel entries, inflows, AL and SP entries.
#include "routing/routing_description.h"

#include <cctype>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "framework/errors.h"

namespace tarnu {

int CountOccurrences(const std::string& text, const std::string& pattern) {
  if (pattern.empty()) return 0;
  int n = 0;
  for (std::size_t pos = text.find(pattern); pos != std::string::npos; pos = text.find(pattern, pos + 1)) ++n;
  return n;
}

namespace {

// Reads a description from left to right; messages name the TG of the description.
class DescriptionReader {
public:
  DescriptionReader(const std::string& text, std::ostream& out) : text_(text), out_(out) {}

  void setOutlet(int code) { tgCode_ = code; }

  // The whole number right after pos (blanks skipped); 0 when there is none. pos moves past it.
  int integerAt(std::size_t& pos) const {
    const char* begin = text_.c_str() + pos;
    char* end = nullptr;
    const long v = std::strtol(begin, &end, 10);
    pos += static_cast<std::size_t>(end - begin);
    return static_cast<int>(v);
  }

  // The first number after the next '=' from pos on; pos moves past it.
  double valueAfterEquals(std::size_t& pos, const std::string& what) const {
    const std::size_t eq = text_.find('=', pos);
    if (eq != std::string::npos) {
      const char* begin = text_.c_str() + eq + 1;
      char* end = nullptr;
      const double v = std::strtod(begin, &end);
      if (end != begin) {
        pos = static_cast<std::size_t>(end - text_.c_str());
        return v;
      }
    }
    missing(what);
  }

  // The next blank-delimited word from pos on; pos moves past it.
  std::string wordAt(std::size_t& pos) const {
    while (pos < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos])) != 0) ++pos;
    const std::size_t start = pos;
    while (pos < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos])) == 0) ++pos;
    return text_.substr(start, pos - start);
  }

  ChannelValues channelValues(std::size_t& pos, const std::string& entry) const {
    float v[10];
    for (int k = 0; k < 10; ++k)
      v[k] = static_cast<float>(valueAfterEquals(pos, "channel value " + std::to_string(k + 1) + " of " + entry));
    return ChannelValues{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
  }

  [[noreturn]] void missing(const std::string& what) const {
    out_ << "routing description of TG " << tgCode_ << ": no value after \"=\" for " << what << "\n";
    throwCode(kErrControlFile);
  }

private:
  const std::string& text_;
  std::ostream& out_;
  int tgCode_ = 0;
};

bool isSubbasinCode(int code, const RoutingElementContext& basin) {
  if (code < 0 || code > basin.maxZoneCode) return false;
  const int index = basin.zoneCodeIndex[code];
  return index >= 1 && index <= basin.subbasinCount;
}

void checkTributary(int code, int channelNumber, int tgCode, const RoutingElementContext& basin, std::ostream& out) {
  if (!isSubbasinCode(code, basin)) {
    out << "there cant be a tributary with code " << code << " for no subbasin (according to zones)\n";
    throwCode(kErrRoutingCode);
  }
  if (code == tgCode) {
    out << "subbasin " << code << ": code of tributary " << channelNumber << " (" << code
        << ") is equal to subbasin code!\nIt is not allowed to rout the outflow of a subbasin back into \n"
           "the same subbasin. Use a reservoir instead.\n";
    throwCode(kErrRoutingCode);
  }
}

// Positions of every keyword (findKeyword), in description order.
std::vector<std::size_t> occurrences(const std::string& text, const std::string& keyword) {
  std::vector<std::size_t> at;
  for (std::size_t pos = findKeyword(text, keyword, 0); pos != std::string::npos;
       pos = findKeyword(text, keyword, pos + 1))
    at.push_back(pos);
  return at;
}

}  // namespace

std::unique_ptr<routingclass> buildRoutingElement(const std::string& description, RoutingElementContext basin,
                                                  const RoutingDescriptionSettings& s) {
  std::ostream& out = *basin.out;
  DescriptionReader reader(description, out);
  const std::size_t tgAt = findKeyword(description, "TG", 0);
  std::size_t pos = tgAt == std::string::npos ? description.size() : tgAt + 2;
  const int tgCode = reader.integerAt(pos);
  if (!isSubbasinCode(tgCode, basin)) {
    out << "there is no subbasin with code " << tgCode << "\n";
    throwCode(kErrRoutingCode);
  }
  reader.setOutlet(tgCode);
  basin.tgCode = tgCode;
  basin.tgArea = reader.valueAfterEquals(pos, "the area of the TG");
  basin.tgFactor = reader.valueAfterEquals(pos, "the outlet factor of the TG");
  // The outlet divides by the factor: a factor of 0 or below has no meaning.
  if (!(basin.tgFactor > 0.0)) {
    out << "routing description of TG " << tgCode << ": the outlet factor " << basin.tgFactor
        << " must be greater than 0\n";
    throwCode(kErrControlFile);
  }
  basin.nOL = countKeyword(description, "OL");
  basin.nSUMTRIB = countKeyword(description, "SUMTRIB");
  basin.nSubTrib = CountOccurrences(description, "&");
  basin.nZL = countKeyword(description, "ZL");
  basin.nAL = countKeyword(description, "AL");
  basin.nSP = countKeyword(description, "SP");
  int err = 0;
  basin.err = &err;
  auto element = std::make_unique<routingclass>(basin);
  if (err != 0) throwCode(err);

  const int S = s.timeSubIntervals;
  // An element without channels learns the sub-intervals here; the tables tell the others.
  element->subIntervals = S;
  const auto buildTable = [&](int channel, int code, const int* list, const ChannelValues& values) {
    element->BuildWQTable(channel, code, list, S, s.observedInitFlag, values, s.minSpecDischarge,
                          s.maxSpecDischarge, s.wqIntervals);
  };
  int channel = 0;
  const int noList[] = {0};
  for (std::size_t at : occurrences(description, "OL")) {
    ++channel;
    std::size_t p = at + 2;
    const int code = reader.integerAt(p);
    checkTributary(code, channel, tgCode, basin, out);
    buildTable(channel, code, noList, reader.channelValues(p, "OL " + std::to_string(code)));
  }

  for (std::size_t at : occurrences(description, "SUMTRIB")) {
    ++channel;
    std::size_t p = at + 7;
    const int code = reader.integerAt(p);
    checkTributary(code, channel, tgCode, basin, out);
    const std::size_t open = description.find('(', p);
    if (open == std::string::npos) {
      out << "subbasin " << tgCode << ": the SUMTRIB entry of tributary " << code << " has no \"(\" after its codes\n";
      throwCode(kErrRoutingCode);
    }
    int joined[kMaxJoinedSubbasins + 1] = {0};
    for (std::size_t amp = description.find('&', p); amp < open; amp = description.find('&', amp + 1)) {
      if (joined[0] == kMaxJoinedSubbasins) {
        out << "subbasin " << tgCode << ": the SUMTRIB entry of tributary " << code << " joins more than "
            << kMaxJoinedSubbasins << " subbasins with \"&\"\n";
        throwCode(kErrRoutingCode);
      }
      std::size_t q = amp + 1;
      const int further = reader.integerAt(q);
      checkTributary(further, channel, tgCode, basin, out);
      joined[++joined[0]] = further;
    }
    std::size_t valuesAt = open;
    buildTable(channel, code, joined, reader.channelValues(valuesAt, "SUMTRIB " + std::to_string(code)));
  }

  for (std::size_t at : occurrences(description, "ZL")) {
    ++channel;
    std::size_t p = at + 2;
    const int number = reader.integerAt(p);
    if (number < 1 || number > s.inflowCount) {
      out << "there is/are only " << s.inflowCount << " inflow(s) for the entire basin,\n but the codes ranges from 1.."
          << number << "! in " << s.moduleName << "\n";
      throwCode(kErrInflowEntry);
    }
    const std::string entry = "ZL " + std::to_string(number);
    const std::size_t eq = description.find('=', p);
    if (eq == std::string::npos) reader.missing("the mode of " + entry);
    p = eq + 1;
    const std::string word = reader.wordAt(p).substr(0, 19);
    int mode = 0;
    float constant = 0.0f;
    std::string file;
    long startRow = 0;
    int column = 0;
    if (word == "constant") {
      mode = kInflowConstant;
      const char* begin = description.c_str() + p;
      char* end = nullptr;
      constant = std::strtof(begin, &end);
      if (end == begin) reader.missing("the constant inflow of " + entry);
      p += static_cast<std::size_t>(end - begin);
    } else if (word == "extern") {
      mode = kInflowExtern;
      file = reader.wordAt(p).substr(0, 299);
      const std::size_t beforeNumbers = p;
      startRow = reader.integerAt(p);
      const std::size_t beforeColumn = p;
      column = reader.integerAt(p);
      if (file.empty() || p == beforeColumn || beforeColumn == beforeNumbers)
        reader.missing("the file, start row and column of " + entry);
    } else if (word == "intern") {
      mode = kInflowIntern;
    } else {
      out << "the modus \"" << word << "\" is not supported for inflow " << number << "\n";
      throwCode(kErrInflowEntry);
    }
    const ModelDate& d = s.startDate;
    element->SetInflow(channel, number, mode, file, startRow, constant, column, static_cast<int>(d.year),
                       static_cast<int>(d.month), static_cast<int>(d.day), static_cast<int>(d.hour));
    buildTable(channel, number, nullptr, reader.channelValues(p, entry));
  }

  const ModelDate& d = s.startDate;
  for (std::size_t at : occurrences(description, "AL"))
    element->SetAblaufModus(s.controlFile, ++channel, description.substr(at), S, static_cast<int>(d.year),
                            static_cast<int>(d.month), static_cast<int>(d.day), static_cast<int>(d.hour));
  for (std::size_t at : occurrences(description, "SP"))
    element->SetSpeicherParams(s.controlFile, ++channel, description.substr(at), S);
  return element;
}

}  // namespace tarnu
