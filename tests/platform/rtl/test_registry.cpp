// The registry stand-in: keys and typed values persist across instances in the store file under
// XDG_CONFIG_HOME, which each test points at a fresh folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/rtl/registry.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "tests/support/tempfolder.h"

namespace {

// Runs registry and ini-style reads and writes against a store file in a temporary folder. Before
// each case the fixture saves XDG_CONFIG_HOME and points it at that folder; afterwards it restores
// the variable, so cases share no stored state. The cases write through one object and read back
// through the same or a second one, which shows what reached the store. The last two put text into
// the store file directly, to test how damaged lines and outside changes are read.
class RegistryTest : public ::testing::Test {
protected:
  // Built with the fixture, so it exists before SetUp runs, and destroyed only after TearDown has
  // restored the variable.
  TTestFolder Folder{"orv-reg-"};
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no case writes to the user's own
    // store.
    ASSERT_TRUE(Folder.Made());
    dir = Folder.Path();
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadOld = old != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (old) oldValue = old;
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  void TearDown() override {
    // A variable that was unset is removed again rather than left set to an empty string.
    if (hadOld)
      setenv("XDG_CONFIG_HOME", oldValue.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  // Copies the list in its own order, so a comparison checks order as well as content.
  static std::vector<std::string> Lines(TStrings& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.Count(); ++i) out.push_back(s[i]);
    return out;
  }
  std::string dir, oldValue;
  bool hadOld = false;
};

TEST_F(RegistryTest, ValuesPersistAcrossInstances) {
  EXPECT_EQ(RegistryStoreFolder(), dir + "/orvanta");
  const std::string key = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
  {
    TRegistry reg;
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    // Without the create flag a missing key is not made, and the call answers false.
    EXPECT_FALSE(reg.OpenKey(key, false));
    ASSERT_TRUE(reg.OpenKey(key, true));
    // CurrentPath has no leading backslash, so substr(1) drops the one in key.
    EXPECT_EQ(reg.CurrentPath(), key.substr(1));
    reg.WriteInteger("Hidden", 2);
    // The line break, quotes and backslash would each break a line of quoted text unless they are
    // escaped on writing and restored on reading.
    reg.WriteString("Text", "line one\nsaid \"hi\" \\ bye");
    reg.WriteBool("Flag", true);
    reg.WriteFloat("Float", 0.1);
    // The leading zero byte would cut the data short if it were handled as a C string.
    const uint8_t bin[] = {0, 0xFF, 0x10};
    reg.WriteBinaryData("Bin", bin, 3);
    reg.WriteString("", "default value");
    reg.CloseKey();
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(key, false));
  EXPECT_EQ(reg.ReadInteger("hidden"), 2);  // names are matched without regard to case
  EXPECT_EQ(reg.ReadString("Text"), "line one\nsaid \"hi\" \\ bye");
  EXPECT_TRUE(reg.ReadBool("Flag"));
  EXPECT_EQ(reg.ReadFloat("Float"), 0.1);
  uint8_t back[8] = {};
  // The result is the 3 bytes stored, not the 8 the buffer has room for.
  EXPECT_EQ(reg.ReadBinaryData("Bin", back, sizeof back), 3);
  EXPECT_EQ(back[1], 0xFF);
  EXPECT_EQ(reg.ReadString(""), "default value");
  EXPECT_EQ(reg.GetDataType("Hidden"), rdInteger);
  EXPECT_EQ(reg.GetDataType("Text"), rdString);
  EXPECT_EQ(reg.GetDataSize("Bin"), 3);
  EXPECT_EQ(reg.GetDataSize("Missing"), -1);
  TStringList names;
  reg.GetValueNames(&names);
  // Names come back in the order written and with their original case; the empty name is listed
  // like the others.
  EXPECT_EQ(Lines(names), (std::vector<std::string>{"Hidden", "Text", "Flag", "Float", "Bin", ""}));

  // Overwriting keeps one value of the new type.
  reg.WriteString("Hidden", "now text");
  EXPECT_EQ(reg.GetDataType("Hidden"), rdString);
  reg.GetValueNames(&names);
  // Still six: the overwrite added no second entry, and GetValueNames replaced the list's earlier
  // content, which would otherwise make twelve.
  EXPECT_EQ(names.Count(), 6);
}

TEST_F(RegistryTest, MissingValuesAndWrongTypesRaise) {
  TRegistry reg;
  try {
    reg.WriteString("x", "no key open");
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Failed to set data for 'x'");
  }
  ASSERT_TRUE(reg.OpenKey("Software\\Test", true));
  reg.WriteString("s", "text");
  struct Case {
    const char* name;
    const char* message;
  };
  // An absent value and one of another type raise the same exception class, told apart by the
  // message.
  const Case cases[] = {{"missing", "Failed to get data for 'missing'"},
                        {"s", "Invalid data type for 's'"}};
  for (const Case& c : cases) {
    try {
      reg.ReadInteger(c.name);
      // ADD_FAILURE does not return, so the second case is still tried if the first fails to
      // raise.
      ADD_FAILURE() << c.name;
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  EXPECT_THROW(reg.ReadBool("missing"), ERegistryException);
  EXPECT_THROW(reg.ReadFloat("s"), ERegistryException);
  EXPECT_EQ(reg.ReadString("missing"), "");  // strings read as empty

  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Test"));
  EXPECT_EQ(reg.ReadString("s"), "text");
  EXPECT_THROW(reg.WriteString("s", "refused"), ERegistryException);
  // On a key opened read-only a write raises, but a deletion just answers false.
  EXPECT_FALSE(reg.DeleteValue("s"));
}

TEST_F(RegistryTest, KeysRelativePathsRootsAndDeletion) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Rede Vivedad", true));
  ASSERT_TRUE(reg.OpenKey("Form.Designer", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\Rede Vivedad\\Form.Designer");
  reg.WriteInteger("Left", 10);
  ASSERT_TRUE(reg.CreateKey("\\Software\\Rede Vivedad\\ToolBar.Main\\Deep"));
  // Creating Deep also made ToolBar.Main above it, and the lookup ignores case.
  EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\rede vivedad\\toolbar.main"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Nobody"));

  ASSERT_TRUE(reg.OpenKey("\\Software\\Rede Vivedad", false));
  EXPECT_TRUE(reg.HasSubKeys());
  TStringList keys;
  reg.GetKeyNames(&keys);
  // Only direct subkeys are listed: Deep, one level further down, is not.
  EXPECT_EQ(Lines(keys), (std::vector<std::string>{"Form.Designer", "ToolBar.Main"}));

  // The same path below another root is another key.
  TRegistry classes;
  classes.SetRootKey(HKEY_CLASSES_ROOT);
  EXPECT_FALSE(classes.KeyExists("\\Software\\Rede Vivedad"));
  ASSERT_TRUE(classes.OpenKey("\\.jpg", true));
  classes.WriteString("", "Glimmora.jpg");

  // Takes the subkey Deep with it, as the next check shows. Deleting the same key again answers
  // false.
  EXPECT_TRUE(reg.DeleteKey("ToolBar.Main"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Rede Vivedad\\ToolBar.Main\\Deep"));
  EXPECT_FALSE(reg.DeleteKey("ToolBar.Main"));
  EXPECT_TRUE(reg.KeyExists("Form.Designer"));
  EXPECT_TRUE(reg.DeleteValue("Form.Designer") == false);  // a key is not a value

  TRegistry again;
  again.SetRootKey(HKEY_CLASSES_ROOT);
  ASSERT_TRUE(again.OpenKey("\\.JPG", false));
  EXPECT_EQ(again.ReadString(""), "Glimmora.jpg");
}

TEST_F(RegistryTest, RegistryIniFileStoresSectionsAsSubkeys) {
  {
    TRegistryIniFile ini("\\Software\\Rede Vivedad");
    // Nothing is stored yet, so the caller's default comes back.
    EXPECT_EQ(ini.ReadInteger("Form.TrptDesignerForm", "Left", 5), 5);
    ini.WriteInteger("Form.TrptDesignerForm", "Left", 40);
    ini.WriteBool("Form.TrptDesignerForm", "Maximized", true);
    ini.WriteString("Form.TrptDesignerForm", "Dock", "");
    ini.WriteString("Form.TrptObjectInspector", "Width", "180");
  }
  TRegistryIniFile ini("\\Software\\Rede Vivedad");
  EXPECT_EQ(ini.ReadInteger("Form.TrptDesignerForm", "Left", 0), 40);
  EXPECT_TRUE(ini.ReadBool("Form.TrptDesignerForm", "Maximized", false));
  // Unlike TRegistry, which raises on a wrong type, the ini form converts: the integer 40 reads as
  // text, and below the text "180" reads as a number.
  EXPECT_EQ(ini.ReadString("Form.TrptDesignerForm", "Left", ""), "40");
  EXPECT_EQ(ini.ReadInteger("Form.TrptObjectInspector", "Width", 0), 180);  // number as text
  // An empty string is still a stored value, so Dock exists until DeleteKey removes it.
  EXPECT_TRUE(ini.ValueExists("Form.TrptDesignerForm", "Dock"));
  TStringList list;
  ini.ReadSections(&list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"Form.TrptDesignerForm", "Form.TrptObjectInspector"}));
  ini.ReadSectionValues("Form.TrptDesignerForm", &list);
  // ReadSectionValues replaces the section names already in the list; the true written above shows
  // as 1.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"Left=40", "Maximized=1", "Dock="}));
  ini.DeleteKey("Form.TrptDesignerForm", "Dock");
  EXPECT_FALSE(ini.ValueExists("Form.TrptDesignerForm", "Dock"));
  ini.EraseSection("Form.TrptObjectInspector");
  EXPECT_FALSE(ini.SectionExists("Form.TrptObjectInspector"));
  EXPECT_EQ(ini.ReadString("Nowhere", "x", "dflt"), "dflt");
}

TEST_F(RegistryTest, DamagedStoreLinesAreSkipped) {
  std::filesystem::create_directories(dir + "/orvanta");
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before the registry reads it.
  std::ofstream(dir + "/orvanta/registry.ini")
      << "[HKEY_CURRENT_USER\\Software\\X]\n"
         "\"good\"=dword:7\n"
         "\"broken=sz:\"x\n"
         "garbage line\n"
         "\"other\"=sz:\"fine\"\n";
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\X", false));
  EXPECT_EQ(reg.ReadInteger("good"), 7);
  EXPECT_EQ(reg.ReadString("other"), "fine");
  TStringList names;
  reg.GetValueNames(&names);
  // Only good and other count. The two damaged lines add no name and do not stop the line after
  // them from being read.
  EXPECT_EQ(names.Count(), 2);
}

// The store is read anew whenever the file changed since this program last read or wrote it,
// even in place, at once and to the same size; values of every type read back as they were
// written, also from the store kept after a write.
TEST_F(RegistryTest, ChangesByAnotherWriterAreSeenAtOnce) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\X", true));
  reg.WriteInteger("n", 1);
  reg.WriteString("s", "abc");
  const uint8_t bin[] = {1, 2};
  reg.WriteBinaryData("b", bin, 2);
  // Reading here, before the file is changed from outside, checks the values as this instance sees
  // them right after its own writes.
  EXPECT_EQ(reg.ReadInteger("n"), 1);
  EXPECT_EQ(reg.ReadString("s"), "abc");
  uint8_t back[2] = {0, 0};
  EXPECT_EQ(reg.ReadBinaryData("b", back, 2), 2);
  EXPECT_EQ(back[1], 2);
  const std::string file = dir + "/orvanta/registry.ini";
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t at = text.find("\"s\"=sz:\"abc\"");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 13, "\"s\"=sz:\"xyz\"");
  const size_t n = text.find("\"n\"=dword:1");
  ASSERT_NE(n, std::string::npos) << text;
  // The text "n"=dword: is ten characters long, so offset 10 is the digit 1.
  text[n + 10] = '5';
  {
    // Opening for both in and out does not truncate, so the bytes are overwritten in place. The
    // block closes the stream, which flushes it before the reads below.
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  // The same instance with its key still open must show the new text; a copy kept from its own
  // writes would still give abc and 1.
  EXPECT_EQ(reg.ReadString("s"), "xyz");
  EXPECT_EQ(reg.ReadInteger("n"), 5);
}

}  // namespace
