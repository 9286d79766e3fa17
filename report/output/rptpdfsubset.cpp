// TrueType subsets for PDF embedding.
#include "report/output/rptpdfsubset.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <span>

#include "platform/rtl/sysutils.h"

namespace {

// Font data is big-endian. The bounds test comes before the bytes are touched, so a truncated font
// ends in an exception, not a read past the end.
uint16_t SubGet16(std::span<const uint8_t> D, size_t At) {
  if (At + 2 > D.size()) throw Exception("The font data is cut short");
  return static_cast<uint16_t>(D[At] << 8 | D[At + 1]);
}
uint32_t SubGet32(std::span<const uint8_t> D, size_t At) {
  if (At + 4 > D.size()) throw Exception("The font data is cut short");
  return static_cast<uint32_t>(D[At]) << 24 | static_cast<uint32_t>(D[At + 1]) << 16 |
         static_cast<uint32_t>(D[At + 2]) << 8 | D[At + 3];
}
// Unlike the readers, the two writers check no bounds: the caller must have sized D to hold the
// field.
void SubPut16(std::vector<uint8_t>& D, size_t At, uint16_t V) {
  D[At] = static_cast<uint8_t>(V >> 8);
  D[At + 1] = static_cast<uint8_t>(V);
}
void SubPut32(std::vector<uint8_t>& D, size_t At, uint32_t V) {
  D[At] = static_cast<uint8_t>(V >> 24);
  D[At + 1] = static_cast<uint8_t>(V >> 16);
  D[At + 2] = static_cast<uint8_t>(V >> 8);
  D[At + 3] = static_cast<uint8_t>(V);
}

// Sums the data as big-endian 32-bit words, wrapping at 2^32. A short last word counts as padded
// with zeros: 00 00 00 01 02 gives 1 + 0x02000000 = 0x02000001.
uint32_t SubChecksum(const std::vector<uint8_t>& D) {
  uint32_t sum = 0;
  for (size_t i = 0; i < D.size(); i += 4) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = v << 8 | (i + k < D.size() ? D[i + k] : 0);
    sum += v;
  }
  return sum;
}

struct TSubTable {
  size_t Offset = 0, Length = 0;
};

}  // namespace

// Reads the table directory of a font held in memory and hands the other overload two callbacks
// over it. They capture Font and the directory by reference, so they must not outlive this call.
std::vector<uint8_t> rptPDFSubsetTrueType(const std::vector<uint8_t>& Font, const std::set<uint16_t>& Glyphs) {
  const uint16_t numTables = SubGet16(Font, 4);
  std::map<std::string, TSubTable> tables;
  for (uint16_t i = 0; i < numTables; ++i) {
    // A 12-byte header precedes the 16-byte records of tag, checksum, offset and length, so record
    // 2 starts at 44.
    const size_t rec = 12 + 16u * i;
    if (rec + 16 > Font.size()) throw Exception("The font data is cut short");
    TSubTable t{SubGet32(Font, rec + 8), SubGet32(Font, rec + 12)};
    // Comparing the length with what remains after the offset avoids a sum that could wrap.
    if (t.Offset > Font.size() || t.Length > Font.size() - t.Offset) throw Exception("A font table lies outside the data");
    tables[std::string(reinterpret_cast<const char*>(&Font[rec]), 4)] = t;
  }
  TrptFontTables face;
  // A missing table gives an empty result and a range running past the table's end a shortened
  // one, so callers must compare sizes.
  face.Range = [&](const char* Tag, uint32_t Offset, uint32_t Size) {
    auto it = tables.find(Tag);
    if (it == tables.end() || Offset > it->second.Length) return std::vector<uint8_t>();
    const size_t from = it->second.Offset + Offset, n = std::min<size_t>(Size, it->second.Length - Offset);
    return std::vector<uint8_t>(Font.begin() + static_cast<std::ptrdiff_t>(from),
                                Font.begin() + static_cast<std::ptrdiff_t>(from + n));
  };
  face.Table = [&](const char* Tag) {
    auto it = tables.find(Tag);
    return it == tables.end() ? std::vector<uint8_t>() : face.Range(Tag, 0, static_cast<uint32_t>(it->second.Length));
  };
  return rptPDFSubsetTrueType(face, Glyphs);
}

