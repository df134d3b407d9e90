// The message and code of a control-file value that the run cannot take.
//
// Every such message names the file, the place in it (a section, or a routing
// description and its entry), the key and the value as written:
//   "\nerror in control file basin.$$$, [output_interval]: discharge output unit = 2: it must be 0 or 1\n"
// and the run stops with kErrControlFile.
#pragma once

#include <iosfwd>
#include <string>

namespace tarnu {

// Prints "\nerror in control file <place>: <problem>\n" and throws kErrControlFile;
// the place is the file and where in it ("basin.$$$, [temperature]").
[[noreturn]] void refuseControlAt(std::ostream& out, const std::string& place, const std::string& problem);

// The same with the file and the place in it apart.
[[noreturn]] void refuseControlEntry(std::ostream& out, const std::string& file, const std::string& where,
                                     const std::string& problem);

// The same for one value: the problem reads "<key> = <value>: it must be <rule>".
[[noreturn]] void refuseControlValue(std::ostream& out, const std::string& file, const std::string& where,
                                     const std::string& key, const std::string& value, const std::string& rule);

}  // namespace tarnu
