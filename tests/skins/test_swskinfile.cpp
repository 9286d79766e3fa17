// The form skin engine's skin archive: our two skins round trip through mkswskin, encrypted
// entries need their password, and every damaged copy is refused with its text.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "skins/swskinfile.h"
#include "skinstest.h"
#include "tests/support/tempfolder.h"

namespace {

// One record of the inner skin file. Type picks the list it loads into: 0 is a bitmap, 1 an
// integer, 2 a byte and 3 a string. Data holds the raw bytes and is not checked here, so a test
// can give a record a wrong length on purpose.
struct Rec {
  std::string Name;
  int Type;
  std::string Data;
};

// Appends the low 16 bits of V, low byte first, whatever the byte order of the host. Higher bits
// are dropped.
void P16(std::string& S, uint32_t V) {
  S += static_cast<char>(V & 0xFF);
  S += static_cast<char>((V >> 8) & 0xFF);
}
// Low half first, so 0x00C0D0E0 is stored as E0 D0 C0 00.
void P32(std::string& S, uint32_t V) {
  P16(S, V & 0xFFFF);
  P16(S, V >> 16);
}
// The data of an integer record: four bytes, with negative values in two's complement, so -1
// becomes FF FF FF FF.
std::string I32(int32_t V) {
  std::string s;
  P32(s, static_cast<uint32_t>(V));
  return s;
}

// A record file: header (with HeaderSize), the records each followed by its data, then the
// terminating record. LoopTo >= 0 makes the last record point back at record LoopTo.
std::string RecordFile(const std::vector<Rec>& Recs, uint32_t HeaderSize = 24, int LoopTo = -1) {
  std::string out = "TESTSKINFILE";
  P32(out, HeaderSize);
  P32(out, 2);
  // Offset of the first record. The 12 letters and three 32-bit fields before it make exactly 24
  // bytes, and this stays 24 even when HeaderSize is given a wrong value.
  P32(out, 24);
  // Start offset of every record written so far, filled before the next link is computed, so that
  // a record can also point at itself.
  std::vector<uint32_t> at;
  // Runs one step past the list: the extra step writes the terminator, a nameless record with zero
  // offset, size and next link.
  for (size_t i = 0; i <= Recs.size(); ++i) {
    const bool last = i == Recs.size();
    const Rec r = last ? Rec{"", 2, ""} : Recs[i];
    at.push_back(static_cast<uint32_t>(out.size()));
    std::string h = r.Name;
    // The name field is 64 bytes, padded with zeros; a longer name would be cut. With the type
    // byte and three 32-bit fields the record header is 77 bytes, which is the 77 in the offsets
    // below.
    h.resize(64, '\0');
    h += static_cast<char>(r.Type);
    P32(h, last ? 0 : at.back() + 77);
    P32(h, static_cast<uint32_t>(r.Data.size()));
    // The next record starts right after this one's data. A first record with 4 data bytes starts
    // at 24, has its data at 101 and its successor at 105.
    uint32_t next = last ? 0 : at.back() + 77 + static_cast<uint32_t>(r.Data.size());
    // The terminator is still written after a looped chain, but no link leads to it, so a reader
    // that merely follows links would never end.
    if (!last && LoopTo >= 0 && i + 1 == Recs.size()) next = at[static_cast<size_t>(LoopTo)];
    P32(h, next);
    out += h + r.Data;
  }
  return out;
}

// Deviations from a good archive. The defaults give a valid, unencrypted one, so a test sets just
// the field whose effect it wants to see.
struct ArchiveOptions {
  std::string EntryName = "SKINDATA.SK2";
  std::string Password;
  int64_t SizeDelta = 0;      // added to the recorded uncompressed size
  bool CorruptStream = false;  // flips bytes inside the deflate stream
  // Only the length field of the end record; the caller must append the comment bytes itself.
  uint16_t CommentLength = 0;
  // Zero keeps the real length. Other values go into the central directory only, while the local
  // header stays correct.
  uint16_t NameLengthOverride = 0;
};

// Builds a one-entry ZIP archive in memory whose first two bytes are SK instead of PK. It is
// written by hand because a ZIP library would not produce the damaged variants. The steps run in
// file order, since the directory and end record need offsets and sizes that are known only after
// the data is packed.
std::string Archive(const std::string& Plain, const ArchiveOptions& O = {}) {
  std::string packed(compressBound(static_cast<uLong>(Plain.size())) + 64, '\0');
  z_stream z{};
  // Negative window bits give a raw deflate stream without the zlib header and checksum, as ZIP
  // entries require.
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Plain.data()));
  z.avail_in = static_cast<uInt>(Plain.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  deflateEnd(&z);
  // Damages up to 8 bytes from one third of the stream onwards. This comes before encryption and
  // leaves the CRC below, taken from the plain bytes, that of the undamaged data.
  if (O.CorruptStream)
    for (size_t i = packed.size() / 3; i < packed.size() / 3 + 8 && i < packed.size(); ++i)
      packed[i] = static_cast<char>(packed[i] ^ 0x5A);
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(Plain.data()), static_cast<uInt>(Plain.size())));
  // ZIP password encryption puts 12 bytes before the data: 11 fillers and the high byte of the
  // CRC, by which a reader can reject most wrong passwords early. The keys change with each byte,
  // so header and data must pass through the same object in order. Replacing packed here makes the
  // recorded packed size include the 12 bytes.
  if (!O.Password.empty()) {
    TswArchiveKeys k(O.Password);
    std::string head(11, '\x37');
    head += static_cast<char>(crc >> 24);
    std::string enc;
    for (char c : head + packed) enc += static_cast<char>(k.Encrypt(static_cast<uint8_t>(c)));
    packed = enc;
  }
  const uint16_t flags = O.Password.empty() ? 0 : 1;
  // Summed in 64 bits so that a negative SizeDelta works too. Both headers get the same altered
  // size, so they still agree with each other.
  const uint32_t usize = static_cast<uint32_t>(static_cast<int64_t>(Plain.size()) + O.SizeDelta);
  const uint16_t nameLen = O.NameLengthOverride ? O.NameLengthOverride
                                                : static_cast<uint16_t>(O.EntryName.size());
  // Local header, 30 bytes before the name. Only this signature is changed; the directory and end
  // record keep PK.
  std::string a = "SK";
  P16(a, 0x0403);
  P16(a, 20);
  P16(a, flags);
  P16(a, 8);
  P16(a, 0x6000);
  P16(a, 0x5B8C);
  P32(a, crc);
  P32(a, static_cast<uint32_t>(packed.size()));
  P32(a, usize);
  P16(a, static_cast<uint16_t>(O.EntryName.size()));
  P16(a, 0);
  a += O.EntryName + packed;
  // The central directory starts here; the end record needs this offset and the directory's
  // length.
  const uint32_t cd = static_cast<uint32_t>(a.size());
  a += "PK";
  P16(a, 0x0201);
  P16(a, 20);
  P16(a, 20);
  P16(a, flags);
  P16(a, 8);
  P16(a, 0x6000);
  P16(a, 0x5B8C);
  P32(a, crc);
  P32(a, static_cast<uint32_t>(packed.size()));
  P32(a, usize);
  P16(a, nameLen);
  for (int i = 0; i < 4; ++i) P16(a, 0);
  P32(a, 0);
  // Offset of the local header: zero, because the entry opens the archive.
  P32(a, 0);
  std::string name = O.EntryName;
  // Pads the name to the claimed length, so that the directory stays consistent and an overlong
  // name is the only thing wrong with it.
  if (nameLen > name.size()) name.resize(nameLen, 'X');
  a += name;
  const uint32_t cdSize = static_cast<uint32_t>(a.size()) - cd;
  a += "PK";
  P16(a, 0x0605);
  P16(a, 0);
  P16(a, 0);
  P16(a, 1);
  P16(a, 1);
  P32(a, cdSize);
  P32(a, cd);
  P16(a, O.CommentLength);
  return a;
}

