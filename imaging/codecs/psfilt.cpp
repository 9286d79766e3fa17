// PostScript and PDF image output (see psfilt.h).
#include "imaging/codecs/psfilt.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/tifccitt.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/iepdf.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/streams.h"

// Turns bitmaps into PostScript programs or PDF documents. In both formats a begin call makes a
// context, a page call is repeated for each image, and an end call finishes the document and frees
// the context. PostScript goes to the stream as pages arrive, with the context remembering where
// to patch the page count and where to continue. PDF pages only gather objects in memory, and the
// end call writes them all. Both page routines reduce the bitmap to one-bit or 24-bit form, pick
// an encoder from the compression number and fit the picture to the paper, while the single-image
// routines run the whole sequence and turn exceptions into the abort flag.
struct TIEPSContext {
  int64_t PagesLine = 0;  // where the "%%Pages: " line starts
  int64_t PagePos = 0;    // where the next page (or the trailer) goes
};

// Objects is the list that gets written and through which the objects are freed; the other lists
// and the pointers refer to objects reachable from it. Deleting the context alone does not free
// them, so IEPDFFreeObjects has to run first.
struct TIEPDFContext {
  TIEPDFObjectList Objects, Pages, Images, Contents;
  TIEPDFDictionaryObject* Catalog = nullptr;
  TIEPDFDictionaryObject* Resources = nullptr;
  TIEPDFDictionaryObject* XObjects = nullptr;  // inside Resources
};

