// Writes a small seed corpus for every fuzz target, made by the project's own writers: images
// and metadata by the imaging IO, component streams by the filer, settings by the INI file and
// the settings store, skins by the stored-skin layout, templates and prepared pages by the report.
// Usage: fuzz_mkseeds <folder>; each target's seeds go to <folder>/<target>/.
#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "fuzz/fuzz_form_classes.h"
#include "fuzz/fuzz_formats.h"
#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieexif.h"
#include "imaging/io/iemarkers.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/iexmp.h"
#include "imaging/io/imageryio.h"
#include "imaging/views/imageryvect.h"
#include "imaging/views/imageryview.h"
#include "platform/rtl/filer.h"
#include "platform/rtl/inifiles.h"
#include "platform/rtl/registry.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "tests/support/forgedheaders.h"
#include "tests/swf/swfbuild.h"

namespace {

std::string gOut;

void Put(const std::string& Target, const std::string& Name, const void* Data, size_t Size) {
  const std::filesystem::path dir = std::filesystem::path(gOut) / Target;
  std::filesystem::create_directories(dir);
  std::ofstream f(dir / Name, std::ios::binary);
  f.write(static_cast<const char*>(Data), static_cast<std::streamsize>(Size));
}
void Put(const std::string& Target, const std::string& Name, const std::string& Text) {
  Put(Target, Name, Text.data(), Text.size());
}
void Put(const std::string& Target, const std::string& Name, TMemoryStream& S) {
  Put(Target, Name, S.Memory(), static_cast<size_t>(S.Size()));
}
std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void FillBitmap(TIEBitmap& B, int W, int H, TIEPixelFormat F) {
  B.Allocate(W, H, F);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = B.Scanline(y);
    const int bytes = (W * B.BitCount() + 7) / 8;
    for (int x = 0; x < bytes; ++x) row[x] = static_cast<uint8_t>(x * 37 + y * 11);
  }
}

// A small DICOM file: explicit VR little endian, 8-bit grey, 4 x 3 pixels, with a window.
void DicomSeed() {
  std::string d(128, '\0');
  d += "DICM";
  auto element = [&](uint16_t g, uint16_t e, const char* vr, const std::string& v) {
    const char h[4] = {static_cast<char>(g), static_cast<char>(g >> 8), static_cast<char>(e), static_cast<char>(e >> 8)};
    d.append(h, 4);
    d.append(vr, 2);
    const size_t n = v.size();
    if (std::strcmp(vr, "OB") == 0) {
      const char l[6] = {0, 0, static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16), 0};
      d.append(l, 6);
    } else {
      const char l[2] = {static_cast<char>(n), static_cast<char>(n >> 8)};
      d.append(l, 2);
    }
    d += v;
  };
  auto us = [](uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  element(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1") + '\0');
  element(0x0028, 0x0002, "US", us(1));
  element(0x0028, 0x0004, "CS", "MONOCHROME2 ");
  element(0x0028, 0x0010, "US", us(3));
  element(0x0028, 0x0011, "US", us(4));
  element(0x0028, 0x0100, "US", us(8));
  element(0x0028, 0x0101, "US", us(8));
  element(0x0028, 0x1050, "DS", "40\\50 ");
  element(0x0028, 0x1051, "DS", "400 ");
  element(0x7FE0, 0x0010, "OB", std::string("\x00\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0", 12));
  Put("dicom", "seed-native.dcm", d);
}

// TIFF pages of our writer in every compression it writes, for the TIFF target (and the image
// target): bilevel pages with the fax codes, colour and grey pages with the others.
void TiffSeeds() {
  const struct { int Compression; TIEPixelFormat Format; int Bits, Samples; } pages[] = {
      {0, ie24RGB, 8, 3}, {5, ie24RGB, 8, 3}, {7, ie24RGB, 8, 3}, {8, ie24RGB, 8, 3}, {9, ie24RGB, 8, 3},
      {1, ie1g, 1, 1},    {2, ie1g, 1, 1},    {3, ie1g, 1, 1},    {4, ie1g, 1, 1},    {5, ie8g, 8, 1},
      {0, ie24RGB, 4, 1}, {9, ieRGB48, 16, 3}};
  int k = 0;
  for (const auto& pg : pages) {
    try {
      TImageryIO io(nullptr);
      TIEBitmap b;
      FillBitmap(b, 19, 11, pg.Format);
      io.AttachBitmap(&b);
      io.Params->TIFF_Compression = static_cast<uint8_t>(pg.Compression);
      io.Params->BitsPerSample = pg.Bits;
      io.Params->SamplesPerPixel = pg.Samples;
      TMemoryStream s;
      io.SaveToStream(&s, ioTIFF);
      if (s.Size() > 0) {
        Put("tiff", "seed-" + std::to_string(k) + ".tif", s);
        if (k % 4 == 0) Put("image", "seed-" + std::to_string(k) + ".tif", s);
      }
      io.AttachBitmap(nullptr);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tiff %d: %s\n", k, e.what());
    }
    ++k;
  }
}

// Images in every format the codecs write, in a few pixel formats, and a JPEG with metadata.
void Images() {
  const struct { int32_t Type; const char* Ext; } formats[] = {
      {ioJPEG, "jpg"}, {ioPNG, "png"}, {ioBMP, "bmp"}, {ioICO, "ico"}, {ioGIF, "gif"}, {ioTGA, "tga"},
      {ioPXM, "ppm"},  {ioWBMP, "wbmp"}, {ioPCX, "pcx"}, {ioDCX, "dcx"}, {ioTIFF, "tif"}, {ioPSD, "psd"}};
  const TIEPixelFormat pixels[] = {ie24RGB, ie8g, ie1g};
  for (const auto& f : formats)
    for (TIEPixelFormat pf : pixels) {
      try {
        TImageryIO io(nullptr);
        TIEBitmap b;
        FillBitmap(b, 9, 7, pf);
        io.AttachBitmap(&b);
        TMemoryStream s;
        io.SaveToStream(&s, f.Type);
        if (s.Size() > 0) {
          const std::string name = std::string("seed-") + std::to_string(static_cast<int>(pf)) + "." + f.Ext;
          Put("image", name, s);
          if (f.Type == ioPSD) Put("psd", name, s);
          // The same file for the formats target, read by name: one image, and through the
          // multi-image input.
          for (uint8_t how : {0x00, 0x80}) {
            std::string withCall(4, '\0');
            withCall[0] = static_cast<char>(FuzzFormatsSelector(f.Type));
            withCall[1] = static_cast<char>(how);
            withCall.append(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
            Put("formats", (how ? "multi-" : "") + name, withCall);
          }
        }
        if (f.Type == ioICO && pf == ie24RGB) {
          Put("icon", "seed.ico", s);
          Put("cursor", "seed-icon.ico", s);
          // A cursor file is an icon directory of type 2 whose entries carry the hot spot.
          auto* p = static_cast<uint8_t*>(s.Memory());
          if (s.Size() > 22) {
            p[2] = 2;
            p[6 + 4] = 3;
            p[6 + 6] = 4;
            Put("cursor", "seed.cur", s);
            Put("image", "seed.cur", s);
          }
        }
        io.AttachBitmap(nullptr);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "image %s: %s\n", f.Ext, e.what());
      }
    }
  // JPEG 2000 (both containers, grey and colour) and HD Photo (every layout it writes).
  const struct { int32_t Type; const char* Target; const char* Ext; TIEPixelFormat Pixels; } rich[] = {
      {ioJP2, "jpeg2000", "jp2", ie24RGB}, {ioJ2K, "jpeg2000", "j2k", ie24RGB}, {ioJ2K, "jpeg2000", "j2k", ie1g},
      {ioHDP, "hdphoto", "wdp", ie24RGB},  {ioHDP, "hdphoto", "wdp", ie8g},     {ioHDP, "hdphoto", "wdp", ie16g},
      {ioHDP, "hdphoto", "wdp", ieCMYK},   {ioHDP, "hdphoto", "wdp", ie1g}};
  for (const auto& r : rich) {
    try {
      TImageryIO io(nullptr);
      TIEBitmap b;
      FillBitmap(b, 12, 10, r.Pixels);
      io.AttachBitmap(&b);
      TMemoryStream s;
      io.SaveToStream(&s, r.Type);
      if (s.Size() > 0)
        Put(r.Target, std::string("seed-") + std::to_string(static_cast<int>(r.Pixels)) + "." + r.Ext, s);
      io.AttachBitmap(nullptr);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "image %s: %s\n", r.Ext, e.what());
    }
  }
  // Headerless pixels: 8 x 8 in 24-bit colour (pixel format choice 4).
  std::string raw = {static_cast<char>(FuzzFormatsSelector(ioBMPRAW)), 4, 7, 7};
  for (int i = 0; i < 8 * 8 * 3; ++i) raw.push_back(static_cast<char>(i * 7));
  Put("formats", "seed-raw", raw);

  TImageryIO io(nullptr);
  TIEBitmap b;
  FillBitmap(b, 16, 16, ie24RGB);
  io.AttachBitmap(&b);
  TIOParamsVals* p = io.Params;
  p->EXIF_HasEXIFData = true;
  p->EXIF_Make = "Maker";
  p->EXIF_Model = "Model 1";
  p->EXIF_DateTime = "2024:01:02 03:04:05";
  p->SetEXIF_Orientation(6);
  p->SetEXIF_XResolution(300);
  p->EXIF_UserComment = "comment";
  p->EXIF_GPSLatitudeRef = "N";
  p->EXIF_GPSLatitudeDegrees = 45;
  p->XMP_Info = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
  const char caption[] = "caption";
  p->IPTC_Info->AddBufferItem(2, 120, sizeof caption - 1, caption);
  const std::vector<uint8_t> srgb = IESRGBProfileData();
  p->GetInputICCProfile()->LoadFromBuffer(srgb.data(), static_cast<int>(srgb.size()));
  TMemoryStream s;
  io.SaveToStream(&s, ioJPEG);
  Put("image", "seed-meta.jpg", s);
  Put("jpegmarkers", "seed-meta.jpg", s);
  io.AttachBitmap(nullptr);

  std::vector<uint8_t> exif;
  IESaveEXIFToStandardBuffer(p, exif, true);
  Put("exif", "seed-app1.bin", exif.data(), exif.size());
  IESaveEXIFToStandardBuffer(p, exif, false);
  Put("exif", "seed-tiff.bin", exif.data(), exif.size());
  std::vector<uint8_t> iptc;
  p->IPTC_Info->SaveToStandardBuffer(iptc, true);
  Put("iptc", "seed-app13.bin", iptc.data(), iptc.size());
  p->IPTC_Info->SaveToStandardBuffer(iptc, false);
  Put("iptc", "seed-raw.bin", iptc.data(), iptc.size());
  std::vector<uint8_t> xmp;
  IESaveXMPToMarker(p, xmp);
  Put("xmp", "seed.bin", xmp.data(), xmp.size());
  Put("icc", "srgb.icc", srgb.data(), srgb.size());
}