// Glyphs keep their original numbers in the subset, so text already written as glyph numbers still
// fits. Glyphs left out stay in the location table with empty outlines.
std::vector<uint8_t> rptPDFSubsetTrueType(const TrptFontTables& Face, const std::set<uint16_t>& Glyphs,
                                          bool WithCmap) {
  std::map<std::string, std::vector<uint8_t>> read;
  for (const char* need : {"head", "hhea", "maxp", "hmtx", "loca"}) {
    read[need] = Face.Table(need);
    if (read[need].empty()) throw Exception(std::string("The font has no '") + need + "' table");
  }
  // Four bytes suffice to prove the table is there; outlines are fetched later, one glyph at a
  // time.
  if (Face.Range("glyf", 0, 4).empty()) throw Exception("The font has no 'glyf' table");
  std::vector<uint8_t> head = read["head"], hhea = read["hhea"], maxp = read["maxp"], hmtx = read["hmtx"];
  // This is a view into the map, not a copy, so the entry in read must stay untouched while glyphs
  // are located.
  const std::span<const uint8_t> loca = read["loca"];
  // These minimum sizes cover the fixed fields used below, including the unchecked writes into
  // head.
  if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6) throw Exception("A font table is too short");
  const bool longLoca = SubGet16(head, 50) != 0;
  const uint16_t numGlyphs = SubGet16(maxp, 4);
  // A glyph ends where the next one starts, so entry G + 1 is read too. Short entries hold half
  // the offset: 100 means byte 200.
  auto glyphRange = [&](uint16_t G, size_t& From, size_t& To) {
    if (longLoca) {
      From = SubGet32(loca, 4u * G);
      To = SubGet32(loca, 4u * G + 4);
    } else {
      From = 2u * SubGet16(loca, 2u * G);
      To = 2u * SubGet16(loca, 2u * G + 2);
    }
    if (From > To || To - From > 0x1000000) throw Exception("A glyph lies outside the outlines");
  };
  // The outlines of the glyphs kept, read one glyph at a time.
  std::map<uint16_t, std::vector<uint8_t>> outlines;
  // The returned reference stays valid as more glyphs are cached, because map nodes do not move.
  auto outline = [&](uint16_t G) -> const std::vector<uint8_t>& {
    auto it = outlines.find(G);
    if (it != outlines.end()) return it->second;
    size_t from, to;
    glyphRange(G, from, to);
    std::vector<uint8_t> bytes;
    if (to > from) {
      bytes = Face.Range("glyf", static_cast<uint32_t>(from), static_cast<uint32_t>(to - from));
      if (bytes.size() != to - from) throw Exception("A glyph lies outside the outlines");
    }
    return outlines.emplace(G, std::move(bytes)).first->second;
  };

  // The glyphs kept: those asked for, the missing-glyph shape, and the parts of composites.
  std::set<uint16_t> keep;
  std::vector<uint16_t> todo(Glyphs.begin(), Glyphs.end());
  todo.push_back(0);
  while (!todo.empty()) {
    const uint16_t g = todo.back();
    todo.pop_back();
    // A glyph already kept is not expanded again, which also ends the walk when composites refer
    // to each other.
    if (g >= numGlyphs || !keep.insert(g).second) continue;
    const std::span<const uint8_t> glyph = outline(g);
    // A negative contour count marks a composite. Empty outlines, such as a space's, have no
    // header to read.
    if (glyph.size() < 10 || static_cast<int16_t>(SubGet16(glyph, 0)) >= 0) continue;
    size_t at = 10;
    for (;;) {
      const uint16_t flags = SubGet16(glyph, at);
      todo.push_back(SubGet16(glyph, at + 2));
      // Arguments take four bytes as words or two as bytes, then an optional scale of 2, 4 or 8
      // bytes follows. Flags 0x0023 move from 10 to 18 and announce another part.
      at += 4 + ((flags & 0x0001) ? 4 : 2);
      if (flags & 0x0008) at += 2;
      else if (flags & 0x0040) at += 4;
      else if (flags & 0x0080) at += 8;
      if (!(flags & 0x0020)) break;
    }
  }

  std::vector<uint8_t> newGlyf, newLoca(4u * (numGlyphs + 1u), 0);
  for (uint16_t g = 0; g < numGlyphs; ++g) {
    // The offset is stored even for a dropped glyph, which makes its range empty. With glyph 0
    // padded to 12 bytes and 1 and 2 dropped, the entries run 0, 12, 12, 12.
    SubPut32(newLoca, 4u * g, static_cast<uint32_t>(newGlyf.size()));
    if (!keep.count(g)) continue;
    const std::vector<uint8_t>& glyph = outline(g);
    newGlyf.insert(newGlyf.end(), glyph.begin(), glyph.end());
    while (newGlyf.size() % 4) newGlyf.push_back(0);
  }
  SubPut32(newLoca, 4u * numGlyphs, static_cast<uint32_t>(newGlyf.size()));
  SubPut16(head, 50, 1);    // long offsets
  // The field must be zero before any checksum is taken, since both head's own sum and the file's
  // are defined that way.
  SubPut32(head, 8, 0);     // the whole-font checksum is set at the end
  // Metrics of glyphs left out are zeroed, so the table packs down to almost nothing.
  const uint16_t numMetrics = SubGet16(hhea, 34);
  for (uint32_t g = 0; g < numGlyphs; ++g) {
    if (keep.count(static_cast<uint16_t>(g))) continue;
    // The first numMetrics glyphs have an advance and a bearing, later ones a bearing only: with 3
    // metrics, glyph 5 is at 12 + 4 = 16.
    const size_t at = g < numMetrics ? 4u * g : 4u * numMetrics + 2u * (g - numMetrics);
    const size_t len = g < numMetrics ? 4 : 2;
    if (at + len <= hmtx.size()) std::fill(hmtx.begin() + static_cast<std::ptrdiff_t>(at), hmtx.begin() + static_cast<std::ptrdiff_t>(at + len), 0);
  }

  std::map<std::string, std::vector<uint8_t>> out = {{"head", head}, {"hhea", hhea}, {"maxp", maxp},
                                                     {"hmtx", hmtx}, {"loca", newLoca}, {"glyf", newGlyf}};
  // These tables are copied whole when present; their absence is no error.
  for (const char* opt : {"cvt ", "fpgm", "prep", "OS/2", "cmap"}) {
    if (opt == std::string("cmap") && !WithCmap) continue;
    std::vector<uint8_t> t = Face.Table(opt);
    if (!t.empty()) out[opt] = std::move(t);
  }

  const uint16_t n = static_cast<uint16_t>(out.size());
  // The directory's search fields derive from the largest power of two not above n: 9 tables give
  // 128, 3 and 16.
  uint16_t pow2 = 1, log2 = 0;
  while (pow2 * 2 <= n) {
    pow2 = static_cast<uint16_t>(pow2 * 2);
    ++log2;
  }
  // The directory's room is reserved first, so the file's size at each step below is the next
  // table's offset.
  std::vector<uint8_t> file(12 + 16u * n, 0);
  SubPut32(file, 0, 0x00010000);
  SubPut16(file, 4, n);
  SubPut16(file, 6, static_cast<uint16_t>(pow2 * 16));
  SubPut16(file, 8, log2);
  SubPut16(file, 10, static_cast<uint16_t>(n * 16 - pow2 * 16));
  size_t rec = 12, headAt = 0;
  for (const auto& [tag, data] : out) {  // the map keeps the tags sorted, as the directory must be
    std::memcpy(&file[rec], tag.data(), 4);
    SubPut32(file, rec + 4, SubChecksum(data));
    SubPut32(file, rec + 8, static_cast<uint32_t>(file.size()));
    // The recorded length excludes the padding added after the data.
    SubPut32(file, rec + 12, static_cast<uint32_t>(data.size()));
    if (tag == "head") headAt = file.size();
    file.insert(file.end(), data.begin(), data.end());
    while (file.size() % 4) file.push_back(0);
    rec += 16;
  }
  // The field is still zero and word-aligned here, so storing the difference makes the finished
  // file sum to the constant.
  SubPut32(file, headAt + 8, 0xB1B0AFBAu - SubChecksum(file));
  return file;
}

// Hashes the name and the ordered glyph numbers (FNV-1a), then takes six base-26 digits as
// letters. Equal input gives an equal tag, but different subsets can share one.
std::string rptPDFSubsetTag(const std::set<uint16_t>& Glyphs, const std::string& Name) {
  uint32_t h = 2166136261u;
  auto mix = [&](uint8_t B) { h = (h ^ B) * 16777619u; };
  for (char c : Name) mix(static_cast<uint8_t>(c));
  for (uint16_t g : Glyphs) {
    mix(static_cast<uint8_t>(g >> 8));
    mix(static_cast<uint8_t>(g));
  }
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag;
}