namespace {

// ASCII base-85 text of Count bytes (one complete block ending in "~>" CR LF).
void A85(const uint8_t* Data, int Count, std::string& Out) {
  // Base-85 makes five characters from four bytes, so 100 bytes give about 125 characters in a
  // buffer of 216. The fixed 16 leaves room for the end marker when Count is 0.
  std::vector<char> buf(static_cast<size_t>(Count) * 2 + 16);
  const uint8_t* src = Data;
  char* dst = buf.data();
  int groups = 0;
  const int n = IEASCII85Encode(src, Count, dst, groups);
  Out.append(buf.data(), static_cast<size_t>(n));
}

// The encoder's literal runs stop before a pair of equal bytes and its runs take two bytes, so
// the output can reach twice the input: the buffer is sized for that.
std::vector<uint8_t> RunLength(const uint8_t* Data, int Count) {
  std::vector<uint8_t> out(static_cast<size_t>(Count) * 2 + 2);
  out.resize(static_cast<size_t>(IERunLengthEncode(Data, Count, out.data())));
  return out;
}

// The page image: the bitmap when it is ie1g or ie24RGB, else a 24-bit copy.
TIEBitmap* PageSource(TIEBitmap* Bitmap, std::unique_ptr<TIEBitmap>& Owned) {
  // The result may point into Owned, so the caller has to keep Owned alive as long as it uses the
  // bitmap.
  if (Bitmap->PixelFormat() == ie1g || Bitmap->PixelFormat() == ie24RGB) return Bitmap;
  Owned.reset(IEConvertedCopy(Bitmap, ie24RGB));
  return Owned.get();
}

// Packs the rows one after another with just the bytes the width needs: 9 pixels take 2 bytes.
// Anything a scanline holds beyond that is dropped, since the decoders expect no gaps between
// rows. A null Progress means no reports.
std::vector<uint8_t> BilevelRows(TIEBitmap* B, TIEProgressRec* Progress) {
  const int r = (B->Width() + 7) / 8;
  std::vector<uint8_t> rows(static_cast<size_t>(r) * B->Height());
  for (int y = 0; y < B->Height(); ++y) {
    std::memcpy(rows.data() + static_cast<size_t>(y) * r, B->Scanline(y), r);
    if (Progress) IECodecSay(*Progress, static_cast<int>(int64_t(y) * 100 / B->Height()));
  }
  return rows;
}

// The rows of a bilevel image, exactly as stored (1 = white, which the decode parameters declare
// with /BlackIs1 true), through the Group 4 or the Group 3 two-dimensional fax coder.
std::vector<uint8_t> Fax(TIEBitmap* B, bool Group4, TIEProgressRec& Progress) {
  // The state lives across all rows because two-dimensional coding describes a row by its
  // differences from the one before.
  TMemoryStream m;
  TIECCITTEncodeState state;
  for (int y = 0; y < B->Height(); ++y) {
    if (Group4) IECCITTEncodeRowG4(B->Scanline(y), B->Width(), &m, 1, Progress, state);
    else IECCITTEncodeRowG3_2D(B->Scanline(y), B->Width(), &m, 1, Progress, state);
  }
  // A null row tells the coder that the image is complete. This has to happen before the stream's
  // memory is copied, or the end of the data could be missing.
  if (Group4) IECCITTEncodeRowG4(nullptr, B->Width(), &m, 1, Progress, state);
  else IECCITTEncodeRowG3_2D(nullptr, B->Width(), &m, 1, Progress, state);
  const auto* d = static_cast<const uint8_t*>(m.Memory());
  return std::vector<uint8_t>(d, d + m.Size());
}

// The fax decode parameters as PostScript text ("<< ... >>").
std::string FaxParamsText(bool Group4, int W, int H) {
  // These values must describe what Fax produces: K is negative for Group 4 and positive for mixed
  // Group 3 coding. With EndOfBlock false the decoder stops by the row count, so Rows has to be
  // the true height. PdfWritePage builds the same set as PDF objects.
  return std::string("<< /K ") + (Group4 ? "-1" : "1") + " /BlackIs1 true /Columns " + std::to_string(W) +
         " /Rows " + std::to_string(H) +
         " /EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >>";
}

std::vector<uint8_t> Jpeg(TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& Progress) {
  TMemoryStream m;
  JpegWriteImage(&m, B, P, Progress);
  const auto* d = static_cast<const uint8_t*>(m.Memory());
  return std::vector<uint8_t>(d, d + m.Size());
}

// A routine set in the parameters wins over the installed hook. The result is null when neither
// exists, so callers test it before choosing LZW.
TTIFFLZWCompFunc LzwCoder(TIOParamsVals& P) { return P.TIFF_LZWCompFunc != nullptr ? P.TIFF_LZWCompFunc : IETiffLzwCompressHook; }

// Rows through the installed LZW routine, one call per row and one to flush.
std::vector<uint8_t> Lzw(TTIFFLZWCompFunc Coder, TIEBitmap* B, bool Colour) {
  TMemoryStream m;
  // The coder keeps its state behind this pointer from call to call; it starts as null and belongs
  // to one image.
  void* ctx = nullptr;
  std::vector<uint8_t> row;
  for (int y = 0; y < B->Height(); ++y) {
    const uint8_t* s = B->Scanline(y);
    if (Colour) {
      row.resize(static_cast<size_t>(B->Width()) * 3);
      for (int x = 0; x < B->Width(); ++x) {
        // Pixels are stored blue, green, red, and the document wants red first: stored bytes 10,
        // 20, 30 are passed on as 30, 20, 10.
        row[3 * x] = s[3 * x + 2];
        row[3 * x + 1] = s[3 * x + 1];
        row[3 * x + 2] = s[3 * x];
      }
    } else {
      row.assign(s, s + (B->Width() + 7) / 8);
    }
    Coder(row.data(), static_cast<int>(row.size()), &m, ctx);
  }
  // The null call flushes what the coder still holds, so it comes after the last row and before
  // the memory is read.
  Coder(nullptr, 0, &m, ctx);
  const auto* d = static_cast<const uint8_t*>(m.Memory());
  return std::vector<uint8_t>(d, d + m.Size());
}

// A text for a header comment: line breaks and other control characters would end the comment
// and let the rest of the text run as program lines, so each becomes a blank.
std::string PsCommentText(std::string Text) {
  // The cast keeps bytes from 0x80 up: as a signed char, 0xC3 would be -61, fall below 0x20 and be
  // blanked, which would spoil accented letters.
  for (char& ch : Text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
  return Text;
}

}  // namespace

// Writes the header and hands the caller a context that PsEndDocument later frees. The stream has
// to support seeking and reading as well as writing, because PsWritePage goes back to the page
// count.
TIEPSContext* PsBeginDocument(TStream* S, TIOParamsVals& P) {
  // Owned here until the header is written: a write that raises (a full disk) frees it.
  auto c = std::make_unique<TIEPSContext>();
  IEWriteLine(S, "%!PS-Adobe-3.0");
  IEWriteLine(S, "%%Creator: Imagery by Talvenor");
  IEWriteLine(S, "%%Title: " + PsCommentText(P.PS_Title));
  IEWriteLine(S, "%%CreationDate: " + FormatDateTime("ddd mmm dd hh:nn:ss yyyy", Now()));
  IEWriteLine(S, "%%DocumentData: Clean7Bit");
  IEWriteLine(S, "%%LanguageLevel: 2");
  c->PagesLine = S->Position();
  // The digit and its five blanks reserve six characters, so later counts can be written over them
  // without moving the rest of the file.
  IEWriteLine(S, "%%Pages: 0     ");
  IEWriteLine(S, "%%BoundingBox: 0 0 " + std::to_string(P.PS_PaperWidth - 1) + " " + std::to_string(P.PS_PaperHeight - 1));
  IEWriteLine(S, "%%EndComments");
  c->PagePos = S->Position();
  return c.release();
}

// A null context or an empty bitmap leaves both the stream and the page count untouched. Otherwise
// the count is raised first, then the page is added at PagePos. BitsPerSample and SamplesPerPixel
// in P are set to what the page holds.
void PsWritePage(TIEPSContext* C, TStream* S, TIEBitmap* Bitmap, TIEProgressRec& Progress, TIOParamsVals& P) {
  if (C == nullptr || Bitmap == nullptr || Bitmap->IsEmpty()) return;
  std::unique_ptr<TIEBitmap> owned;
  TIEBitmap* B = PageSource(Bitmap, owned);
  const int W = B->Width(), H = B->Height();
  const bool bilevel = B->PixelFormat() == ie1g;

  // The page count: read back from the "%%Pages: " line and rewritten at the same length.
  char line[16] = {};
  S->SetPosition(C->PagesLine);
  S->Read(line, 15);
  // The label "%%Pages: " takes 9 characters, so the number sits in characters 9 to 14 with blanks
  // behind it.
  std::string num(line + 9, line + 15);
  num.erase(0, num.find_first_not_of(' '));
  num.erase(num.find_last_not_of(' ') + 1);
  int n = 0;
  try {
    n = std::stoi(num);
  } catch (...) {
    n = 1;
  }
  std::string count = std::to_string(n + 1);
  // Padding to six characters makes the new text cover exactly the old one: after "9     " comes
  // "10    ", and the line break behind it stays in place.
  count.resize(6, ' ');
  S->SetPosition(C->PagesLine);
  const std::string pages = "%%Pages: " + count;
  S->WriteBuffer(pages.data(), static_cast<int64_t>(pages.size()));
  // Updating the count moved the stream into the header, so writing has to return to the end of
  // the last page.
  S->SetPosition(C->PagePos);

  int fw = W, fh = H;
  IEFitSize(W, H, P.PS_PaperWidth, P.PS_PaperHeight, fw, fh);
  IEWriteLine(S, "%%Page: " + std::to_string(n + 1) + " " + std::to_string(n + 1));
  // PostScript measures upwards from the bottom left corner. The origin moves to the top of the
  // paper and the negative height makes the image run downwards: on paper 842 high, a picture 500
  // high covers 842 down to 342 with its first row on top.
  IEWriteLine(S, "0 " + std::to_string(P.PS_PaperHeight) + " translate");
  IEWriteLine(S, std::to_string(fw) + " -" + std::to_string(fh) + " scale");
  // Size, depth and matrix stay on the operand stack for the image or colorimage operator further
  // down, so the data source lines must follow them in this order.
  IEWriteLine(S, std::to_string(W) + " " + std::to_string(H) + " " + (bilevel ? "1" : "8"));
  IEWriteLine(S, "[ " + std::to_string(W) + " 0 0 " + std::to_string(H) + " 0 0 ]");
  P.BitsPerSample = bilevel ? 1 : 8;
  P.SamplesPerPixel = bilevel ? 1 : 3;

  std::string data;
  // The size is read when this is called, so each branch fills data beforehand.
  auto beginData = [&] { IEWriteLine(S, "%%BeginData:      " + std::to_string(data.size()) + " ASCII Bytes"); };
  if (bilevel) {
    if (P.PS_Compression == 1 || P.PS_Compression == 2) {
      const bool g4 = P.PS_Compression == 1;
      const auto fax = Fax(B, g4, Progress);
      A85(fax.data(), static_cast<int>(fax.size()), data);
      // The filters are stacked in the reverse order of encoding: the text is turned back into
      // bytes first, then the fax data is decoded.
      IEWriteLine(S, "currentfile /ASCII85Decode filter " + FaxParamsText(g4, W, H) + " /CCITTFaxDecode filter");
    } else {
      // run-length for 0 and for the values that name no coder, so the page always has its image
      const auto rows = BilevelRows(B, &Progress);
      const auto rle = RunLength(rows.data(), static_cast<int>(rows.size()));
      A85(rle.data(), static_cast<int>(rle.size()), data);
      IEWriteLine(S, "currentfile /ASCII85Decode filter /RunLengthDecode filter");
    }
    beginData();
    // The operator reads its data from the program text right behind its own line, so nothing may
    // be written between this line and the data.
    IEWriteLine(S, "image");
  } else if (P.PS_Compression == 3) {
    const auto jpeg = Jpeg(B, P, Progress);
    A85(jpeg.data(), static_cast<int>(jpeg.size()), data);
    IEWriteLine(S, "currentfile /ASCII85Decode filter << >> /DCTDecode filter");
    // The operand false says that a single source delivers all components interleaved, and 3 is
    // their number.
    IEWriteLine(S, "false 3");
    beginData();
    IEWriteLine(S, "colorimage");
  } else {
    // Each row becomes three separate blocks, one per colour, each with its own run-length and
    // base-85 coding. The decoding procedures below depend on this layout: each call opens fresh
    // filters and reads one block. All compression values other than 3 end up here for colour
    // images.
    std::vector<uint8_t> ch(W);
    for (int y = 0; y < H; ++y) {
      const uint8_t* s = B->Scanline(y);
      for (int k = 2; k >= 0; --k) {  // red, green, blue
        for (int x = 0; x < W; ++x) ch[x] = s[3 * x + k];
        const auto rle = RunLength(ch.data(), W);
        A85(rle.data(), static_cast<int>(rle.size()), data);
      }
      IECodecSay(Progress, static_cast<int>(int64_t(y) * 100 / H));
    }
    // Each string is W bytes long, so one readstring takes exactly one row of one colour.
    for (const char* c : {"r", "g", "b"}) IEWriteLine(S, std::string("/") + c + "str " + std::to_string(W) + " string def");
    for (const char* c : {"r", "g", "b"})
      IEWriteLine(S, std::string("{currentfile /ASCII85Decode filter /RunLengthDecode filter ") + c + "str readstring pop}");
    // The operand true announces a separate source per component. colorimage calls them in the
    // order red, green, blue, which has to match the order of the blocks in the data.
    IEWriteLine(S, "true 3");
    beginData();
    IEWriteLine(S, "colorimage");
  }
  S->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  IEWriteLine(S, "%%EndData");
  IEWriteLine(S, "showpage");
  // Remembered so that the next page or the trailer lands here even if the caller moves the stream
  // in between.
  C->PagePos = S->Position();
}

// Takes over the context; without a stream it only frees it.
void PsEndDocument(TIEPSContext* C, TStream* S) {
  if (C == nullptr) return;
  std::unique_ptr<TIEPSContext> owner(C);  // freed also when the trailer cannot be written
  if (S == nullptr) return;
  S->SetPosition(C->PagePos);
  IEWriteLine(S, "%%Trailer");
  IEWriteLine(S, "%%EOF");
}

void PsWriteImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIEProgressRec& Progress) {
  try {
    std::unique_ptr<TIEPSContext> c(PsBeginDocument(Stream, P));
    PsWritePage(c.get(), Stream, Bitmap, Progress, P);
    // The release hands ownership to PsEndDocument before it writes, so the context is freed once
    // whether or not the trailer succeeds.
    PsEndDocument(c.release(), Stream);
  } catch (...) {
    Progress.Abort();
  }
}

