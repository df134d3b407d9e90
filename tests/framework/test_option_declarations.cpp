// An option read through its declaration: the values it takes, how a value
// outside them is refused, and the record of the values a run took.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "framework/errors.h"
#include "framework/modelobject.h"
#include "framework/option_declarations.h"
#include "support/test_support.h"

namespace tarnu {
namespace {

using R = OptionDeclaration::Refusal;

// Checks options read through an OptionDeclaration: which values pass, how others are refused and
// what is noted of them. The declarations below differ in their way of refusing, and kReadCases
// pairs them with a value written to a control file. One test runs all the cases through
// ReadOption and compares the code, the end of the printed text and the OptionsTaken record. The
// functions given to declarations with R::Own print their own message and throw their own code.
[[noreturn]] void refuseWithOwnCode(const modelobject& reader, const std::string& value) {
  reader.console() << "own refusal of " << value << " in " << reader.objectName << "\n";
  throwCode(91);
}

// No refusal kind is given, so the message names the range from the smallest to the largest value,
// 0 to 2.
const OptionDeclaration kRange{"m", "[m]", "interaction", {{"0", "none"}, {"1", "out"}, {"2", "out and back"}}};
const OptionDeclaration kListed{"m", "[m]", "origin", {{"1", "groundwater"}, {"2", "rivers"}}, R::Listed};
const OptionDeclaration kOwn{"m", "[m]", "method", {{"2", "fixed"}, {"3", "dynamic"}}, R::Own, refuseWithOwnCode};
// Below 1 refused, above 3 taken as 3.
void refuseBelowOne(const modelobject& reader, const std::string& value) {
  if (std::stoi(value) >= 1) return;
  reader.console() << "below one: " << value << "\n";
  throwCode(70);
}
// The last argument is the value noted when the function returns without throwing: a 5 passes
// refuseBelowOne and is recorded as 3.
const OptionDeclaration kOwnPassing{"m", "[m]", "melt", {{"1", "a"}, {"2", "b"}, {"3", "c"}}, R::Own, refuseBelowOne, "3"};
// Refuses nothing, so it needs no function; a value outside the list is noted as "0".
const OptionDeclaration kTaken{"m", "[m]", "storage", {{"0", "kept"}, {"1", "evaporates"}}, R::Taken, nullptr, "0"};

struct ReadCase {
  const char* what;
  const OptionDeclaration* option;
  const char* written;
  int code;             // 0: taken
  const char* message;  // the end of what is printed (refused), or the value noted (taken)
};

// Each refusal is the one the reader gave before its option was declared.
const ReadCase kReadCases[] = {
    {"a value of the range", &kRange, "2", 0, "2"},
    {"above the range", &kRange, "3", kErrControlFile,
     "[m]: interaction in = 3: it must be a whole number from 0 to 2\n"},
    {"a listed value", &kListed, "1", 0, "1"},
    {"not listed", &kListed, "3", kErrControlFile, "[m]: origin = 3: it must be 1 (groundwater) or 2 (rivers)\n"},
    {"the reader's own refusal", &kOwn, "4", 91, "own refusal of 4 in m\n"},
    {"a value of the reader's own", &kOwn, "3", 0, "3"},
    {"any other value, taken as the one it acts as", &kTaken, "7", 0, "0"},
    {"the reader's own refusal of a value", &kOwnPassing, "0", 70, "below one: 0\n"},
    {"a value the reader's own rule lets pass as another", &kOwnPassing, "5", 0, "3"},
};

TEST(OptionDeclarations, ReadOption_RefusesWhatTheDeclarationDoesNotHold_AndNotesWhatItTakes) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir("options");
    const std::string path = dir.file("c.$$$");
    test::writeFile(path, std::string("[m]\n") + c.written + "   " + c.option->key + "\n");
    std::ostringstream out;
    modelobject reader(out, path);
    reader.objectName = "m";
    OptionsTaken taken;
    // Has to be set before ReadOption, which notes the accepted value there.
    reader.optionsTaken = &taken;
    reader.OpenControlFile();
    ASSERT_TRUE(reader.SeekSection("[m]", true));
    int value = -1;
    const int code = test::thrownCode(
        [&] { reader.ReadOption(reader.controlFile, *c.option, &value, c.option->key + " in "); });
    reader.CloseControlFile();
    EXPECT_EQ(code, c.code) << out.str();
    if (c.code != 0) {
      const std::string printed = out.str();
      // Without this check a shorter text would make the subtraction below wrap around, and substr
      // would throw.
      ASSERT_GE(printed.size(), std::string(c.message).size()) << printed;
      EXPECT_EQ(printed.substr(printed.size() - std::string(c.message).size()), c.message);
      // A refused value must not show up among the values the run took.
      EXPECT_TRUE(taken.entries().empty());
    } else {
      // The caller gets the number as written, even where the record notes another: a 7 for
      // storage stays 7 here and is noted as "0".
      EXPECT_EQ(value, std::stoi(c.written));
      EXPECT_TRUE(taken.took("m", c.option->key, c.message));
      EXPECT_EQ(taken.entries().size(), 1u);
    }
  }
}

TEST(OptionDeclarations, TheRuleAndRangeComeFromTheValues) {
  EXPECT_EQ(kListed.rule(), "1 (groundwater) or 2 (rivers)");
  EXPECT_EQ(kRange.rule(), "0 (none), 1 (out) or 2 (out and back)");
  // The bounds come from the smallest and largest declared value.
  EXPECT_EQ(kRange.range(), Bounds::any().atLeast(0).atMost(2).wholeNumbers());
  const OptionDeclaration s = activeSwitch("snow_model", "rain only", "");
  // The switch adds the brackets to the section name itself.
  EXPECT_EQ(s.section, "[snow_model]");
  EXPECT_TRUE(s.declares("0") && s.declares("1") && !s.declares("2"));
  // "method" belongs to kOwn, which is not in this list. An unknown key is a mistake in the
  // program, hence logic_error and not a ModelError.
  EXPECT_THROW(optionOf({kRange, kListed}, "method"), std::logic_error);
}

}  // namespace
}  // namespace tarnu