// ICC profiles of every class and colour space a reader meets, made with lcms2 in version 2 and
// version 4 layouts, each with a description and a copyright (in English and Chinese), so the
// fuzzer starts from the profile's tags rather than its header alone.
void PutProfile(const std::string& Name, cmsHPROFILE H, double Version) {
  if (H == nullptr) {
    std::fprintf(stderr, "icc: %s was not made\n", Name.c_str());
    return;
  }
  cmsSetProfileVersion(H, Version);
  cmsMLU* desc = cmsMLUalloc(nullptr, 2);
  cmsMLUsetWide(desc, "en", "US", L"Orvanta seed profile");
  cmsMLUsetWide(desc, "zh", "CN", L"\u79cd\u5b50\u914d\u7f6e\u6587\u4ef6");
  cmsWriteTag(H, cmsSigProfileDescriptionTag, desc);
  cmsMLU* cprt = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(cprt, "en", "US", "No copyright, use freely");
  cmsWriteTag(H, cmsSigCopyrightTag, cprt);
  cmsMLUfree(desc);
  cmsMLUfree(cprt);
  cmsUInt32Number size = 0;
  std::vector<uint8_t> raw;
  if (cmsSaveProfileToMem(H, nullptr, &size) && size > 0) {
    raw.resize(size);
    if (!cmsSaveProfileToMem(H, raw.data(), &size)) raw.clear();
  }
  if (raw.empty()) std::fprintf(stderr, "icc: %s could not be written\n", Name.c_str());
  else Put("icc", Name, raw.data(), raw.size());
  cmsCloseProfile(H);
}

