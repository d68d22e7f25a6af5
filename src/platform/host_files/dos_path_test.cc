/*
 * Checks how DOS names turn into host paths against real folder trees made in a temporary
 * directory. Each test first creates the files, since case matching looks at what is on disk, then
 * builds a path table from a fake environment and a current directory, and compares the resolved
 * strings. The last test passes an empty current directory and moves the process itself instead,
 * so names on the current drive come out relative, starting with "./".
 */
#include "platform/host_files/dos_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace folio {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "folio-path-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string rather
    // than a literal.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string Make(const std::string& relative, bool directory = false) const {
    fs::path full = fs::path(path_) / relative;
    // For a file only the parents are created here; the stream on the next line then makes the
    // file itself.
    fs::create_directories(directory ? full : full.parent_path());
    if (!directory) std::ofstream(full) << "x";
    return full.string();
  }

 private:
  std::string path_;
};

EnvironmentLookup Env(std::map<std::string, std::string> values) {
  // The map is captured by value because the lookup outlives this call's argument. An absent name
  // gives nullopt, while a name set to "" gives an empty string, so tests can tell unset from
  // empty.
  return [values](const std::string& name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(DosPathsTest, MapsDrivesComponentsAndDevices) {
  TempDir t;
  const std::string c = t.path() + "/c";
  const std::string d = t.path() + "/d";
  t.Make("c/vbbs/MAIN.CFG");
  t.Make("c/vbbs/sysPaths.cfg");
  t.Make("c/Data/UserFile.dat");
  t.Make("c/MAIN.CFG");
  t.Make("d/Files", true);
  // D: is given with a trailing slash, yet the results below hold a single one, which shows that
  // roots are normalised.
  DosPaths paths(Env({{"DOS_DRIVE_C", c}, {"DOS_DRIVE_D", d + "/"}}), c + "/vbbs");
  EXPECT_EQ(paths.CurrentDrive(), 'C');

  struct Case {
    const char* dos;
    std::optional<std::string> host;
  } cases[] = {
      {"MAIN.CFG", c + "/vbbs/MAIN.CFG"},
      {"main.cfg", c + "/vbbs/MAIN.CFG"},
      {"SYSPATHS.CFG", c + "/vbbs/sysPaths.cfg"},
      {"C:MAIN.CFG", c + "/vbbs/MAIN.CFG"},  // current drive: its current directory
      {"C:\\DATA\\USERFILE.DAT", c + "/Data/UserFile.dat"},
      {"c:/data/userfile.dat", c + "/Data/UserFile.dat"},
      {"C:\\DATA\\\\USERFILE.DAT", c + "/Data/UserFile.dat"},
      {"\\DATA\\USERFILE.DAT", c + "/Data/UserFile.dat"},  // root of the current drive
      {"\\MAIN.CFG", c + "/MAIN.CFG"},
      {"\\", c},
      {"..\\DATA\\USERFILE.DAT", c + "/Data/UserFile.dat"},
      {"\\..\\..\\MAIN.CFG", c + "/MAIN.CFG"},  // ".." stops at the drive's root
      {"..\\..\\..\\..\\..\\..\\..\\..\\MAIN.CFG", c + "/MAIN.CFG"},
      {"MASTER.1", c + "/vbbs/MASTER.1"},  // missing: kept as written
      {"DATA\\USERFILE.DAT", c + "/vbbs/DATA/USERFILE.DAT"},
      {"D:\\FILES\\NB_FO1.ZIP", d + "/Files/NB_FO1.ZIP"},
      {"D:NEW\\X.TXT", d + "/NEW/X.TXT"},  // another drive: its root
      {"NUL", "/dev/null"},
      {"nul", "/dev/null"},
      {"C:\\DATA\\NUL.TXT", "/dev/null"},
      {"NULL", c + "/vbbs/NULL"},
      {"NUL\\MAIN.CFG", c + "/vbbs/NUL/MAIN.CFG"},
      {"E:\\X.TXT", std::nullopt},
      {"e:", std::nullopt},
  };
  // The DOS name is printed on a mismatch, as the loop would otherwise not show which row failed.
  for (const Case& k : cases) {
    EXPECT_EQ(paths.Resolve(k.dos), k.host) << k.dos;
  }
}

TEST(DosPathsTest, CurrentDriveIsTheMostSpecificMappingHoldingTheDirectory) {
  TempDir t;
  const std::string& root = t.path();
  t.Make("d/Files", true);
  t.Make("elsewhere", true);

  DosPaths defaults(Env({}), root);
  EXPECT_EQ(defaults.CurrentDrive(), 'C');
  EXPECT_EQ(defaults.DriveRoot('c'), "/");
  EXPECT_EQ(defaults.DriveRoot('D'), std::nullopt);
  EXPECT_EQ(defaults.Resolve("\\tmp"), "/tmp");
  EXPECT_EQ(defaults.Resolve("D:\\X"), std::nullopt);

  // Both roots hold d/Files; D: wins because its root is the deeper one.
  DosPaths nested(Env({{"DOS_DRIVE_C", root}, {"DOS_DRIVE_D", root + "/d"}}), root + "/d/Files");
  EXPECT_EQ(nested.CurrentDrive(), 'D');
  EXPECT_EQ(nested.Resolve("\\X.TXT"), root + "/d/X.TXT");
  // C: is not the current drive here, so a name without a leading backslash starts at its root.
  EXPECT_EQ(nested.Resolve("C:X.TXT"), root + "/X.TXT");

  // The working directory outside every mapping: C: is current, relative names stay put.
  DosPaths outside(Env({{"DOS_DRIVE_C", root + "/d"}, {"DOS_DRIVE_E", ""}}), root + "/elsewhere");
  EXPECT_EQ(outside.CurrentDrive(), 'C');
  EXPECT_EQ(outside.Resolve("X.TXT"), root + "/elsewhere/X.TXT");
  EXPECT_EQ(outside.Resolve("\\X.TXT"), root + "/d/X.TXT");
  EXPECT_EQ(outside.DriveRoot('E'), std::nullopt);  // empty value: unmapped
}

// Needs a host file system that tells case apart, or the three files would be one. No file is
// named exactly AREA.DAT, so the smallest match in byte order wins: "AREA.dat" sorts before
// "Area.DAT" because 'R' is less than 'r'.
TEST(DosPathsTest, CaseInsensitiveMatchPrefersTheExactNameThenTheSmallest) {
  TempDir t;
  t.Make("Area.DAT");
  t.Make("AREA.dat");
  t.Make("area.dat");
  DosPaths paths(Env({{"DOS_DRIVE_C", t.path()}}), t.path());
  EXPECT_EQ(paths.Resolve("area.dat"), t.path() + "/area.dat");
  EXPECT_EQ(paths.Resolve("AREA.DAT"), t.path() + "/AREA.dat");
}

// Holds the process in `dir` for the test's span.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~InDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// A current directory whose path cannot be learnt (deeper than PATH_MAX) is still the
// directory the names mean: they resolve relative to it, and ".." climbs only as far as
// the drive's root, found by walking up.
TEST(DosPathsTest, UnknownCurrentDirectoryResolvesRelativeToItself) {
  TempDir t;
  const std::string c = t.path() + "/c";
  t.Make("c/vbbs/MAIN.CFG");
  t.Make("c/Data/UserFile.dat");
  t.Make("c/MAIN.CFG");
  t.Make("d/Files", true);
  // Declared after the TempDir so that it is destroyed first: the process leaves the tree before
  // the tree is removed.
  InDirectory in(c + "/vbbs");
  DosPaths paths(Env({{"DOS_DRIVE_C", c}, {"DOS_DRIVE_D", t.path() + "/d"}}), "");
  EXPECT_EQ(paths.CurrentDrive(), 'C');
  EXPECT_EQ(paths.host_cwd(), "");

  // The directory vbbs lies one level below the drive's root, so one ".." at most survives. In
  // X\..\..\Y\..\MAIN.CFG the first ".." cancels X, the second climbs to the root and the third
  // cancels Y, leaving "./../MAIN.CFG".
  struct Case {
    const char* dos;
    std::optional<std::string> host;
  } cases[] = {
      {"MAIN.CFG", "./MAIN.CFG"},
      {"main.cfg", "./MAIN.CFG"},
      {"C:MASTER.1", "./MASTER.1"},
      {"AREAS\\\\X.DAT", "./AREAS/X.DAT"},
      {"..\\DATA\\USERFILE.DAT", "./../Data/UserFile.dat"},
      {"..\\..\\..\\MAIN.CFG", "./../MAIN.CFG"},  // ".." stops at the drive's root
      {"X\\..\\..\\Y\\..\\MAIN.CFG", "./../MAIN.CFG"},
      {"\\DATA\\USERFILE.DAT", c + "/Data/UserFile.dat"},
      {"D:\\FILES\\NB_FO1.ZIP", t.path() + "/d/Files/NB_FO1.ZIP"},
      {"NUL", "/dev/null"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(paths.Resolve(k.dos), k.host) << k.dos;
  }

  // The most specific mapping holding the directory is the current drive; without one, C:
  // stays current and ".." climbs towards "/".
  DosPaths nested(Env({{"DOS_DRIVE_C", t.path()}, {"DOS_DRIVE_E", c + "/vbbs"}}), "");
  EXPECT_EQ(nested.CurrentDrive(), 'E');
  // The current directory is itself the root of E:, so there is no level to climb and ".." is
  // dropped.
  EXPECT_EQ(nested.Resolve("..\\MAIN.CFG"), "./MAIN.CFG");
  DosPaths outside(Env({{"DOS_DRIVE_C", t.path() + "/d"}}), "");
  EXPECT_EQ(outside.CurrentDrive(), 'C');
  EXPECT_EQ(outside.Resolve("..\\MAIN.CFG"), "./../MAIN.CFG");
  DosPaths relative_root(Env({{"DOS_DRIVE_C", "."}}), "");
  EXPECT_EQ(relative_root.CurrentDrive(), 'C');
  // The root is ".", so even a rooted name stays relative; the doubled backslash adds no empty
  // component.
  EXPECT_EQ(relative_root.Resolve("\\\\MAIN.CFG"), "./MAIN.CFG");
}

}  // namespace
}  // namespace folio