// Prepares the objects that the pages share and writes nothing yet. The one Resources dictionary
// is passed to each page, and XObjects inside it gains an entry per image as pages are added.
TIEPDFContext* PdfBeginDocument() {
  auto* c = new TIEPDFContext();
  c->Catalog = IEPDFCreateCatalog(c->Objects);
  c->Resources = new TIEPDFDictionaryObject();
  auto* procs = new TIEPDFArrayObject();
  procs->Add(new TIEPDFNameObject("PDF"));
  procs->Add(new TIEPDFNameObject("ImageB"));
  c->Resources->Add("ProcSet", procs);
  c->XObjects = new TIEPDFDictionaryObject();
  c->Resources->Add("XObject", c->XObjects);
  IEPDFAddObject(c->Objects, c->Resources);
  return c;
}

// Adds an image, a content stream that draws it and a page object, all kept in memory until
// PdfEndDocument. A null context or an empty bitmap adds nothing.
void PdfWritePage(TIEPDFContext* C, TIEBitmap* Bitmap, TIOParamsVals& P, TIEProgressRec& Progress) {
  if (C == nullptr || Bitmap == nullptr || Bitmap->IsEmpty()) return;
  std::unique_ptr<TIEBitmap> owned;
  TIEBitmap* B = PageSource(Bitmap, owned);
  const int W = B->Width(), H = B->Height();
  const bool bilevel = B->PixelFormat() == ie1g;
  P.BitsPerSample = bilevel ? 1 : 8;
  P.SamplesPerPixel = bilevel ? 1 : 3;
  std::unique_ptr<TIEPDFStreamObject> imgOwner(new TIEPDFStreamObject());  // until it joins the objects
  TIEPDFStreamObject* img = imgOwner.get();
  TIEPDFDictionaryObject* d = img->Dictionary;
  auto filter = [&](const char* Name) {
    auto* a = new TIEPDFArrayObject();
    a->Add(new TIEPDFNameObject(Name));
    d->Add("Filter", a);
  };
  const TTIFFLZWCompFunc lzw = LzwCoder(P);
  if (bilevel) {
    // Value 4 means JPEG, which the one-bit branch does not use, so it becomes 3, Group 3 fax. The
    // change stays in the caller's record.
    if (P.PDF_Compression == 4) P.PDF_Compression = 3;
    const int c = P.PDF_Compression;
    if (c == 0) {
      img->Data = BilevelRows(B, &Progress);
    } else if (c == 5 && lzw != nullptr) {
      img->Data = Lzw(lzw, B, false);
      filter("LZWDecode");
    } else if (c == 2 || c == 3) {
      // The numbering differs from the PostScript side: here 2 is Group 4 and 3 is Group 3, there
      // they are 1 and 2.
      const bool g4 = c == 2;
      img->Data = Fax(B, g4, Progress);
      d->Add("Filter", new TIEPDFNameObject("CCITTFaxDecode"));
      auto* parms = new TIEPDFDictionaryObject();
      // The entries have to agree with the way Fax codes the rows, just as in FaxParamsText.
      parms->Add("K", new TIEPDFNumericObject(g4 ? -1 : 1));
      parms->Add("BlackIs1", new TIEPDFBooleanObject(true));
      parms->Add("Columns", new TIEPDFNumericObject(W));
      parms->Add("Rows", new TIEPDFNumericObject(H));
      parms->Add("EndOfLine", new TIEPDFBooleanObject(false));
      parms->Add("Uncompressed", new TIEPDFBooleanObject(true));
      parms->Add("EncodedByteAlign", new TIEPDFBooleanObject(false));
      parms->Add("EndOfBlock", new TIEPDFBooleanObject(false));
      d->Add("DecodeParms", parms);
    } else {
      // Run-length for 1 and for every compression without a coder here (LZW without a
      // routine, unknown values): the page always has its image data.
      const auto rows = BilevelRows(B, &Progress);
      img->Data = RunLength(rows.data(), static_cast<int>(rows.size()));
      filter("RunLengthDecode");
    }
    // In DeviceGray a one-bit sample of 1 is white, as in the stored rows, so no inversion is
    // needed.
    d->Add("ColorSpace", new TIEPDFNameObject("DeviceGray"));
    d->Add("BitsPerComponent", new TIEPDFNumericObject(1));
  } else {
    if (P.PDF_Compression == 5 && lzw != nullptr) {
      img->Data = Lzw(lzw, B, true);
      filter("LZWDecode");
      d->Add("ColorSpace", new TIEPDFNameObject("DeviceRGB"));
    } else if (P.PDF_Compression == 4) {
      img->Data = Jpeg(B, P, Progress);
      filter("DCTDecode");
      // The colour space has to match the components inside the JPEG data, so it follows the same
      // setting the JPEG writer receives.
      d->Add("ColorSpace", new TIEPDFNameObject(P.JPEG_ColorSpace == 1 ? "DeviceGray" : "DeviceRGB"));
    } else {
      // Uncompressed RGB, also used for unknown values and for LZW without a routine. The cast
      // comes first because 30000 by 30000 pixels need 2,700,000,000 bytes, more than an int can
      // hold.
      img->Data.resize(static_cast<size_t>(W) * H * 3);
      for (int y = 0; y < H; ++y) {
        const uint8_t* s = B->Scanline(y);
        uint8_t* o = img->Data.data() + static_cast<size_t>(y) * W * 3;
        for (int x = 0; x < W; ++x) {
          o[3 * x] = s[3 * x + 2];
          o[3 * x + 1] = s[3 * x + 1];
          o[3 * x + 2] = s[3 * x];
        }
        IECodecSay(Progress, static_cast<int>(int64_t(y) * 100 / H));
      }
      d->Add("ColorSpace", new TIEPDFNameObject("DeviceRGB"));
    }
    d->Add("BitsPerComponent", new TIEPDFNumericObject(8));
  }
  // The encoding branches have already added entries, so these two are inserted at the front to
  // lead the dictionary.
  d->Insert(0, "Type", new TIEPDFNameObject("XObject"));
  d->Insert(1, "Subtype", new TIEPDFNameObject("Image"));
  d->Add("Width", new TIEPDFNumericObject(W));
  d->Add("Height", new TIEPDFNumericObject(H));
  // Joining the list comes before img->Number is used below, and from here on the list is
  // responsible for freeing the image.
  IEPDFAddObject(C->Objects, imgOwner.release());
  C->Images.push_back(img);
  // Counted after the image was added, so names start at lm1 and stay unique in the shared
  // XObjects dictionary.
  const int k = static_cast<int>(C->Images.size());

  int fw = W, fh = H;
  IEFitSize(W, H, P.PDF_PaperWidth, P.PDF_PaperHeight, fw, fh);
  // The matrix stretches the unit square of the image to its fitted size and lifts it to the top
  // of the page: with paper 842 high and a picture 500 high the bottom edge lies at 342. No flip
  // is needed, as PDF draws the first row at the top of that square. The name after cm must equal
  // the key added to XObjects.
  const std::string content = "q\n" + std::to_string(fw) + " 0 0 " + std::to_string(fh) + " 0 " +
                              std::to_string(P.PDF_PaperHeight - fh) + " cm\n/lm" + std::to_string(k) + " Do\nQ";
  auto* cs = new TIEPDFStreamObject(content.data(), static_cast<int>(content.size()));
  IEPDFAddObject(C->Objects, cs);
  C->Contents.push_back(cs);
  C->XObjects->Add("lm" + std::to_string(k), new TIEPDFRefObject(img->Number, 0));
  auto* box = new TIEPDFArrayObject();
  for (int v : {0, 0, P.PDF_PaperWidth, P.PDF_PaperHeight}) box->Add(new TIEPDFNumericObject(v));
  IEPDFCreatePage(C->Objects, C->Pages, C->Resources, cs->Number, box);
}

