// The PDF 1.3 document writer: pages of a prepared report become page objects whose content
// (text with TrueType fonts, paths for lines, rectangles and frames, inline JPEG images for
// everything else) is parked in a content store while the report is exported; fonts, the
// outline and the cross-reference table are written when the document is saved.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/graphics.h"
#include "report/output/rptpdfnum.h"

class TrptView;
class TrptCustomMemoView;
struct TrptOverhang;
class TrptReportPage;
class TrptCustomOutline;
class TrptPDFFile;
class TrptDeflater;
class TrptPDFPacker;
struct TrptPDFJob;

class TrptPDFElement {
public:
  virtual ~TrptPDFElement() = default;
  virtual void SaveToStream(TStream* Stream) { Offset = static_cast<uint32_t>(Stream->Position()); }
  static void Write(TStream* Stream, const std::string& Text);
  static void WriteLn(TStream* Stream, const std::string& Text);
  uint32_t Offset = 0;
  int Number = 0;
};

// One font of the document. A font whose text does not fit its single-byte code page (or whose
// character set is an East Asian one) is a composite font: its text is written as glyph numbers
// with a character map back to Unicode, so that it extracts as text, and the glyphs it shows are
// always embedded, as a subset of the face, so that it shows the same text everywhere.
class TrptPDFFont : public TrptPDFElement {
public:
  TrptPDFFont(TrptPDFFile* AFile, TFont* AFont, bool AUnicode);
  void SaveToStream(TStream* Stream) override;
  // The operand of a text operator for a prepared line: "(bytes)" or "<glyphs>".
  std::string Operand(const std::string& PreparedUtf8);
  // Glyph numbers of text (without escapes) for a composite font: "<glyphs>".
  std::string GlyphOperand(const std::string& Utf8);
  // The text operation showing text (without escapes) with a composite font: "<glyphs> Tj", or
  // where the text holds marks (combining accents), "[...] TJ" moving each mark onto the
  // character before it by the platform's rule (MarkPenOffset: its ink centred over that
  // character's ink) and the position back after it. Marks at the start of the text belong to
  // the character BaseCp shown just before with BaseFont (none when null).
  std::string ShowText(const std::string& Utf8, TrptPDFFont* BaseFont = nullptr, uint32_t BaseCp = 0);
  // Whether the face has a glyph for the character.
  bool HasGlyph(uint32_t CodePoint) { return Glyph(CodePoint) != 0; }
  // The family of the face the character is drawn from on the screen (this face's own, or the
  // one the platform falls back to for characters the face lacks).
  std::string FaceFamilyOf(uint32_t CodePoint);
  // Code page of a simple font's text (1252 and the charset's own for the charsets with
  // differences).
  int CodePage() const;
  // The character a code of a simple font stands for in its code page (U+FFFD for none).
  uint32_t CodeChar(int Code) const;
  // The number of its resource name "/Fk", fixed when the font is added (its object number is
  // given when the document is saved, to the fonts that show text only).
  int NameNumber() const { return FName; }
  // Whether text was shown with the font: only such fonts are named and written.
  bool Shown = false;
  // The styles the face lacks, which the screen makes up when it draws the font: bold asked of a
  // face without a bold weight (each glyph's outline widened by a pixel),
  // italic asked of an upright face (slanted by a fifth of the height). Worked out once, from the
  // face's tables; false when they cannot be read.
  bool SyntheticBold();
  bool SyntheticItalic();
  // The advance of a character in thousandths of an em, as a composite font's widths give it.
  int CharWidth(uint32_t CodePoint);
  std::unique_ptr<TFont> Font;
  TrptPDFFile* File;
  bool Unicode;
  std::set<uint32_t> Used;  // code points shown with a composite font
  std::bitset<256> Codes;   // codes shown with a simple font
  int ToUnicodeObj = 0;     // object number of its character map (composite fonts)
  int FontFileObj = 0;      // object number of its embedded subset when numbered after the pages
  int CidMapObj = 0;        // object number of its glyph map when characters lack a glyph
  void SaveToUnicode(TStream* Stream);
  void SaveFontFile(TStream* Stream);
  void SaveCidMap(TStream* Stream);
  // Whether a composite font shows characters that no installed face has a glyph for.
  bool HasMissing() const { return !FMissing.empty(); }

private:
  void WriteObjects(TStream* Stream, int O);
  uint16_t Glyph(uint32_t CodePoint);
  // The character's number in a composite font's text: its glyph's number; a character the face
  // has no glyph for gets a number of its own past the face's glyphs, which the glyph map sends
  // to the missing-glyph box and the character map back to the character, so it still extracts.
  uint16_t Cid(uint32_t CodePoint);
  std::map<uint32_t, uint16_t> FMissing;  // characters without a glyph and their numbers
  int FNumGlyphs = -1;                     // the face's glyph count, read when first needed
  std::vector<uint8_t> FCmap;
  bool FCmapLoaded = false;
  int FName = 0;
  friend class TrptPDFFile;
  std::vector<uint8_t> FSubset;  // the embedded subset (of any font without whole embedded fonts), made when saved
  std::map<uint32_t, std::string> FFaceFamilies;
  void LoadSynthetic();
  int FSynthetic = -1;  // bit 0 bold, bit 1 italic; -1 until worked out
  std::map<uint32_t, int> FWidths;
  // The ink's centre of a character from its pen, in thousandths of an em.
  double InkCentre(uint32_t CodePoint);
  std::map<uint32_t, double> FInkCentres;
};