// A small BMP: W x H, 24 bits, every pixel Color (0xBBGGRR as the file stores B, G, R).
std::string Bmp(int W, int H, uint32_t Color) {
  // BMP rows are padded to a multiple of 4 bytes: 6 pixels take 18 bytes and are stored as 20, so
  // the 6 x 2 picture is 54 + 40 = 94 bytes.
  const int stride = (W * 3 + 3) & ~3;
  std::string s = "BM";
  P32(s, static_cast<uint32_t>(54 + stride * H));
  P32(s, 0);
  P32(s, 54);
  P32(s, 40);
  P32(s, static_cast<uint32_t>(W));
  P32(s, static_cast<uint32_t>(H));
  P16(s, 1);
  P16(s, 24);
  P32(s, 0);
  P32(s, static_cast<uint32_t>(stride * H));
  P32(s, 2835);
  P32(s, 2835);
  P32(s, 0);
  P32(s, 0);
  for (int y = 0; y < H; ++y) {
    std::string row;
    for (int x = 0; x < W; ++x) {
      row += static_cast<char>((Color >> 16) & 0xFF);
      row += static_cast<char>((Color >> 8) & 0xFF);
      row += static_cast<char>(Color & 0xFF);
    }
    row.resize(static_cast<size_t>(stride), '\0');
    s += row;
  }
  return s;
}