void IccSeeds() {
  for (const double version : {2.1, 4.3}) {
    const std::string v = version < 3 ? "-v2.icc" : "-v4.icc";
    PutProfile("srgb" + v, cmsCreate_sRGBProfile(), version);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsCIExyY white{0.3127, 0.3290, 1.0};
    PutProfile("grey-gamma" + v, cmsCreateGrayProfile(&white, gamma), version);
    // Wide primaries with a parametric curve (sRGB-like, type 4) and a tabulated one.
    const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* param = cmsBuildParametricToneCurve(nullptr, 4, params);
    std::vector<cmsUInt16Number> table(256);
    for (size_t i = 0; i < table.size(); ++i)
      table[i] = static_cast<cmsUInt16Number>(65535.0 * std::pow(static_cast<double>(i) / 255.0, 1.8) + 0.5);
    cmsToneCurve* tab = cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()), table.data());
    cmsCIExyYTRIPLE wide{{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
    cmsToneCurve* curves[3] = {param, tab, gamma};
    PutProfile("rgb-wide-mixed-curves" + v, cmsCreateRGBProfile(&white, &wide, curves), version);
    PutProfile("lab" + v, version < 3 ? cmsCreateLab2Profile(nullptr) : cmsCreateLab4Profile(nullptr), version);
    PutProfile("xyz" + v, cmsCreateXYZProfile(), version);
    // An abstract profile (lut-based tags) and device links of curves alone, in RGB and CMYK.
    // (lcms2 writes the abstract profile in the version 2 layout only.)
    if (version < 3)
      PutProfile("abstract-bchsw" + v, cmsCreateBCHSWabstractProfile(9, 10, 5, 20, -10, 5000, 6500), version);
    cmsToneCurve* four[4] = {gamma, tab, param, gamma};
    PutProfile("rgb-linearization-link" + v, cmsCreateLinearizationDeviceLink(cmsSigRgbData, four), version);
    PutProfile("cmyk-linearization-link" + v, cmsCreateLinearizationDeviceLink(cmsSigCmykData, four), version);
    cmsFreeToneCurve(gamma);
    cmsFreeToneCurve(param);
    cmsFreeToneCurve(tab);
  }
}

const char* const kForms[] = {
    "object Sample: TForm\n  Caption = 'Sample'\n  ClientWidth = 300\n"
    "  object Top1: TPanel\n    Height = 40\n    Align = alTop\n"
    "    object OkButton: TButton\n      Left = 8\n      Top = 8\n      Caption = 'OK'\n"
    "      ModalResult = 1\n    end\n  end\n"
    "  object Hello: TLabel\n    Left = 10\n    Top = 60\n    Caption = 'Hello'\n  end\n"
    "  object List: TListBox\n    Items.Strings = (\n      'one'\n      'two')\n  end\n"
    "  object Memo1: TMemo\n    Lines.Strings = (\n      'a'#13'b')\n  end\n"
    "end\n",
    "object Picker: TForm\n  BorderIcons = [biSystemMenu]\n  FormStyle = fsStayOnTop\n"
    "  KeyPreview = True\n  Menu = MainMenu1\n  ActiveControl = NameEdit\n"
    "  object MainMenu1: TMainMenu\n    object FileItem: TMenuItem\n      Caption = '&File'\n"
    "      object OpenItem: TMenuItem\n        Caption = '&Open...'\n        ShortCut = 16463\n"
    "      end\n    end\n  end\n"
    "  object NameEdit: TEdit\n    Left = 8\n    Top = 8\n    Text = 'x'\n  end\n"
    "  object Status: TStatusBar\n    Panels = <\n      item\n        Width = 50\n      end>\n"
    "  end\n  object Tick: TTimer\n    Interval = 250\n  end\n"
    "  object Size1: TTrackBar\n    Max = 10\n    Position = 3\n  end\n"
    "end\n"};

void Forms() {
  int n = 0;
  for (const char* text : kForms) {
    const std::string name = "seed-" + std::to_string(n++);
    Put("filer_text", name + ".txt", text);
    try {
      TStringStream in(text);
      TMemoryStream bin;
      ObjectTextToBinary(&in, &bin);
      Put("filer_binary", name + ".bin", bin);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "form: %s\n", e.what());
    }
  }
}

void Scripts() {
  Put("script_pascal", "seed.pas",
      "var i, s: Integer;\n    t: String;\nfunction Twice(x: Integer): Integer;\nbegin\n"
      "  Result := x * 2;\nend;\nbegin\n  s := 0;\n  for i := 1 to 10 do\n"
      "    if i mod 2 = 0 then s := s + Twice(i) else s := s - 1;\n"
      "  t := 'abc' + IntToStr(s);\n  while s > 0 do begin s := s div 2; end;\n"
      "  case s of 0: t := ''; 1: t := 'one'; end;\n"
      "  try\n    s := 1 div s;\n  except\n    s := 0;\n  end;\nend.\n");
  Put("script_cpp", "seed.cpp",
      "int i, s;\nint Twice(int x) { return x * 2; }\n{\n  s = 0;\n"
      "  for (i = 1; i <= 10; i++) { if (i % 2 == 0) s += Twice(i); else s--; }\n"
      "  string t = \"abc\" + IntToStr(s);\n  while (s > 0) s = s / 2;\n"
      "  switch (s) { case 0: t = \"\"; break; default: t = \"x\"; }\n"
      "  try { s = 1 / s; } catch { s = 0; }\n}\n");
  Put("script_basic", "seed.vb",
      "dim i, s\nfunction Twice(x)\n  return x * 2\nend function\ns = 0\n"
      "for i = 1 to 10\n  if i mod 2 = 0 then\n    s = s + Twice(i)\n  else\n    s = s - 1\n"
      "  end if\nnext\nt = \"abc\" & s\nwhile s > 0\n  s = s \\ 2\nwend\n"
      "select case s\n  case 0\n    t = \"\"\n  case else\n    t = \"x\"\nend select\n");
  Put("script_js", "seed.js",
      "var i, s = 0;\nfunction Twice(x) { return x * 2; }\n"
      "for (i = 1; i <= 10; i++) { if (i % 2 == 0) s += Twice(i); else s--; }\n"
      "var t = \"abc\" + s;\nwhile (s > 0) s = s / 2;\n"
      "switch (s) { case 0: t = \"\"; break; default: t = \"x\"; }\n"
      "try { s = 1 / s; } catch (e) { s = 0; }\n");
}