// Takes over the context, completes the object list and writes the file in one go. Without a
// stream it just frees everything.
void PdfEndDocument(TIEPDFContext* C, TStream* S, TIOParamsVals& P) {
  if (C == nullptr) return;
  std::unique_ptr<TIEPDFContext> owner(C);
  if (S == nullptr) {
    IEPDFFreeObjects(C->Objects);
    return;
  }
  // Built only now because the page tree needs the complete list of pages.
  IEPDFCreatePages(C->Objects, C->Pages);
  auto* info = new TIEPDFDictionaryObject();
  const std::pair<const char*, const std::string*> fields[] = {{"Title", &P.PDF_Title},       {"Author", &P.PDF_Author},
                                                               {"Subject", &P.PDF_Subject},   {"Keywords", &P.PDF_Keywords},
                                                               {"Creator", &P.PDF_Creator},   {"Producer", &P.PDF_Producer}};
  for (const auto& f : fields)
    if (!f.second->empty()) info->Add(f.first, new TIEPDFStringObject(*f.second));
  // In this format nn stands for minutes, because mm is the month.
  info->Add("CreationDate", new TIEPDFStringObject("D:" + FormatDateTime("yyyymmddhhnnss", Now())));
  // The dictionary joins the list before writing, so that it is written with the others and the
  // trailer can refer to it.
  IEPDFAddObject(C->Objects, info);
  // The order is fixed: the cross-reference table lists where each object starts, which is known
  // only after the objects are written.
  try {
    IEPDFWriteHeader(S);
    IEPDFWriteObjects(S, C->Objects);
    IEPDFWriteXRefAndTrailer(S, C->Objects, info);
  } catch (...) {
    // The owner frees only the context, so the objects are released here before the exception
    // travels on to the caller.
    IEPDFFreeObjects(C->Objects);
    throw;
  }
  IEPDFFreeObjects(C->Objects);
}

void PdfWriteImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIEProgressRec& Progress) {
  TIEPDFContext* c = nullptr;
  try {
    c = PdfBeginDocument();
    PdfWritePage(c, Bitmap, P, Progress);
    TIEPDFContext* done = c;
    // PdfEndDocument frees the context even when it raises, so the pointer is cleared before the
    // call; otherwise the handler below would free it a second time.
    c = nullptr;
    PdfEndDocument(done, Stream, P);
  } catch (...) {
    if (c != nullptr) {
      IEPDFFreeObjects(c->Objects);
      delete c;
    }
    Progress.Abort();
  }
}

// Puts the single-image and the page-by-page routines into the codec table, through which the IO
// front end reaches them.
void IERegisterPsCodec() {
  IECodecs.PsWriteImage = PsWriteImage;
  IECodecs.PdfWriteImage = PdfWriteImage;
  IECodecs.PsBeginDocument = PsBeginDocument;
  IECodecs.PsWritePage = PsWritePage;
  IECodecs.PsEndDocument = PsEndDocument;
  IECodecs.PdfBeginDocument = PdfBeginDocument;
  IECodecs.PdfWritePage = PdfWritePage;
  IECodecs.PdfEndDocument = PdfEndDocument;
}