// A valid set with every record type. Several tests depend on its contents: the cyclic case links
// back to index 1, and the password test compares the extracted bytes with it.
std::vector<Rec> GoodRecords() {
  return {{"SKIN2_FORMCOLOR", 1, I32(0x00C0D0E0)},
          {"SKIN2_TITLEBARICONPOSX", 1, I32(-1)},
          {"SKIN2_TITLEFIVESECT", 2, std::string(1, '\1')},
          {"SKIN2_BUTTON", 0, Bmp(6, 2, 0x00112233)},
          {"COMMENT", 3, "our test skin"}};
}

// Gives each test its own temporary folder and turns a load into its error text, so that good and
// refused archives are checked in the same way.
class SwSkinFileTest : public ::testing::Test {
protected:
  TTestFolder Folder{"orv_swskinfile_"};
  void SetUp() override {
    ASSERT_TRUE(Folder.Made());
    Dir = Folder.Path();
  }
  std::string Write(const std::string& Name, const std::string& Bytes) {
    const std::string path = Dir + "/" + Name;
    // The stream is a temporary, so the file is flushed and closed before the path is returned. An
    // existing file of that name is replaced.
    std::ofstream(path, std::ios::binary) << Bytes;
    return path;
  }
  // The exception text of loading the archive, or "" when it loads.
  std::string LoadError(const std::string& Path, const std::string& Password = "") {
    // Only the platform's Exception is turned into text; any other exception type escapes and
    // fails the test.
    try {
      Tsk2SkinFileReader r(Path, Password);
      return "";
    } catch (const Exception& e) {
      return e.Message();
    }
  }
  std::string Dir;
};

std::string SkinFileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(SwSkinFileTest, RecordsLoadByNameInAnyCase) {
  const std::string path = Write("good.ssk", Archive(RecordFile(GoodRecords())));
  Tsk2SkinFileReader r(path, "");
  EXPECT_EQ(r.GetInteger("skin2_formcolor"), 0x00C0D0E0);
  EXPECT_EQ(r.GetInteger("SKIN2_TITLEBARICONPOSX"), -1);
  EXPECT_EQ(r.GetByte("Skin2_TitleFiveSect"), 1);
  ASSERT_NE(r.GetBitmap("skin2_button"), nullptr);
  EXPECT_EQ(r.GetBitmap("SKIN2_BUTTON")->Width(), 6);
  // The last pixel of the last row, which is right only if the row padding was skipped correctly.
  EXPECT_EQ(r.GetBitmap("SKIN2_BUTTON")->Canvas()->Pixels(5, 1), 0x00112233u);
  EXPECT_EQ(r.StringCount(), 1);
  // Absent keys give the defaults.
  EXPECT_EQ(r.GetBitmap("SKIN2_TITLEBAR4"), nullptr);
  // -1 can also be a stored value, as with the icon position above, so it does not prove that a
  // key is absent.
  EXPECT_EQ(r.GetInteger("SKIN2_TRANSCOLOR"), -1);
  EXPECT_EQ(r.GetByte("SKIN2_BUTTONTRANS"), 0);
}