void Settings() {
  const std::string dir = orvfuzz::ScratchFolder();
  {
    TMemIniFile ini(dir + "/seed.ini");
    ini.WriteString("Main", "Name", "Studio \"One\"");
    ini.WriteInteger("Main", "Width", 640);
    ini.WriteBool("Main", "Random", true);
    ini.WriteFloat("Main", "Scale", 1.5);
    ini.WriteDateTime("Main", "When", 45000.25);
    TMemoryStream bytes;
    bytes.WriteBuffer("\x01\x02\xFE", 3);
    bytes.SetPosition(0);
    ini.WriteBinaryStream("Data", "Blob", &bytes);
    ini.UpdateFile();
  }
  Put("ini", "seed.ini", ReadFile(dir + "/seed.ini"));
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  {
    TRegistry reg;
    reg.OpenKey("\\Software\\Studio\\Picker", true);
    reg.WriteString("Folder", "/home/a \"b\"\n");
    reg.WriteInteger("Count", 7);
    reg.WriteFloat("Scale", 0.75);
    reg.WriteBinaryData("Blob", "\x00\x10\x20", 3);
    reg.WriteExpandString("", "default");
    reg.OpenKey("\\Software\\Studio\\Picker\\Sub", true);
    reg.WriteBool("On", true);
  }
  Put("settings", "seed.ini", ReadFile(dir + "/orvanta/registry.ini"));
}

void PutInt(TMemoryStream& S, int32_t V) { S.WriteBuffer(&V, 4); }

void Skins() {
  TMemoryStream raw;
  PutInt(raw, 3);
  for (int i = 0; i < 3; ++i) {
    const uint8_t flag = i == 0 ? 0 : 1;
    raw.WriteBuffer(&flag, 1);
    if (flag == 0) {
      TBitmap b;
      b.SetPixelFormat(pf24bit);
      b.SetSize(4, 3);
      b.SaveToStream(&raw);
    }
  }
  PutInt(raw, 1);
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(6, 5);
  b.SaveToStream(&raw);
  const std::string text =
      "[VERSION]\r\nskinname=Seed\r\nskinauthor=Tests\r\n[PICTURES]\r\nactivepicturescount=1\r\n"
      "0=a.bmp\r\npicture=p.bmp\r\n[FORMINFO]\r\nclRect=10,20,30,40\r\n[SKINOBJECTS]\r\ncount=1\r\n"
      "0=btn:stdbutton\r\n[btn]\r\ncommand=cmrollup\r\nskinrect=0,0,4,4\r\n"
      "[SKINCONTROLS]\r\ncount=2\r\n0=panel:panel\r\n1=expanel:expanel\r\n"
      "[panel]\r\nskinrect=0,0,10,10\r\nfontname=Tahoma\r\n[expanel]\r\nskinrect=0,0,6,5\r\n"
      "[SKINCOLORS]\r\nbtnface=12632256\r\n";
  raw.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  Put("skin", "seed.bin", raw);
  // The same skin with a run-length bitmap declaring 8000 x 8000 pixels in a hundred bytes.
  TMemoryStream forgedSkin;
  PutInt(forgedSkin, 1);
  const uint8_t stored = 0;
  forgedSkin.WriteBuffer(&stored, 1);
  const std::string rle = forged::BmpRle(8000, 8000, 8);
  forgedSkin.WriteBuffer(rle.data(), static_cast<int64_t>(rle.size()));
  PutInt(forgedSkin, 0);
  forgedSkin.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  Put("skin", "bitmap-declaring-64-megapixels.bin", forgedSkin);
}

void Reports() {
  rptServices().AskPassword = nullptr;
  TrptReport report(nullptr);
  report.EngineOptions()->SilentMode = true;
  auto* page = new TrptReportPage(&report);
  page->SetName("Page1");
  page->SetParent(&report);
  auto* header = new TrptPageHeader(&report);
  header->SetName("PageHeader1");
  header->SetParent(page);
  header->SetBounds(0, 0, 718, 80);
  auto* memo = new TrptMemoView(&report);
  memo->SetName("Memo1");
  memo->SetParent(header);
  memo->SetBounds(10, 0, 300, 30);
  memo->SetText("Page [Page#] of [TotalPages#]");
  auto* footer = new TrptPageFooter(&report);
  footer->SetName("PageFooter1");
  footer->SetParent(page);
  footer->SetBounds(0, 1000, 718, 40);
  auto* memo2 = new TrptMemoView(&report);
  memo2->SetName("Memo2");
  memo2->SetParent(footer);
  memo2->SetBounds(10, 0, 200, 20);
  memo2->SetText("[Date]");
  TMemoryStream rp3;
  report.SaveToStream(&rp3);
  Put("rp3", "seed.rp3", rp3);
  if (report.PrepareReport()) {
    TMemoryStream pp3;
    report.PreviewPages()->SaveToStream(&pp3);
    Put("pp3", "seed.pp3", pp3);
  } else {
    std::fprintf(stderr, "report: %s\n", report.Errors()->Text().c_str());
  }
}

// Bits of a video stream's headers, highest first; an H.264 unit with its emulation prevention.
struct THeaderBits {
  std::vector<uint8_t> Out;
  int Used = 8;
  void Put(uint32_t V, int N) {
    for (int i = N - 1; i >= 0; --i) {
      if (Used == 8) {
        Out.push_back(0);
        Used = 0;
      }
      Out.back() = static_cast<uint8_t>(Out.back() | (((V >> i) & 1u) << (7 - Used)));
      ++Used;
    }
  }
  void Ue(uint32_t V) {
    int bits = 0;
    while ((V + 1) >> (bits + 1)) ++bits;
    Put(0, bits);
    Put(V + 1, bits + 1);
  }
  void Se(int32_t V) { Ue(V > 0 ? uint32_t(2 * V - 1) : uint32_t(-2 * V)); }
  std::vector<uint8_t> Trailed() {
    Put(1, 1);
    std::vector<uint8_t> out = Out;
    Out.clear();
    Used = 8;
    return out;
  }
};