// The pages' content text while it is built: written to through a pointer into room asked for
// beforehand, so that numbers and short pieces go in without a check per piece. One block, grown
// in place where the memory allows.
class TrptPDFText {
public:
  TrptPDFText() = default;
  TrptPDFText(const TrptPDFText&) = delete;
  TrptPDFText& operator=(const TrptPDFText&) = delete;
  ~TrptPDFText() { std::free(FData); }
  // Room for N more characters; write them at the pointer, then Commit the end.
  char* Room(size_t N) {
    if (FCapacity - FSize < N) Grow(N);
    return FData + FSize;
  }
  void Commit(const char* End) { FSize = static_cast<size_t>(End - FData); }
  void Append(const char* S, size_t N) {
    if (N == 0) return;
    std::memcpy(Room(N), S, N);
    FSize += N;
  }
  const char* Data() const { return FData; }
  size_t Size() const { return FSize; }
  // Empties the text; its room stays.
  void Clear() { FSize = 0; }
  // Empties the text and gives its room back.
  void Release();
  // Exchanges the texts and their room with Other.
  void Swap(TrptPDFText& Other) noexcept {
    std::swap(FData, Other.FData);
    std::swap(FSize, Other.FSize);
    std::swap(FCapacity, Other.FCapacity);
  }

private:
  void Grow(size_t N);
  char* FData = nullptr;  // from malloc, so that growing can move the block without a copy
  size_t FSize = 0, FCapacity = 0;
};

