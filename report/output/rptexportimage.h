// The page image exports: prepared pages drawn into bitmaps and saved as BMP, TIFF (our own
// uncompressed writer) or JPEG files, one file per page or all pages one below the other.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "report/core/rptservices.h"

class TBitmap;
class TStream;
class TrptExportFiles;

class TrptCustomImageExport : public TrptCustomExportFilter {
  ORV_CLASS(TrptCustomImageExport, TrptCustomExportFilter)
public:
  explicit TrptCustomImageExport(TComponent* AOwner);
  explicit TrptCustomImageExport(TUnregistered U);
  ~TrptCustomImageExport() override;
  static void Publish(TPublisher<TrptCustomImageExport>& P);

  int ShowOptionsDialog() override;
  bool Start() override;
  void StartPage(TrptPage* Page, int Index) override;
  void ExportObject(TrptComponent* Obj) override;
  void FinishPage(TrptPage* Page, int Index) override;
  void Finish() override;
  // Writes the finished bitmap; the file name is FileName with FileSuffix before the extension.
  virtual void SaveImage();
  // The file the current image goes to.
  std::string ImageFileName(const std::string& Extension) const;
  // The files an export under Chosen (a name with the format's extension) writes with the
  // options and page range set now: Chosen itself, or one numbered file per page exported.
  std::vector<std::string> PlannedFiles(const std::string& Chosen) const;

  bool CropImages = true;
  int JPEGQuality = 90;
  bool Monochrome = false;
  int Resolution = 96;
  bool SeparateFiles = true;

protected:
  TBitmap* Image() const { return FBitmap.get(); }
  // Writes the image file of Extension through Write, which is given a stream on a temporary
  // file; every picture of the export takes its name at the end (Finish), when all are written.
  void WriteImageFile(const std::string& Extension, const std::function<void(TStream*)>& Write);
  std::string FileSuffix;

private:
  void NewBitmap();
  void FinishImage();
  // The pictures written, all put in place together when the export is done, or none.
  std::unique_ptr<TrptExportFiles> FFiles;
  std::unique_ptr<TBitmap> FBitmap;
  Extended FScale = 1;
  int FMinX = 0, FMinY = 0, FMaxX = 0, FMaxY = 0, FYOffset = 0, FPageCounter = 0;
  bool FFirstPage = true;
};

class TrptBMPExport : public TrptCustomImageExport {
  ORV_CLASS(TrptBMPExport, TrptCustomImageExport)
public:
  using TrptCustomImageExport::TrptCustomImageExport;
  std::string GetMenuCaption() override;
  void SaveImage() override;
};

class TrptTIFFExport : public TrptCustomImageExport {
  ORV_CLASS(TrptTIFFExport, TrptCustomImageExport)
public:
  using TrptCustomImageExport::TrptCustomImageExport;
  std::string GetMenuCaption() override;
  void SaveImage() override;
};

class TrptJPEGExport : public TrptCustomImageExport {
  ORV_CLASS(TrptJPEGExport, TrptCustomImageExport)
public:
  using TrptCustomImageExport::TrptCustomImageExport;
  std::string GetMenuCaption() override;
  void SaveImage() override;
};

// Writes Bitmap as an uncompressed little-endian TIFF file with Resolution dots per inch.
void rptSaveTIFF(TBitmap* Bitmap, int Resolution, TStream* Stream);