TEST_F(SwSkinFileTest, LowerCaseEntryNameLoads) {
  ArchiveOptions o;
  o.EntryName = "skindata.sk2";
  const std::string path = Write("lower.ssk", Archive(RecordFile(GoodRecords()), o));
  EXPECT_EQ(LoadError(path), "");
}

TEST_F(SwSkinFileTest, TerminatorAloneGivesEmptyLists) {
  const std::string path = Write("empty.ssk", Archive(RecordFile({})));
  Tsk2SkinFileReader r(path, "");
  EXPECT_EQ(r.BitmapCount() + r.IntegerCount() + r.ByteCount() + r.StringCount(), 0);
  EXPECT_EQ(r.GetBitmap("SKIN2_BUTTON"), nullptr);
  EXPECT_EQ(r.GetInteger("SKIN2_FORMCOLOR"), -1);
  EXPECT_EQ(r.GetByte("SKIN2_TITLEFIVESECT"), 0);
}

TEST_F(SwSkinFileTest, FirstOfTwoEqualNamesWins) {
  const std::string path = Write(
      "dup.ssk", Archive(RecordFile({{"SKIN2_FORMCOLOR", 1, I32(5)}, {"skin2_formcolor", 1, I32(7)}})));
  Tsk2SkinFileReader r(path, "");
  // Both records stay in the list, hence the count of 2; the lookup, which ignores case, stops at
  // the first.
  EXPECT_EQ(r.GetInteger("SKIN2_FORMCOLOR"), 5);
  EXPECT_EQ(r.IntegerCount(), 2);
}

TEST_F(SwSkinFileTest, PasswordProtectedEntry) {
  ArchiveOptions o;
  o.Password = "harbour-key";
  const std::string path = Write("locked.ssk", Archive(RecordFile(GoodRecords()), o));
  EXPECT_EQ(LoadError(path, "harbour-key"), "");
  EXPECT_EQ(LoadError(path, ""), "Wrong password!");
  // Wrong passwords: those that pass the check byte decrypt to garbage, which is still the
  // password's fault.
  int checked = 0;
  // One check byte lets about 1 in 256 wrong passwords through, so 600 guesses should include two
  // or so that fail only later, at inflating or at the CRC. Both ways must give the same text.
  for (int i = 0; i < 600; ++i) {
    const std::string pw = "guess" + std::to_string(i);
    EXPECT_EQ(LoadError(path, pw), "Wrong password!") << pw;
    ++checked;
  }
  EXPECT_EQ(checked, 600);
  // Nothing is left behind in the output of a refused extraction.
  const std::string out = Dir + "/out.bin";
  EXPECT_EQ(SkinArchiveExtract(path, "SKINDATA.SK2", out, "nope"), SkinExtractWrongPassword);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(SkinArchiveExtract(path, "SKINDATA.SK2", out, "harbour-key"), SkinExtractOk);
  EXPECT_EQ(SkinFileBytes(out), RecordFile(GoodRecords()));
}