class TrptPDFPage : public TrptPDFElement {
public:
  TrptPDFPage(TrptPDFFile* AFile, TrptReportPage* Page);
  void AddObject(TrptView* View);
  void SaveToStream(TStream* Stream) override;
  TrptPDFFile* File;
  Extended PageWidth = 0, PageHeight = 0, MarginLeft = 0, MarginTop = 0;
  // The prepared page this page shows (its index there), and where its printable area starts
  // (the top margin, in report pixels): the outline's entries, given by prepared page and top
  // within the printable area, lead to this page there.
  int Source = -1;
  Extended PrintableTop = 0;
  // The page's content is built in the document's Text (Plain), from PlainFrom on, while objects
  // are added; it ends at PlainTo when the page is finished (the next page is added, or the
  // document saved). The document then parks it in its content store: at ContentStart,
  // ContentLength bytes, deflated (PackedFrom: the plain size) when the document is compressed,
  // plain otherwise (PackedFrom -1).
  TrptPDFText& Plain;
  TrptPDFNumberTexts& Numbers;  // the document's (TrptPDFFile::NumberTexts)
  size_t PlainFrom = 0, PlainTo = 0;
  uint32_t ContentStart = 0, ContentLength = 0;
  TStream* Content;
  int64_t PackedFrom = -1;
  // Pictures shown through a mask of the pixels their view painted (barcodes, which leave the
  // rest of their place as it was): each an image object with a mask object, numbered after the
  // pages and named /Im0, /Im1 ... in the page's resources; their data (the JPEG and the
  // deflated mask) waits in the content store.
  struct TMaskedPicture {
    uint32_t JpegAt = 0, JpegSize = 0, MaskAt = 0, MaskSize = 0;
    int Width = 0, Height = 0, MaskWidth = 0, MaskHeight = 0, Obj = 0;
  };
  std::vector<TMaskedPicture> Pictures;
  // Writes the page's pictures (image, then mask) under their numbers.
  void SavePictures(TStream* Stream);
  // The document's shared pictures (TrptPDFFile::SharedPictures) this page shows, in the order
  // first shown: named /Ps0, /Ps1 ... by their index there.
  std::vector<size_t> SharedShown;

private:
  // Pieces of a content line besides texts: a number with four decimals, a colour's three
  // channels ("r g b"), a whole number. They are written straight into the line, without texts
  // of their own.
  struct TNum {
    Extended V;
  };
  struct TRGB {
    TColor C;
  };
  TNum X(Extended V) const { return {V * 0.75}; }
  TNum Y(Extended V) const { return {PageHeight - V * 0.75}; }
  void Frame(TrptView* View, Extended L, Extended T, Extended W, Extended H);
  void DrawObject(TrptView* View);
  // The steps of DrawObject: a text object as text (its lines with the state kept between
  // them), any other view as a picture (a barcode's through a mask of what it painted).
  struct TTextState;
  void DrawMemo(TrptCustomMemoView* Memo, Extended L, Extended T, Extended W, Extended H);
  void DrawMemoLines(TrptCustomMemoView* Memo, TFont* Font);
  void DrawMemoLine(TTextState& S, TrptPDFFont* Pf, int I, int N);
  void NameFont(TTextState& S, TrptPDFFont* F);
  void StyleFor(TTextState& S, TrptPDFFont* F);
  void PlaceText(bool Slanted, Extended AtX, Extended AtY, bool LineStart);
  void ShowFallbackRuns(TTextState& S, TrptPDFFont* Pf, Extended AtX, Extended AtY);
  TrptPDFFont* FallbackFontFor(TTextState& S, TrptPDFFont* Pf, uint32_t Cp);
  void DrawAsPicture(TrptView* View, bool Memo, const TrptOverhang& Over, Extended L, Extended T, Extended W,
                     Extended H);
  void PutMaskedPicture(TrptView* View, TBitmap& Bmp, TMemoryStream& Data, Extended S, Extended OffsetX,
                        Extended OffsetY, Extended PicL, Extended PicT);
  // Encode writes the picture's JPEG; it is called only for a picture not shown before. Gives
  // the picture's index in the document's shared pictures.
  size_t PutSharedPicture(TBitmap& Bmp, const std::function<void(TMemoryStream&)>& Encode, Extended S, Extended PicL,
                          Extended PicT);
  // Shows shared picture Index with its top left corner at (PicL, PicT), S pixels a unit.
  void ShowSharedPicture(size_t Index, Extended S, Extended PicL, Extended PicT);
  int SharedPictureOfView(std::string& ViewKey, int W, int H, std::string& Key);
  void Put(const std::string& S) { Plain.Append(S.data(), S.size()); }
  template <size_t N>
  void Put(const char (&S)[N]) {
    Plain.Append(S, N - 1);
  }
  void Put(TNum N) { Plain.Commit(Numbers.Write(Plain.Room(kPDFFixed4Room), N.V)); }
  void Put(TRGB C);
  void Put(int I);
  // One line of content made of its pieces.
  template <class... T>
  void Line(const T&... Parts) {
    (Put(Parts), ...);
    Plain.Append("\r\n", 2);
  }
  // Kept from one object to the next: the lines of a text and the one being written.
  std::vector<std::string> FLines;
  std::string FText;
};

// Text services: string encodings, colours and the placement of text lines in a text object.
class TrptPDFToolkit {
public:
  TrptPDFToolkit();
  static std::string PrepareText(const std::string& Line);
  // PrepareText into Out (replaced).
  static void PrepareTextInto(const std::string& Line, std::string& Out);
  std::string PrepareString(const std::string& Text) const;
  static std::string ColorString(TColor Color);
  // The three channel texts of ColorString(Color) (red, green, blue), kept for the program's run.
  static void ColorParts(TColor Color, const std::string* Parts[3]);
  // The text object whose lines are placed next (its place is taken now: it is not moved while
  // its lines are placed).
  void SetMemo(TrptCustomMemoView* View);
  Extended GetHTextPos(const std::string& Line);
  Extended GetVTextPos(int I, int N) const;
  Extended GetLineWidth(const std::string& Line);
  std::string Language, LanguageEscape;
  Extended LineHeight = 0;

private:
  TrptCustomMemoView* FView = nullptr;
  Extended FAbsLeft = 0, FAbsTop = 0;  // the text object's place, taken by SetMemo
};

class TrptPDFFile : public TrptPDFElement {
public:
  TrptPDFFile(bool UseFileCache, const std::string& TempDir);
  ~TrptPDFFile() override;
  // Adds the page made from Page, prepared page Source of the report (-1: the prepared pages are
  // exported all, in order, and this is the next of them).
  TrptPDFPage* AddPage(TrptReportPage* Page, int Source = -1);
  int AddFont(TFont* Font, bool Unicode = false);
  void SaveToStream(TStream* Stream) override;
  void AddXRef(TStream* Stream);

