// The control-file preprocessor: the copy, symbols, comments, joins and the copy's path.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "control/defltuzr.h"
#include "framework/errors.h"
#include "framework/gridpool.h"
#include "settings_reader.h"

namespace tarnu {
namespace {

using test::readFile;
using test::ScratchDir;
using test::writeFile;

// Bundles a settings object with what it needs to run the preprocessor alone. The object keeps to
// the references it is given, so err, console and pool must be declared before ini, which is built
// from them.
struct Preprocessor {
  ScratchDir dir{"prep"};
  std::ostringstream console;
  GridPool pool;
  int err = 0;
  defaultini ini{err, console, "unused", 2, &pool};
  std::string copyPath;

  // Code thrown by CompileSymbols, 0 when it succeeded.
  int compile(const std::string& path) {
    // Clearing before each call also removes the output of an earlier compile on the same object,
    // so a test sees the messages of its last call only.
    console.str("");  // drop the build line of the constructor
    try {
      ini.CompileSymbols(path, copyPath);
      return 0;
    } catch (const ModelError& e) {
      return e.code();
    }
  }
  // Writes a control file of that content into the scratch folder and compiles it.
  int compileText(const std::string& content, const std::string& name = "c.ctl") {
    // The file goes into the scratch folder because the copy is placed beside the control file;
    // both vanish with the fixture.
    writeFile(dir.file(name), content);
    return compile(dir.file(name));
  }
  // Reads the copy from disk at each call. It is meaningful only after a successful compile has
  // set copyPath.
  std::string copy() const { return readFile(copyPath); }
};

int countOf(const std::string& text, const std::string& pattern) {
  int n = 0;
  for (std::size_t p = text.find(pattern); p != std::string::npos; p = text.find(pattern, p + 1)) ++n;
  return n;
}

TEST(CompileSymbols_Fixture, CopyMatchesGoldenFile) {
  Preprocessor p;
  const std::string path = p.dir.file("symbols.ctl");
  // The fixture is copied to the scratch folder first, so that its own folder does not receive the
  // "$$$" file.
  ASSERT_EQ(p.compileText(readFile(test::dataPath("control/symbols.ctl")), "symbols.ctl"), 0) << p.console.str();
  EXPECT_EQ(p.copyPath, p.dir.file("symbols.$$$"));
  EXPECT_EQ(p.copy(), readFile(test::dataPath("control/symbols.expected")));
  // The whole console is compared: a run without problems prints this one line and no warning.
  EXPECT_EQ(p.console.str(), "compiling symbols in control file " + path + "\n");
}

// Small control files and the copy each must give.
TEST(CompileSymbols_Cases, CopyFollowsTheLineRules) {
  struct Case {
    const char* what;
    const char* input;
    const char* copy;
  };
  // A '#' comment takes the character before it along, which explains both "basin.grd#zone"
  // becoming "basin.gr" and the blank vanishing from "basin.grd # ...". A "//" is removed and its
  // two sides are joined: $dir//grids becomes /data///grids and then /data/grids. An indented
  // definition still defines its symbol, but its line stays in the copy.
  const Case cases[] = {
      {"no symbols: comments cut and joins removed", "a # x\nb//c\nd\n", "a\nbc\nd\n"},
      {"last line with a line end occurs once", "x\ny\n", "x\ny\n"},
      {"comment right after a value loses its last character", "basin.grd#zone\n", "basin.gr\n"},
      {"blank before the comment keeps the value", "basin.grd # the zone grid\n", "basin.grd\n"},
      {"definition in the first column is left out", "$set $a = 1\nv $a\n", "v 1\n"},
      {"indented definition stays unchanged", " $set $a = 1\nv $a\n", " $set $a = 1\nv 1\n"},
      {"a symbol in a later value is substituted and joined", "$set $dir = /data/\n$set $grid = $dir//grids\n$grid\n",
       "/data/grids\n"},
      {"after a first definition '$a = $a' takes its value", "$set $a = 1\n$set $a = $a\nv $a\n", "v 1\n"},
      {"first definition of a twice-defined name wins", "$set $a = 1\n$set $a = 2\nv $a\n", "v 1\n"},
      {"a '$set' inside a comment line of '#' is ignored", "# $set $a = 1\nv\n", "v\n"},
      {"a tab ends a symbol word", "$set $a = 1\n$a\tnote\n", "1\tnote\n"},
  };
  for (const Case& c : cases) {
    Preprocessor p;
    ASSERT_EQ(p.compileText(c.input), 0) << c.what << "\n" << p.console.str();
    EXPECT_EQ(p.copy(), c.copy) << c.what;
  }
}

TEST(CompileSymbols_Cases, LineLongerThanOnePieceIsCopiedWhole) {
  // The symbol stands after the 1500 letters, so the test covers substitution late in a long line
  // as well as the copying of the line.
  const std::string line = "$set $a = 1\nx " + std::string(1500, 'a') + " $a\n";
  Preprocessor p;
  ASSERT_EQ(p.compileText(line), 0) << p.console.str();
  EXPECT_EQ(p.copy(), "x " + std::string(1500, 'a') + " 1\n");
}

TEST(CompileSymbols_Undefined, ThrowsSeventeenWithTheLineNumber) {
  struct Case {
    const char* what;
    const char* input;
    int line;
  };
  // Line numbers refer to the original control file, so definitions and empty lines count: in the
  // third case the faulty line is the fourth. In the last case $b is defined one line too late,
  // because a value may use only symbols defined before it.
  const Case cases[] = {
      {"'$' without any symbol", "a\nb\nc $x d\n", 3},
      {"'$a = $a' as the first definition", "x\n$set $a = $a\n", 2},
      {"a name that differs from every symbol", "$set $a = 1\n\n\nv $b\n", 4},
      {"a definition that uses a later symbol", "$set $a = $b\n$set $b = 1\n", 1},
  };
  for (const Case& c : cases) {
    Preprocessor p;
    EXPECT_EQ(p.compileText(c.input), kErrControlFile) << c.what;
    const std::string expected = "undefied symbol at line " + std::to_string(c.line) + ":\n";
    EXPECT_NE(p.console.str().find(expected), std::string::npos) << c.what << "\n" << p.console.str();
    EXPECT_NE(p.console.str().find("\npossible error in control file!\n\n"), std::string::npos) << c.what;
  }
}

TEST(CompileSymbols_Undefined, MessageShowsTheTextBetweenRules) {
  Preprocessor p;
  ASSERT_EQ(p.compileText("v $q\n"), kErrControlFile);
  // The same rule opens and closes the message and carries its own line ends, so the search below
  // also fixes the empty lines around the text.
  const std::string rule = "\n-----------------------------------------------------------\n";
  EXPECT_NE(p.console.str().find(rule + "\npossible error in control file!\n\nundefied symbol at line 1:\n v $q\n\n" +
                                 rule),
            std::string::npos)
      << p.console.str();
}

TEST(CompileSymbols_Undefined, ValueThatBringsItsNameBack_IsRefusedInsteadOfLoopingForever) {
  // Values holding "$set" are kept as written, so $b stands for "$setq" and
  // "$setq" for itself.
  Preprocessor p;
  EXPECT_EQ(p.compileText("$set $setq = $setq\n$set $b = $setq\nv $b\n"), kErrControlFile);
  EXPECT_NE(p.console.str().find("at line 3:\n"), std::string::npos) << p.console.str();
}

TEST(CompileSymbols_Duplicates, WarnOnlyForEqualNonNumericValues) {
  struct Case {
    const char* input;
    int warnings;
  };
  // Equal numbers are common and give no warning, "1e3" included. "infil" and "Nana" begin like
  // "inf" and "nan" and are counted as numbers too. Warnings are given per pair, so three equal
  // values yield x-y, x-z and y-z.
  const Case cases[] = {
      {"$set $x = 5\n$set $y = 5\n", 0},
      {"$set $x = 1e3\n$set $y = 1e3\n", 0},
      {"$set $x = abc\n$set $y = abc\n", 1},
      {"$set $x = infil\n$set $y = infil\n", 0},
      {"$set $x = Nana\n$set $y = Nana\n", 0},
      {"$set $x = abc\n$set $y = abd\n", 0},
      {"$set $x = abc\n$set $y = abc\n$set $z = abc\n", 3},
  };
  for (const Case& c : cases) {
    Preprocessor p;
    ASSERT_EQ(p.compileText(c.input), 0) << c.input;
    EXPECT_EQ(countOf(p.console.str(), "------------------------ WARNING"), c.warnings) << c.input;
  }
}

TEST(CompileSymbols_Duplicates, WarningNamesBothSymbolsAndTheValue) {
  Preprocessor p;
  ASSERT_EQ(p.compileText("$set $x = abc\n$set $y = abc\nv $y\n"), 0);
  EXPECT_NE(p.console.str().find("\n------------------------ WARNING --------------------------\n"
                                 "\npossible error in control file!\n\n"
                                 "content of symbol $x is the same as symbol $y, \n (what is: abc).\n"
                                 "this may leed to collusions!\n"
                                 "\n-----------------------------------------------------------\n"),
            std::string::npos)
      << p.console.str();
  // The warning does not stop the run; both symbols stay usable and are substituted as usual.
  EXPECT_EQ(p.copy(), "v abc\n");
}

TEST(ControlFileCopyPath, ReplacesOnlyTheExtensionOfTheLastComponent) {
  struct Case {
    const char* path;
    const char* copy;
  };
  // The last component begins after the last '/' or '\\', and only its last dot starts an
  // extension. Dots in folder names are left alone, and a leading dot as in ".ctl" does not count,
  // so the new extension is appended.
  const Case cases[] = {
      {"basin.ctl", "basin.$$$"},
      {"/data/run/basin.ctl", "/data/run/basin.$$$"},
      {"/data/run.2/basin", "/data/run.2/basin.$$$"},
      {"../basin", "../basin.$$$"},
      {"./basin.ctl", "./basin.$$$"},
      {"C:\\runs\\v1.0\\basin", "C:\\runs\\v1.0\\basin.$$$"},
      {"runs\\basin.ctl", "runs\\basin.$$$"},
      {"basin", "basin.$$$"},
      {"basin.ctl.bak", "basin.ctl.$$$"},
      {".ctl", ".ctl.$$$"},
  };
  for (const Case& c : cases) EXPECT_EQ(controlFileCopyPathFor(c.path), c.copy) << c.path;
}

TEST(CompileSymbols_CopyPath, FolderWithDotIsNotOverwritten) {
  Preprocessor p;
  std::filesystem::create_directories(p.dir.path() / "run.2");
  // This is the path that results if the dot of the folder "run.2" is taken for the start of the
  // extension; the file's content shows whether it was written to.
  const std::string sibling = p.dir.file("run.$$$");
  writeFile(sibling, "keep me\n");
  ASSERT_EQ(p.compileText("a\n", "run.2/basin"), 0);
  EXPECT_EQ(p.copyPath, p.dir.file("run.2/basin.$$$"));
  EXPECT_EQ(p.copy(), "a\n");
  EXPECT_EQ(readFile(sibling), "keep me\n");
}

TEST(CompileSymbols_CopyPath, ControlFileNamedLikeItsCopy_IsRefusedAndKept) {
  Preprocessor p;
  // Control file and copy would be the same file here, and opening the copy for writing would
  // empty the source before it is read. The refusal must therefore come first, as the unchanged
  // content below shows.
  EXPECT_EQ(p.compileText("$set $a = 1\nv $a\n", "basin.$$$"), kErrOpen);
  EXPECT_NE(p.console.str().find("error opening " + p.dir.file("basin.$$$")), std::string::npos) << p.console.str();
  EXPECT_EQ(readFile(p.dir.file("basin.$$$")), "$set $a = 1\nv $a\n");
}

TEST(CompileSymbols_Files, MissingControlFileGivesTwentyEight) {
  Preprocessor p;
  EXPECT_EQ(p.compile(p.dir.file("absent.ctl")), kErrOpen);
  EXPECT_NE(p.console.str().find("error opening " + p.dir.file("absent.ctl") + "\n"), std::string::npos);
}

TEST(CompileSymbols_Files, CopyThatCannotBeCreatedGivesTwentyEight) {
  Preprocessor p;
  std::filesystem::create_directories(p.dir.path() / "c.$$$");  // a folder where the copy should go
  // Depends on the default name "c.ctl" of compileText, whose copy path is the folder made above.
  EXPECT_EQ(p.compileText("a\n"), kErrOpen);
  EXPECT_NE(p.console.str().find("error opening " + p.dir.file("c.$$$") + "\n"), std::string::npos);
}

TEST(CompileSymbols_Files, FailuresLeaveNoFileOpen) {
  const int before = test::openFileCount();
  {
    Preprocessor p;
    // A definition is refused before the copy is opened. The next call uses the same object, so a
    // failed compile must leave it fit for another.
    EXPECT_EQ(p.compileText("$set $a = $a\n"), kErrControlFile);  // only the control file is open
    EXPECT_EQ(p.compileText("ok\nv $undefined\n"), kErrControlFile);  // the copy is open as well
  }
  // Counted after the block, when the fixture is gone as well.
  EXPECT_EQ(test::openFileCount(), before);
}

}  // namespace
}  // namespace tarnu