std::vector<uint8_t> H264Unit(int Type, int RefIdc, const std::vector<uint8_t>& Rbsp) {
  std::vector<uint8_t> unit{static_cast<uint8_t>((RefIdc << 5) | Type)};
  int zeros = 0;
  for (const uint8_t b : Rbsp) {
    if (zeros >= 2 && b <= 3) {
      unit.push_back(3);
      zeros = 0;
    }
    unit.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return unit;
}

// The media graph's readers of picture headers: an H.264 stream of high profile (arithmetic
// coding, weighted prediction, four pictures of 32 x 32: IDR, P with its reference list reordered
// and weights, a reference B and a B), after start codes and length-prefixed with its
// configuration record; MPEG-4 part 2 with its layer header and I, P and B pictures.
void MediaHeaderSeeds() {
  THeaderBits b;
  b.Put(100, 8), b.Put(0, 8), b.Put(30, 8), b.Ue(0);
  b.Ue(1), b.Ue(0), b.Ue(0), b.Put(0, 1), b.Put(0, 1);  // 4:2:0, 8 bits, no scaling lists
  b.Ue(0), b.Ue(0), b.Ue(2);                              // frame numbers of 4 bits, order counts of 6
  b.Ue(3), b.Put(0, 1), b.Ue(1), b.Ue(1), b.Put(1, 1), b.Put(1, 1), b.Put(0, 1), b.Put(0, 1);
  const std::vector<uint8_t> sps = H264Unit(7, 3, b.Trailed());
  b.Ue(0), b.Ue(0), b.Put(1, 1), b.Put(0, 1), b.Ue(0), b.Ue(0), b.Ue(0), b.Put(1, 1), b.Put(2, 2);
  b.Se(0), b.Se(0), b.Se(0), b.Put(1, 1), b.Put(0, 1), b.Put(0, 1);
  const std::vector<uint8_t> pps = H264Unit(8, 3, b.Trailed());
  // Slice headers then a few bytes of data. Kind 7 I, 5 P, 6 B (every slice of the picture).
  const auto slice = [&b](int Kind, uint32_t FrameNum, uint32_t Lsb, bool Idr, int RefIdc) {
    b.Ue(0), b.Ue(uint32_t(Kind)), b.Ue(0), b.Put(FrameNum, 4);
    if (Idr) b.Ue(0);
    b.Put(Lsb, 6);
    if (Kind == 6) b.Put(1, 1);  // direct spatial prediction
    if (Kind != 7) {
      b.Put(0, 1);  // the default reference counts
      b.Put(Kind == 5 ? 1 : 0, 1);  // a reordered list
      if (Kind == 5) b.Ue(0), b.Ue(0), b.Ue(3);
      if (Kind == 6) b.Put(0, 1);
    }
    if (Kind == 5) {  // the weights of the one reference
      b.Ue(5), b.Ue(5), b.Put(1, 1), b.Se(40), b.Se(-3), b.Put(0, 1);
    }
    if (RefIdc != 0 && Idr) b.Put(0, 2);
    if (RefIdc != 0 && !Idr && Kind == 5) b.Put(1, 1), b.Ue(1), b.Ue(0), b.Ue(0);  // one marking operation
    if (RefIdc != 0 && !Idr && Kind != 5) b.Put(0, 1);
    if (Kind != 7) b.Ue(0);  // the arithmetic coder's tables
    b.Se(2), b.Ue(0), b.Se(1), b.Se(-1);
    std::vector<uint8_t> rbsp = b.Trailed();
    rbsp.insert(rbsp.end(), {0x5A, 0xC3, 0x00, 0x00, 0x00, 0x07, 0x81});
    return H264Unit(Idr ? 5 : 1, RefIdc, rbsp);
  };
  const std::vector<std::vector<uint8_t>> pictures = {slice(7, 0, 0, true, 3), slice(5, 1, 8, false, 2),
                                                      slice(6, 2, 4, false, 1), slice(6, 2, 2, false, 0)};
  const std::vector<uint8_t> separator{0xF0, 0x0D, 0xF0, 0x0D};
  for (const int lengthSize : {0, 4}) {
    std::vector<uint8_t> seed{static_cast<uint8_t>(lengthSize)};
    const auto unit = [&seed, lengthSize](const std::vector<uint8_t>& U) {
      if (lengthSize == 0) seed.insert(seed.end(), {0, 0, 0, 1});
      else for (int i = 3; i >= 0; --i) seed.push_back(static_cast<uint8_t>(U.size() >> (8 * i)));
      seed.insert(seed.end(), U.begin(), U.end());
    };
    if (lengthSize > 0) {  // the configuration record
      seed.insert(seed.end(), {1, 100, 0, 30, 0xFF, 0xE1, 0, static_cast<uint8_t>(sps.size())});
      seed.insert(seed.end(), sps.begin(), sps.end());
      seed.insert(seed.end(), {1, 0, static_cast<uint8_t>(pps.size())});
      seed.insert(seed.end(), pps.begin(), pps.end());
    }
    for (size_t p = 0; p < pictures.size(); ++p) {
      seed.insert(seed.end(), separator.begin(), separator.end());
      if (p == 0 && lengthSize == 0) unit(sps), unit(pps);
      if (lengthSize == 0) unit(H264Unit(9, 0, {0x10}));  // an access unit delimiter
      unit(pictures[p]);
    }
    Put("mediaheaders", lengthSize == 0 ? "h264-start-codes.bin" : "h264-length-prefixed.bin", seed.data(), seed.size());
  }
  // MPEG-4 part 2: the sequence, the object, its layer (25 ticks a second, 32 x 32), then pictures.
  std::vector<uint8_t> mpeg4{0, 0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09, 0, 0, 1, 0, 0, 0, 1, 0x20};
  b.Put(0, 1), b.Put(1, 8), b.Put(0, 1), b.Put(1, 4), b.Put(0, 1), b.Put(0, 2), b.Put(1, 1), b.Put(25, 16);
  b.Put(1, 1), b.Put(0, 1), b.Put(1, 1), b.Put(32, 13), b.Put(1, 1), b.Put(32, 13), b.Put(1, 1);
  b.Put(0, 1), b.Put(1, 1), b.Put(0, 1), b.Put(0, 1), b.Put(0, 1), b.Put(0, 1);
  const std::vector<uint8_t> layer = b.Trailed();
  mpeg4.insert(mpeg4.end(), layer.begin(), layer.end());
  const auto vop = [&b](int Kind, int Seconds, uint32_t Increment) {
    std::vector<uint8_t> v{0, 0, 1, 0xB6};
    b.Put(uint32_t(Kind), 2);
    for (int s = 0; s < Seconds; ++s) b.Put(1, 1);
    b.Put(0, 1), b.Put(1, 1), b.Put(Increment, 5), b.Put(1, 1), b.Put(1, 1);
    if (Kind == 1) b.Put(0, 1);  // rounding
    b.Put(0, 3), b.Put(4, 5);
    if (Kind != 0) b.Put(1, 3);
    if (Kind == 2) b.Put(1, 3);
    const std::vector<uint8_t> rest = b.Trailed();
    v.insert(v.end(), rest.begin(), rest.end());
    v.insert(v.end(), {0x3C, 0x81, 0x00, 0x42});
    return v;
  };
  std::vector<uint8_t> seed{0};
  seed.insert(seed.end(), mpeg4.begin(), mpeg4.end());
  for (const auto& v : {vop(0, 0, 0), vop(1, 0, 3), vop(2, 0, 1), vop(2, 0, 2), vop(1, 1, 1)}) {
    seed.insert(seed.end(), separator.begin(), separator.end());
    seed.insert(seed.end(), v.begin(), v.end());
  }
  Put("mediaheaders", "mpeg4-part2.bin", seed.data(), seed.size());
  // MPEG-2: a sequence header of 32 x 32 with its extension and a group's header before an
  // I-picture, then a P- and a B-picture, each with its coding extension and a slice a row.
  const auto code = [](std::vector<uint8_t>& V, uint8_t Code) { V.insert(V.end(), {0, 0, 1, Code}); };
  const auto bits = [&b](std::vector<uint8_t>& V) {
    const std::vector<uint8_t> r = b.Trailed();
    V.insert(V.end(), r.begin(), r.end());
  };
  const auto mpeg2 = [&](int Kind, uint32_t Reference) {
    std::vector<uint8_t> v;
    if (Kind == 1) {
      code(v, 0xB3);
      b.Put(32, 12), b.Put(32, 12), b.Put(1, 4), b.Put(3, 4), b.Put(1000, 18), b.Put(1, 1), b.Put(10, 10), b.Put(0, 3);
      bits(v);
      code(v, 0xB5);
      b.Put(1, 4), b.Put(0x48, 8), b.Put(1, 1), b.Put(1, 2), b.Put(0, 16), b.Put(1, 1), b.Put(0, 16);
      bits(v);
      code(v, 0xB8);
      b.Put(0, 12), b.Put(1, 1), b.Put(0, 12), b.Put(0, 2);
      bits(v);
    }
    code(v, 0x00);
    b.Put(Reference, 10), b.Put(uint32_t(Kind), 3), b.Put(0xFFFF, 16);
    for (int d = 1; d < Kind; ++d) b.Put(7, 4);  // the ranges of MPEG-1's header (not MPEG-2's)
    bits(v);
    code(v, 0xB5);
    b.Put(8, 4), b.Put(Kind > 1 ? 0x11 : 0xFF, 8), b.Put(Kind == 3 ? 0x11 : 0xFF, 8), b.Put(0, 2), b.Put(3, 2);
    b.Put(0x106, 10);  // frame prediction, 4:2:0, a progressive frame
    bits(v);
    for (uint8_t row = 1; row <= 2; ++row) {
      code(v, row);
      b.Put(8, 5), b.Put(0, 1);
      bits(v);
      v.insert(v.end(), {0x3C, 0x81, 0x42});
    }
    return v;
  };
  seed.assign(1, 0);
  for (const auto& v : {mpeg2(1, 2), mpeg2(3, 0), mpeg2(3, 1), mpeg2(2, 5), mpeg2(3, 3)}) {
    seed.insert(seed.end(), separator.begin(), separator.end());
    seed.insert(seed.end(), v.begin(), v.end());
  }
  Put("mediaheaders", "mpeg2.bin", seed.data(), seed.size());
  // VP8 of 128 x 96 (the size the fuzz entry's reader expects): a key frame, an inter frame, a
  // hidden one and another inter frame, each with a first partition of eight zero bytes (every
  // header field 0: no segmentation, one token partition) and a token partition of two.
  const auto vp8 = [](bool Key, bool Shown) {
    const uint32_t tag = (8u << 5) | (Shown ? 0x10u : 0u) | (Key ? 0u : 1u);
    std::vector<uint8_t> v{uint8_t(tag), uint8_t(tag >> 8), uint8_t(tag >> 16)};
    if (Key) v.insert(v.end(), {0x9D, 0x01, 0x2A, 128, 0, 96, 0});
    v.insert(v.end(), 8 + 2, 0);
    return v;
  };
  seed.assign(1, 0);
  for (const auto& v : {vp8(true, true), vp8(false, true), vp8(false, false), vp8(false, true)}) {
    seed.insert(seed.end(), separator.begin(), separator.end());
    seed.insert(seed.end(), v.begin(), v.end());
  }
  Put("mediaheaders", "vp8.bin", seed.data(), seed.size());
  // ProRes: frames of 16 x 16 (4:2:2, progressive, no matrices), a picture of one slice whose
  // blocks hold their DC coefficients only (the first 0 by its own codebook, the others no
  // difference) and no AC coefficient.
  const std::vector<uint8_t> prores{
      0, 0, 0, 50, 'i', 'c', 'p', 'f',                                              // size, tag
      0, 20, 0, 0, 'o', 'r', 'v', 't', 0, 16, 0, 16, 0x80, 0, 0, 0, 0, 0, 0, 0,     // frame header
      0x40, 0, 0, 0, 22, 0, 1, 0x00,                                                // picture header
      0, 12,                                                                        // slice table
      0x30, 4, 0, 2, 0, 2, 0x82, 0x30, 0x82, 0x00, 0x82, 0x00};                     // the slice
  seed.assign(1, 0);
  for (int p = 0; p < 3; ++p) {
    seed.insert(seed.end(), separator.begin(), separator.end());
    seed.insert(seed.end(), prores.begin(), prores.end());
  }
  Put("mediaheaders", "prores.bin", seed.data(), seed.size());
}

// Movies: pictures of each kind filling shapes that are placed, moved, tinted and removed, and
// the same movie packed.
void Movies() {
  using namespace swfbuild;
  std::vector<uint8_t> rgb(16 * 16 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7);
  Bytes tables;
  const Bytes abbreviated = Jpeg(rgb, 16, 16, &tables);
  BitWriter bits;
  bits.U16(2);
  bits.Raw(abbreviated);
  std::vector<uint32_t> argb(64, 0x80400000);
  ShapeFill picture;
  picture.BitmapId = 1;
  picture.Kind = 0x40;
  ShapeFill solid;
  solid.Color = 0xFF00FF00;
  const Bytes movie = Movie(
      40, 30, 12,
      {Background(0x102030), DefineJpeg2(1, Jpeg(rgb, 16, 16)), Tag(8, tables), Tag(6, bits.Out),
       DefineLossless2(3, 8, 8, argb), DefineRectShape(4, 20, 20, picture),
       DefineRectShape(5, 10, 10, solid, 22), Place(1, 4, 2, 2), Place(2, 5, 20, 10), ShowFrame(),
       Move(1, 10, 5), Tint(2, {256, 0, 256, 128}, {10, 0, 255, 0}), ShowFrame(), Remove(1),
       ShowFrame(), End()});
  Put("swf", "moving.swf", movie.data(), movie.size());
  const Bytes packed = Packed(movie);
  Put("swf", "packed.swf", packed.data(), packed.size());
  // A picture whose JPEG header declares 25 megapixels in a few hundred bytes.
  const std::string forgedJpeg = forged::Jpeg(5000, 5000, 0xC0);
  const Bytes large = Movie(40, 30, 12,
                            {DefineJpeg2(1, Bytes(forgedJpeg.begin(), forgedJpeg.end())),
                             DefineRectShape(4, 20, 20, picture), Place(1, 4, 2, 2), ShowFrame(), End()});
  Put("swf", "picture-declaring-25-megapixels.swf", large.data(), large.size());
}

// Layer files of a view with three layers (24-bit, 24-bit with alpha, 8-bit grey mask), with the
// images deflated, plain and as PNG.
void LayerSeeds() {
  for (int32_t format : {-1, -2, static_cast<int32_t>(ioPNG)}) {
    try {
      TImageryView view(nullptr);
      FillBitmap(*view.GetIEBitmap(), 9, 7, ie24RGB);
      view.GetLayer(0)->Name = "base";
      int l = view.AddLayer();
      FillBitmap(*view.GetIEBitmap(), 5, 4, ie24RGB);
      view.GetIEBitmap()->GetAlphaChannel()->Fill(128);
      view.GetLayer(l)->Left = -2;
      view.GetLayer(l)->Top = 3;
      view.GetLayer(l)->Name = "over";
      l = view.AddLayer();
      FillBitmap(*view.GetIEBitmap(), 4, 3, ie8g);
      view.GetLayer(l)->IsMask = true;
      TMemoryStream s;
      view.SaveLayersToStream(&s, format);
      Put("lyr", "seed" + std::to_string(format) + ".lyr", s);
      if (format == -1) Put("image", "seed.lyr", s);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lyr %d: %s\n", static_cast<int>(format), e.what());
    }
  }
}

// Text of Count characters, ideographs with a Latin letter and an emoji now and then.
std::string DenseText(int Count) {
  std::string t;
  for (int i = 0; i < Count; ++i) t += i % 37 == 36 ? "\xf0\x9f\x98\x80" : i % 11 == 10 ? "W" : "\xe4\xb8\xad";
  return t;
}

// Vector objects of dense geometry over a 96 x 64 picture (the fuzz target's; twice that
// supersampled, drawn in bands of 64 rows): a polyline zig-zagging across the top edge and the
// first band boundary, a closed star whose points lie far off, a dashed wide box and a memo
// with a dotted border crossing every edge, and texts in fonts larger than the picture.
void DenseVectSeeds() {
  const struct {
    const char* Name;
    int Kind;
  } seeds[] = {{"dense-zigzag-across-edges-and-bands.iev", iekPOLYLINE},
               {"dense-star-from-far-off.iev", iekPOLYLINE},
               {"dense-dashed-wide-box-crossing-edges.iev", iekBOX},
               {"dense-memo-dotted-border-crossing-edges.iev", iekMEMO},
               {"dense-text-of-large-ideographs.iev", iekTEXT},
               {"dense-curved-text-across-the-picture.iev", iekTEXT}};
  int n = 0;
  for (const auto& sd : seeds) {
    try {
      TImageryVect view(nullptr);
      FillBitmap(*view.GetIEBitmap(), 96, 64, ie24RGB);
      TIEVObject o;
      o.Kind = static_cast<TIEVObjectKind>(sd.Kind);
      o.X1 = -8, o.Y1 = -6, o.X2 = 104, o.Y2 = 70;
      o.PenWidth = 3;
      o.PenStyle = n == 2 ? psDash : psSolid;
      o.Transparency = 255;
      o.Style = ievsVisible;
      o.Font = std::make_unique<LOGFONT>();
      o.Font->lfHeight = -(n >= 4 ? 900 : 20);
      std::strcpy(o.Font->lfFaceName, "DejaVu Sans");
      if (n == 0) {
        for (int i = 0; i < 4000; ++i) o.Points.push_back({-8 + i % 112, i % 2 ? -3 - i % 5 : 60 + i % 70});
        o.PointsBounds = TIERect{-8, -7, 104, 130};
        o.X2 = 104, o.Y2 = 130;
      } else if (n == 1) {
        for (int i = 0; i < 2000; ++i)
          o.Points.push_back(i % 2 ? TIEPoint{48, 32} : TIEPoint{(i / 2) % 2 ? 40000 : -40000, (i / 4) % 2 ? 40000 : -40000});
        o.PointsBounds = TIERect{-40000, -40000, 40000, 40000};
        o.X1 = -40000, o.Y1 = -40000, o.X2 = 40000, o.Y2 = 40000;
        o.Closed = true;
      } else if (n == 2) {
        o.PenWidth = 40;
        o.X1 = -30, o.Y1 = 62, o.X2 = 130, o.Y2 = 200;
      } else if (n == 3) {
        o.Text = DenseText(1500);
        o.MemoBorderStyle = psDot;
        o.MemoBorderColor = 0xFF;
        o.X1 = -20000, o.Y1 = -3, o.X2 = 20000, o.Y2 = 65;
      } else {
        o.Text = DenseText(n == 4 ? 300 : 1000);
        if (n == 5)
          for (int i = 0; i < 200; ++i) o.CurvePoints.push_back({i / 199.0, i % 2 ? -0.1 : 1.1});
      }
      view.AddObjectRecord(o);
      TMemoryStream s;
      view.SaveToStreamIEV(&s);
      Put("iev", sd.Name, s);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "iev %s: %s\n", sd.Name, e.what());
    }
    ++n;
  }
}