  std::vector<std::unique_ptr<TrptPDFPage>> Pages;
  std::vector<std::unique_ptr<TrptPDFFont>> Fonts;
  std::vector<std::string> XRef;
  int ObjCounter = 0;
  std::string Title, Author, Subject, Producer, Creator = "Orvanta";
  uint32_t XRefPos = 0;
  int PagesObj = 0, FirstPageObj = 0;
  bool Compressed = true, EmbeddedFonts = false, PrintOptimized = false, Outline = false, Background = false,
       HTMLTags = false;
  // The outline written (when Outline): its entries on pages this document holds, each leading
  // to its page and top; an entry of a page left out is left out, its own entries in its place.
  TrptCustomOutline* OutlineSource = nullptr;
  int FontObjCount = 2;
  std::unique_ptr<TStream> Content;
  // Pictures of views drawn alike (the same pixels at the same size: a logo or a thumbnail
  // repeated on every row or page): each written once as an image object, numbered after the
  // masked pictures, and shown by every page that draws it. The JPEG waits in the content store.
  struct TSharedPicture {
    uint32_t JpegAt = 0, JpegSize = 0;
    int Width = 0, Height = 0, Obj = 0;
  };
  std::vector<TSharedPicture> SharedPictures;
  // The pixels' digest and size -> index in SharedPictures.
  std::map<std::string, size_t> SharedPictureIndex;
  // The digest of a view's drawing key (TrptView::DrawingKey) and the picture's size -> index in
  // SharedPictures: views that tell how they draw are drawn once per key.
  std::map<std::string, size_t> SharedViewIndex;
  // The last view's drawing and its digest (the same picture in every cell is digested once);
  // the room the next view's drawing key and its digest with the size are made in.
  std::string LastViewDrawing, LastViewDigest, ViewDrawing, ViewKey;
  void SaveSharedPictures(TStream* Stream);
  std::unique_ptr<TrptPDFToolkit> Toolkit;
  // The content of the page being drawn.
  TrptPDFText Text;
  // The numbers' texts written lately (the pages' numbers are written through it).
  TrptPDFNumberTexts NumberTexts;
  // Reads a font's data as GetFontData does (table 0: the whole file); replaceable so that a font
  // that cannot be read can be shown.
  std::function<std::vector<uint8_t>(TFont* Font, uint32_t Table)> FontData;

private:
  // Parks the content of every page before page Count that is not parked yet in the store; a
  // compressed page's content is handed over to be deflated, and parked once it is.
  void FinishPages(size_t Count);
  // Parks the pages deflated by now; with All, waits for every page handed over (deflating
  // pages meanwhile) and parks it.
  void ParkDeflated(bool All);
  // Parks a deflated page in the store (or throws what failed in deflating it).
  void ParkJob(TrptPDFJob& Job);
  size_t FFinished = 0;  // pages finished so far (parked, or handed over)
  // The threads that deflate the finished pages while the pages after them are drawn (made with
  // the first page, ended when the document is saved or dropped).
  std::unique_ptr<TrptPDFPacker> FPacker;
};

// A file written through a buffer: the document is written a few bytes at a time, and each
// write would otherwise be a system call. Reading, seeking away and the size flush the buffer.
class TrptBufferedFileStream : public TFileStream {
public:
  TrptBufferedFileStream(const std::string& AFileName, uint16_t Mode);
  explicit TrptBufferedFileStream(int Handle);  // over an open descriptor, which it closes
  ~TrptBufferedFileStream() override;
  using TStream::Seek;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;
  // Writes the buffered bytes to the file; EWriteError when they cannot all be written.
  void Flush();

private:
  std::string FBuffer;
  int64_t FFilePos = 0;  // where the file's own position stands (the buffer goes there)
  // The file's size with the buffer written, once the file was asked (-1 before): seeking to the
  // end where the writing already stands (a store written at its end) needs no flush.
  int64_t FEnd = -1;
  void Wrote() {
    if (FEnd >= 0) FEnd = std::max(FEnd, FFilePos + static_cast<int64_t>(FBuffer.size()));
  }
};

// The font's data as the platform's font layer gives it (empty when it has none).
std::vector<uint8_t> rptPDFFontData(TFont* Font, uint32_t Table);

// CPU time in nanoseconds spent deflating page contents since the program started, summed over
// the threads that deflate (each deflating thread's whole CPU time, and the main thread's while it
// waits for pages and deflates them itself). For benchmarks, to show how much of an export the
// content's deflate alone costs.
int64_t rptPDFDeflateNanoseconds();