TEST_F(SwSkinFileTest, BrokenCopiesFailToRead) {
  const std::string good = Archive(RecordFile(GoodRecords()));
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", ""});
  // An ordinary ZIP signature is refused, even though the rest of the archive is good.
  cases.push_back({"not SK", "PK" + good.substr(2)});
  cases.push_back({"truncated", good.substr(0, good.size() / 2)});
  cases.push_back({"no end record", good.substr(0, good.size() - 1)});
  {
    ArchiveOptions o;
    o.CommentLength = 3;
    // The comment is well formed and its length is right, yet an archive with any comment is
    // refused.
    cases.push_back({"archive comment", Archive(RecordFile(GoodRecords()), o) + "abc"});
  }
  {
    ArchiveOptions o;
    o.EntryName = "OTHER.SK2";
    cases.push_back({"no such entry", Archive(RecordFile(GoodRecords()), o)});
  }
  {
    ArchiveOptions o;
    o.NameLengthOverride = 300;
    cases.push_back({"name above its field", Archive(RecordFile(GoodRecords()), o)});
  }
  {
    ArchiveOptions o;
    o.CorruptStream = true;
    cases.push_back({"damaged deflate data", Archive(RecordFile(GoodRecords()), o)});
  }
  {
    ArchiveOptions o;
    o.SizeDelta = 5;
    cases.push_back({"recorded size differs", Archive(RecordFile(GoodRecords()), o)});
  }
  // From here on the archive itself is intact and the damage lies in the record file inside it.
  cases.push_back({"header size 25", Archive(RecordFile(GoodRecords(), 25))});
  cases.push_back({"header size huge", Archive(RecordFile(GoodRecords(), 0x7FFFFFFF))});
  cases.push_back({"integer of 5 bytes",
                   Archive(RecordFile({{"SKIN2_FORMCOLOR", 1, I32(1) + "x"}}))});
  cases.push_back({"integer of 4 KB",
                   Archive(RecordFile({{"SKIN2_FORMCOLOR", 1, std::string(4096, 'x')}}))});
  cases.push_back({"byte of 2 bytes", Archive(RecordFile({{"SKIN2_TITLEFIVESECT", 2, "ab"}}))});
  cases.push_back({"cyclic chain", Archive(RecordFile(GoodRecords(), 24, 1))});
  cases.push_back({"self loop", Archive(RecordFile({{"A", 1, I32(1)}}, 24, 0))});
  cases.push_back({"damaged bitmap", Archive(RecordFile({{"SKIN2_BUTTON", 0, "BMjunkjunk" +
                                                                           std::string(40, 'j')}}))});
  {
    // Width and height both become 65535, which would need almost 13 GB of pixels while the file
    // holds 16 bytes. The reader has to refuse it by its header.
    std::string huge = Bmp(2, 2, 0);
    huge[18] = '\xFF';
    huge[19] = '\xFF';
    huge[22] = '\xFF';
    huge[23] = '\xFF';
    cases.push_back({"bitmap of absurd size", Archive(RecordFile({{"SKIN2_BUTTON", 0, huge}}))});
  }
  {
    std::string rf = RecordFile({{"SKIN2_FORMCOLOR", 1, I32(1)}});
    // Data offset of the first record far outside the file.
    rf[24 + 65] = '\xFF';
    rf[24 + 66] = '\xFF';
    rf[24 + 67] = '\x0F';
    cases.push_back({"data offset outside", Archive(rf)});
  }
  {
    std::string rf = RecordFile({{"SKIN2_FORMCOLOR", 1, I32(1)}});
    // Changes the low byte of the link from 105 to 240, just past the file's 182 bytes.
    rf[24 + 73] = '\xF0';  // next record offset outside the file
    cases.push_back({"next offset outside", Archive(rf)});
  }
  {
    std::string rf = RecordFile({{"SKIN2_FORMCOLOR", 1, I32(1)}});
    // The header's first-record offset becomes 0x2710, which is 10000.
    rf[20] = '\x10';
    rf[21] = '\x27';  // first record outside the file
    cases.push_back({"first record outside", Archive(rf)});
  }
  for (const Case& c : cases) {
    const std::string path = Write("broken.ssk", c.Bytes);
    EXPECT_EQ(LoadError(path), "Failed to read skin file!") << c.Name;
    // Extraction alone must succeed exactly when the damage is inside the record file. The case
    // names decide this, so a new case needs one of these words in its name if its archive is
    // intact, and none of them if it is not.
    EXPECT_EQ(SkinArchiveExtract(path, "SKINDATA.SK2", Dir + "/x.out", "") == SkinExtractOk,
              std::string(c.Name).find("header") != std::string::npos ||
                  std::string(c.Name).find("integer") != std::string::npos ||
                  std::string(c.Name).find("byte of") != std::string::npos ||
                  std::string(c.Name).find("cyclic") != std::string::npos ||
                  std::string(c.Name).find("loop") != std::string::npos ||
                  std::string(c.Name).find("bitmap") != std::string::npos ||
                  std::string(c.Name).find("outside") != std::string::npos)
        << c.Name;
  }
  EXPECT_EQ(LoadError(Dir + "/missing.ssk"), "Failed to read skin file!");
}

