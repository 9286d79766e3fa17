// A grid for the multi-image input without a window: it keeps a copy of every image the loader
// gives it (every page, frame or entry of a file), so what a read builds stays alive as a grid
// of thumbnails would keep it. The fuzz target of named formats and the read-budget table load
// through it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ieview.h"
#include "imaging/io/iemio.h"

namespace imagegrid {

class TGrid : public TIEView, public TIEMultiImageTarget {
public:
  TIEBitmap Image;
  std::vector<std::unique_ptr<TIEBitmap>> Items;
  TIEBitmap* GetIEBitmap() override { return &Image; }
  TIEBitmap* GetAlphaChannel() override { return Image.GetAlphaChannel(); }
  bool HasAlphaChannel() override { return Image.HasAlphaChannel(); }
  void RemoveAlphaChannel(bool Merge) override { Image.RemoveAlphaChannel(Merge); }
  void LockPaint() override {}
  int UnlockPaint() override { return 0; }
  int UnlockPaintNoRefresh() override { return 0; }
  void ImageChange() override {}

  int ImageCount() override { return static_cast<int>(Items.size()); }
  int SelectedImage() override { return -1; }
  void InsertImageEx(int Index) override {
    if (Index < 0 || Index > ImageCount()) Index = ImageCount();
    Items.insert(Items.begin() + Index, std::make_unique<TIEBitmap>());
    Announce(1, Index);
  }
  int AppendImage() override {
    Items.push_back(std::make_unique<TIEBitmap>());
    Announce(1, ImageCount() - 1);
    return ImageCount() - 1;
  }
  void DeleteImage(int Index) override {
    if (Index < 0 || Index >= ImageCount()) return;
    Items.erase(Items.begin() + Index);
    Announce(2, Index);
  }
  void SetImage(int Index, TIEBitmap* Bitmap) override {
    if (Index >= 0 && Index < ImageCount()) Items[Index]->Assign(Bitmap);
  }
  void SetImageFileName(int, const std::string&) override {}
  void SetImageBottomText(int, const std::string&) override {}
  void SetImageDelayTime(int, int) override {}
  void SetImageBackground(int, TColor) override {}
  void LoadImageFromFile(int, const std::string&) override {}
  void LoadImageFromStream(int, TStream*) override {}
  void GetLastChange(int& Kind, int& I, int& J) override {
    Kind = LastKind;
    I = Last;
    J = 0;
  }
  void Update() override {}

private:
  void Announce(int Kind, int Index) {
    LastKind = Kind;
    Last = Index;
    CallListeners();
  }
  int LastKind = 0, Last = 0;
};

}  // namespace imagegrid
