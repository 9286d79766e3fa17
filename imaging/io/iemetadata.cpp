// DICOM tag list, maker-note tag table, annotations and ICC profile holders.
#include "imaging/io/iemetadata.h"

#include <lcms2.h>

#include <cstring>
#include <utility>

#include "imaging/core/iebitmap.h"
#include "imaging/io/iebytes.h"
#include "platform/rtl/streams.h"

int TIEDICOMTags::AddTag(uint16_t Group, uint16_t Element, int Length, const void* Data, const std::string& VR) {
  TIEDICOMTag t;
  t.Group = Group;
  t.Element = Element;
  if (VR.size() == 2) t.VR = VR;
  if (Data != nullptr && Length > 0) {
    const auto* p = static_cast<const uint8_t*>(Data);
    t.Data.assign(p, p + Length);
  }
  FTags.push_back(std::move(t));
  return Count() - 1;
}

int TIEDICOMTags::IndexOf(uint16_t Group, uint16_t Element) const {
  for (size_t i = 0; i < FTags.size(); ++i)
    if (FTags[i].Group == Group && FTags[i].Element == Element) return static_cast<int>(i);
  return -1;
}

void TIEDICOMTags::Assign(const TIEDICOMTags* Source) {
  if (Source != nullptr && Source != this) FTags = Source->FTags;
}

TIETagsHandler::TIETagsHandler() : FData(std::make_unique<TMemoryStream>()) {}
TIETagsHandler::~TIETagsHandler() = default;

void TIETagsHandler::Clear() {
  FData->Clear();
  FTags.clear();
}

void TIETagsHandler::Update() {
  FTags.clear();
  const auto* d = static_cast<const uint8_t*>(FData->Memory());
  int64_t n = FData->Size();
  if (d == nullptr || n < 2) return;
  uint32_t count = IELE16(d);
  for (uint32_t i = 0; i < count; ++i) {
    int64_t p = 2 + int64_t(i) * 12;
    if (p + 12 > n) break;
    TIETagEntry e;
    e.Tag = IELE16(d + p);
    e.Type = IELE16(d + p + 2);
    e.Count = IELE32(d + p + 4);
    e.ValueOrOffset = IELE32(d + p + 8);
    if (e.Type == 0 || e.Type > 13) break;  // not a directory entry: the note is not a tag table
    FTags.push_back(e);
  }
}

void TIETagsHandler::Assign(TIETagsHandler* Source) {
  if (Source == nullptr || Source == this) return;
  FData->Clear();
  if (Source->FData->Size() > 0) FData->WriteBuffer(Source->FData->Memory(), Source->FData->Size());
  FData->SetPosition(0);
  Update();
}

TIEICC::~TIEICC() { Clear(); }

void TIEICC::Clear() {
  CloseProfile();
  Raw.clear();
  Description.clear();
  Copyright.clear();
  Applied = false;
}

void TIEICC::CloseProfile() {
  FreeTransform();
  if (FProfile != nullptr) cmsCloseProfile(static_cast<cmsHPROFILE>(FProfile));
  FProfile = nullptr;
  FBuiltInSRGB = false;
}

// Opens the bytes with the colour engine (nothing when there are none or they are no profile),
// then reads the two texts.
void TIEICC::OpenProfile() {
  CloseProfile();
  if (!Raw.empty()) FProfile = cmsOpenProfileFromMem(Raw.data(), static_cast<cmsUInt32Number>(Raw.size()));
  ReadTexts();
}

// The texts of the "desc" and "cprt" tags: the tag directory from byte 128 (a count of at most
// 1000, then 12-byte entries of signature, offset and size, big-endian); each tag smaller than
// 1000 bytes holds a zero-terminated text at 12 ("desc") or 8 ("cprt") bytes from its start,
// taken when it ends inside the profile and is shorter than 1000 characters. The walk stops at
// an entry whose offset or size lies outside the profile.
void TIEICC::ReadTexts() {
  Description.clear();
  Copyright.clear();
  const int64_t n = static_cast<int64_t>(Raw.size());
  if (n < 132) return;  // 128 bytes or a few more: no tag count
  const int32_t count = static_cast<int32_t>(IEBE32(Raw.data() + 128));
  if (count > 1000 || count < 0) return;
  auto textAt = [&](int64_t At) {
    if (At < 0 || At >= n) return std::string();
    const auto* start = Raw.data() + At;
    const auto* end = static_cast<const uint8_t*>(std::memchr(start, 0, static_cast<size_t>(n - At)));
    if (end == nullptr || end - start >= 1000) return std::string();
    return std::string(reinterpret_cast<const char*>(start), static_cast<size_t>(end - start));
  };
  for (int32_t i = 0; i < count; ++i) {
    const int64_t e = 132 + int64_t(i) * 12;
    if (e + 12 > n) break;
    const uint8_t* entry = Raw.data() + e;
    const int64_t offset = static_cast<int32_t>(IEBE32(entry + 4)), size = static_cast<int32_t>(IEBE32(entry + 8));
    if (offset < 0 || offset > n || size < 0 || size > n) break;
    if (std::memcmp(entry, "cprt", 4) == 0 && size < 1000) Copyright = textAt(offset + 8);
    if (std::memcmp(entry, "desc", 4) == 0 && size < 1000) Description = textAt(offset + 12);
  }
}