// Files whose headers declare 2^15 and 2^16 pixels a side with a few hundred bytes of data, in
// every reader's codings: for the formats target by name, for the image target by content, and
// for the targets of their own readers.
void ForgedHeaderSeeds() {
  for (const uint32_t side : {32768u, 65536u})
    for (const forged::TForgedImage& f : forged::ForgedImages(side)) {
      const std::string name = "declaring-" + std::to_string(side) + "-a-side-" + f.Name;
      std::string withCall(4, '\0');
      withCall[0] = static_cast<char>(FuzzFormatsSelector(f.Format));
      withCall += f.Bytes;
      Put("formats", name, withCall);
      Put("image", name, f.Bytes);
      const char* own = f.Format == ioICO   ? "icon"
                        : f.Format == ioCUR ? "cursor"
                        : f.Format == ioPSD ? "psd"
                        : f.Format == ioDICOM ? "dicom"
                        : f.Format == ioTIFF  ? "tiff"
                        : f.Format == ioJPEG  ? "jpegmarkers"
                        : f.Format == ioJ2K   ? "jpeg2000"
                                              : nullptr;
      if (own) Put(own, name, f.Bytes);
      if (f.Format == ioICO) Put("cursor", name, f.Bytes);
    }
}

// Vector-object files: one object of every kind with its kind's fields set (arrow heads, a curved
// text, a memo with two character formats, a closed polygon, an angle, a ruler, a bitmap), saved
// as an IEV stream and as an ALL stream.
void VectSeeds() {
  try {
    TImageryVect view(nullptr);
    FillBitmap(*view.GetIEBitmap(), 12, 9, ie24RGB);
    TIEBitmap pic;
    FillBitmap(pic, 6, 5, ie24RGB);
    view.SetObjectBitmap(IEV_TEMPLATE, &pic);
    for (int k = iekLINE; k <= iekLINELABEL; ++k) {
      TIEVObject o;
      o.Kind = static_cast<TIEVObjectKind>(k);
      o.X1 = 2 + k;
      o.Y1 = 3;
      o.X2 = 40 + k;
      o.Y2 = 30;
      o.Transparency = 200;
      o.PenWidth = 2;
      o.Style = ievsSelectable | ievsVisible | ievsMoveable | ievsSizeable;
      o.SoftShadow.Enabled = k == iekBOX;
      o.BeginShape = 1;
      o.EndShape = 2;
      o.ShapeWidth = 6;
      o.ShapeLength = 9;
      o.Text = k == iekMEMO ? "ab\ncd" : "text";
      o.Font = std::make_unique<LOGFONT>();
      o.Font->lfHeight = -12;
      std::strcpy(o.Font->lfFaceName, "DejaVu Sans");
      if (k == iekTEXT) o.CurvePoints = {{0.0, 0.5}, {0.5, 0.2}, {1.0, 0.5}};
      if (k == iekARC) o.ArcStart = 0.5, o.ArcEnd = 3.0;
      if (k == iekBITMAP) o.BitmapSlot = view.GetObjectRecord(IEV_TEMPLATE)->BitmapSlot;
      if (k == iekMEMO) {
        o.MemoCharFormat = {0, 1, 1, 0, 1};
        TIECharFormat f{};
        f.Name = "DejaVu Serif";
        f.Height = -11;
        o.MemoFormats = {f, f};
        o.MemoFormats[1].Style = 3;
        o.MemoMargins[0] = o.MemoMargins[1] = 5;
        o.MemoLineHeight = 14;
      }
      if (k == iekPOLYLINE) {
        o.Points = {{0, 0}, {100, 20}, {50, 200}};
        o.PointsBounds = TIERect{0, 0, 100, 200};
        o.Closed = true;
      }
      if (k == iekANGLE) {
        o.AnglePoints[0] = {5, 5};
        o.AnglePoints[1] = {30, 20};
        o.AnglePoints[2] = {5, 40};
      }
      view.AddObjectRecord(o);
    }
    TMemoryStream iev;
    view.SaveToStreamIEV(&iev);
    Put("iev", "every-kind.iev", iev);
    DenseVectSeeds();
    TMemoryStream all;
    view.SaveToStreamAll(&all, -1);
    Put("iev", "every-kind.all", all);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "iev: %s\n", e.what());
  }
}