TEST_F(SwSkinFileTest, KeyNameTable) {
  EXPECT_STREQ(SkinKeyName(0), "SKIN2_TRANSCOLOR");
  EXPECT_STREQ(SkinKeyName(SkinBitmapBase), "SKIN2_TITLEBAR1");
  EXPECT_STREQ(SkinKeyName(SkinBitmapBase + 33), "SKIN2_SCROLLBUTTON");
  EXPECT_STREQ(SkinKeyName(SkinMetricBase), "SKIN2_TITLEBARICONPOSX");
  EXPECT_STREQ(SkinKeyName(SkinFlagBase + 8), "SKIN2_TABCONTROLTRANS");
  // An index outside the table gives an empty string, not null; EXPECT_STREQ tells the two apart.
  EXPECT_STREQ(SkinKeyName(84), "");
  EXPECT_STREQ(SkinKeyName(-1), "");
}

// mkswskin draws and packs our two skins exactly as data/swskins keeps them, and the packed
// archives load with every key they were given.
TEST_F(SwSkinFileTest, OurSkinsRoundTrip) {
  for (const char* name : {"harbour", "prism"}) {
    const std::string folder = Dir + "/" + name;
    std::filesystem::create_directories(folder);
    const std::string tool = BinaryDir() + "/tools/mkswskin";
    const std::string design = tool + " design " + name + " " + folder;
    ASSERT_EQ(std::system(design.c_str()), 0) << design;
    const std::string archive = Dir + "/" + name + ".ssk";
    const std::string pack = tool + " pack " + folder + " " + archive;
    ASSERT_EQ(std::system(pack.c_str()), 0) << pack;
    const std::string kept = SourceDir() + "/data/swskins/" + name + ".ssk";
    // Compared byte for byte, so a change to the drawing or packing in mkswskin also needs new
    // files in data/swskins.
    EXPECT_EQ(SkinFileBytes(archive), SkinFileBytes(kept)) << name << " differs from data/swskins";
    Tsk2SkinFileReader r(kept, "");
    EXPECT_EQ(r.IntegerCount(), 41) << name;
    EXPECT_EQ(r.ByteCount(), 9) << name;
    EXPECT_GE(r.BitmapCount(), 26) << name;
    EXPECT_EQ(r.GetInteger("SKIN2_TRANSCOLOR"), 0xFF00FF) << name;
    ASSERT_NE(r.GetBitmap("SKIN2_TITLEBUTTONS"), nullptr);
    // A title button is 18 pixels wide, so the strip must hold whole buttons.
    EXPECT_EQ(r.GetBitmap("SKIN2_TITLEBUTTONS")->Width() % 18, 0);
    const bool five = std::string(name) == "prism";
    EXPECT_EQ(r.GetByte("SKIN2_TITLEFIVESECT"), five ? 1 : 0);
    EXPECT_EQ(r.GetByte("SKIN2_TITLEBARNEEDREGION"), five ? 1 : 0);
    EXPECT_EQ(r.GetBitmap("SKIN2_TITLEBAR5") != nullptr, five);
    // With a password the same skin needs it.
    const std::string locked = Dir + "/" + name + "-locked.ssk";
    // Cuts the archive path off the end of the pack command and puts the new path and the password
    // there; this relies on the path being the command's last argument.
    const std::string packLocked = pack.substr(0, pack.size() - archive.size()) + locked + " s3cret";
    ASSERT_EQ(std::system(packLocked.c_str()), 0);
    EXPECT_EQ(LoadError(locked, "s3cret"), "");
    // Unlike key names, passwords are case-sensitive.
    EXPECT_EQ(LoadError(locked, "S3cret"), "Wrong password!");
  }
}