void TIEICC::Assign(const TIEICC* Source) {
  if (Source == this) return;
  Clear();
  if (Source != nullptr) Raw = Source->Raw;
  OpenProfile();
}

void TIEICC::LoadFromBuffer(const void* Data, int Length) {
  Clear();
  if (Data != nullptr && Length > 0) {
    const auto* p = static_cast<const uint8_t*>(Data);
    Raw.assign(p, p + Length);
  }
  OpenProfile();
}

void TIEICC::LoadSRGB() {
  Clear();
  FProfile = cmsCreate_sRGBProfile();
  FBuiltInSRGB = FProfile != nullptr;
}

void TIEICC::SaveToStream(TStream* Stream, bool RawOnly) {
  if (!RawOnly) {
    const int32_t n = static_cast<int32_t>(Raw.size());
    Stream->WriteBuffer(&n, 4);
  }
  if (!Raw.empty()) Stream->WriteBuffer(Raw.data(), static_cast<int64_t>(Raw.size()));
}

static uint32_t LcmsFormatOf(int Kind) {
  switch (Kind) {
    case 0: return TYPE_RGB_8;
    case 1: return TYPE_BGR_8;
    case 2: return TYPE_CMYK_8_REV;
    case 4: return TYPE_Lab_8;
    case 5: return TYPE_GRAY_8;
    case 6: return TYPE_RGB_16;
    case 7: return TYPE_RGB_16_SE;
    default: return 0;
  }
}

void TIEICC::FreeTransform() {
  if (FTransform != nullptr) {
    cmsDeleteTransform(static_cast<cmsHTRANSFORM>(FTransform));
    Applied = true;
  }
  FTransform = nullptr;
  FTransformDest = nullptr;
  FTransformKinds = -1;
}

bool TIEICC::Transform(const void* Source, int SourceKind, void* Target, int DestKind, int Count, TIEICC* Dest) {
  if (Dest == nullptr || Count <= 0) return false;
  const uint32_t fi = LcmsFormatOf(SourceKind), fo = LcmsFormatOf(DestKind);
  if (fi == 0 || fo == 0 || FProfile == nullptr || Dest->FProfile == nullptr) return false;
  const int kinds = SourceKind * 16 + DestKind;
  if (FTransform == nullptr || FTransformDest != Dest || FTransformKinds != kinds) {
    if (FTransform != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(FTransform));
    FTransform = cmsCreateTransform(static_cast<cmsHPROFILE>(FProfile), fi, static_cast<cmsHPROFILE>(Dest->FProfile),
                                    fo, INTENT_PERCEPTUAL, 0);
    if (FTransform == nullptr) {
      FTransformDest = nullptr;
      FTransformKinds = -1;
      return false;
    }
    FTransformDest = Dest;
    FTransformKinds = kinds;
  }
  // CIELab bytes hold a and b as signed values; the engine's 8-bit Lab has them offset by 128.
  std::vector<uint8_t> lab;
  if (SourceKind == 4) {
    const auto* s = static_cast<const uint8_t*>(Source);
    lab.assign(s, s + static_cast<size_t>(Count) * 3);
    for (size_t i = 0; i < lab.size(); i += 3) {
      lab[i + 1] ^= 0x80;
      lab[i + 2] ^= 0x80;
    }
    Source = lab.data();
  }
  cmsDoTransform(static_cast<cmsHTRANSFORM>(FTransform), Source, Target, static_cast<cmsUInt32Number>(Count));
  if (DestKind == 4) {
    auto* t = static_cast<uint8_t*>(Target);
    for (size_t i = 0; i < static_cast<size_t>(Count) * 3; i += 3) {
      t[i + 1] ^= 0x80;
      t[i + 2] ^= 0x80;
    }
  }
  return true;
}

// The pixel kind of a bitmap format for Transform; -1 when it has none.
static int ICCKindOf(TIEPixelFormat Format) {
  switch (Format) {
    case ie8g: return 5;
    case ie24RGB: return 1;
    case ieCMYK: return 2;
    case ieRGB48: return 6;
    case ieCIELab: return 4;
    default: return -1;
  }
}

bool TIEICC::TransformBitmap(TIEBitmap* Bitmap, TIEPixelFormat TargetFormat, TIEICC* Dest) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return false;
  const int sk = ICCKindOf(Bitmap->PixelFormat()), tk = ICCKindOf(TargetFormat);
  if (sk < 0 || tk < 0) return false;
  TIEBitmap out;
  if (!out.Allocate(Bitmap->Width(), Bitmap->Height(), TargetFormat)) return false;
  for (int y = 0; y < Bitmap->Height(); ++y)
    if (!Transform(Bitmap->Scanline(y), sk, out.Scanline(y), tk, Bitmap->Width(), Dest)) return false;
  FreeTransform();
  Bitmap->CopyImageFrom(&out);
  return true;
}

std::vector<uint8_t> IESRGBProfileData() {
  std::vector<uint8_t> data;
  cmsHPROFILE h = cmsCreate_sRGBProfile();
  if (h == nullptr) return data;
  cmsUInt32Number size = 0;
  if (cmsSaveProfileToMem(h, nullptr, &size) && size > 0) {
    data.resize(size);
    if (!cmsSaveProfileToMem(h, data.data(), &size)) data.clear();
  }
  cmsCloseProfile(h);
  return data;
}