// Metafiles recorded through the class library's metafile canvas: pens, brushes, fonts, text,
// shapes, clipping, saved states and a stretched bitmap.
void MetafileSeeds() {
  try {
    TMetafile mf;
    mf.SetWidth(120);
    mf.SetHeight(80);
    {
      TMetafileCanvas c(&mf, nullptr);
      c.Pen()->SetColor(0x0000FF);
      c.Pen()->SetWidth(3);
      c.Brush()->SetColor(0x00FF00);
      c.Rectangle(5, 5, 60, 40);
      c.Ellipse(30, 20, 110, 75);
      c.MoveTo(0, 0);
      c.LineTo(119, 79);
      c.Font()->SetName("Tahoma");
      c.Font()->SetSize(14);
      c.Font()->SetColor(0xFF0000);
      c.TextOut(10, 50, "Seed text");
      c.Brush()->SetStyle(bsClear);
      c.RoundRect(2, 2, 100, 70, 12, 12);
      TBitmap b;
      b.SetPixelFormat(pf24bit);
      b.SetSize(6, 4);
      b.Canvas()->SetPixels(1, 1, 0x336699);
      c.StretchDraw(RECT{70, 5, 110, 30}, &b);
    }
    TMemoryStream s;
    mf.SaveToStream(&s);
    Put("metafile", "seed.emf", s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "metafile: %s\n", e.what());
  }
  // Dense geometry against the picture's edges (the target draws into 64 x 48, 40 x 30 and
  // 32 x 24): a polyline zig-zagging across the top and bottom edges, a polygon whose points lie
  // far off, ideographs larger than the picture over it, a pen wider than the picture.
  const char* const dense[] = {"dense-polyline-zigzag-across-edges.emf", "dense-polygon-star-from-far-off.emf",
                               "dense-text-of-large-ideographs.emf", "dense-wide-pen-crossing-edges.emf"};
  for (int n = 0; n < 4; ++n) {
    try {
      TMetafile mf;
      mf.SetWidth(120);
      mf.SetHeight(80);
      {
        TMetafileCanvas c(&mf, nullptr);
        c.Pen()->SetWidth(n == 3 ? 300 : 1);
        std::vector<POINT> pts;
        if (n == 0)
          for (int i = 0; i < 4000; ++i) pts.push_back(POINT{-10 + i % 140, i % 2 ? -4 - i % 3 : 84 + i % 3});
        if (n == 1)
          for (int i = 0; i < 2000; ++i)
            pts.push_back(i % 2 ? POINT{60, 40} : POINT{(i / 2) % 2 ? 15000 : -15000, (i / 4) % 2 ? 15000 : -15000});
        if (n == 0 || n == 1) c.Polyline(pts);
        if (n == 2) {
          c.Font()->SetName("DejaVu Sans");
          c.Font()->SetSize(250);
          c.TextOut(-40, -100, DenseText(2000));
        }
        if (n == 3) {
          c.MoveTo(-200, 40);
          c.LineTo(320, 41);
          c.Ellipse(-100, -100, 220, 180);
        }
      }
      TMemoryStream s;
      mf.SaveToStream(&s);
      Put("metafile", dense[n], s);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "metafile %s: %s\n", dense[n], e.what());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  gOut = argv[1];
  IEImagingStartup();
  orvfuzz::RegisterFormClasses();
  Images();
  ForgedHeaderSeeds();
  DicomSeed();
  TiffSeeds();
  LayerSeeds();
  VectSeeds();
  Forms();
  Scripts();
  Settings();
  Skins();
  Reports();
  Movies();
  MediaHeaderSeeds();
  MetafileSeeds();
  IccSeeds();
  return 0;
}
