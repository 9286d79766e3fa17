// The HTML export: the cell matrix as HTML 4.01 tables with one CSS class per cell style, pictures
// beside the document, links between pages, optionally one file per page and a frameset with a
// page navigator.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "report/core/rptservices.h"

class TrptIEMatrix;
class TBitmap;
class TStream;
class TrptExportFiles;

class TrptHTMLExport : public TrptCustomExportFilter {
  ORV_CLASS(TrptHTMLExport, TrptCustomExportFilter)
public:
  explicit TrptHTMLExport(TComponent* AOwner);
  explicit TrptHTMLExport(TUnregistered U);
  ~TrptHTMLExport() override;
  static void Publish(TPublisher<TrptHTMLExport>& P);

  std::string GetMenuCaption() override;
  int ShowOptionsDialog() override;
  bool Start() override;
  void StartPage(TrptPage* Page, int Index) override;
  void ExportObject(TrptComponent* Obj) override;
  void FinishPage(TrptPage* Page, int Index) override;
  void Finish() override;
  // The files an export under Chosen may replace with the options and page range set now: the
  // document (unless the pages are written one by one without a frameset), its frameset's and
  // pages' files, and the existing pictures of its numbering beside it (how many pictures a
  // document holds is known only as it is written, so every older one it may replace is named).
  std::vector<std::string> PlannedFiles(const std::string& Chosen) const;

  bool OpenAfterExport = false, FixedWidth = true, ExportPictures = true, PicsInSameFolder = false,
       ExportStyles = true, Navigator = false, Multipage = false, MozillaFrames = false, ShowProgress = true,
       UseJpeg = true, AbsLinks = false, Background = false;

private:
  void Init();
  void MakeMatrix();
  void WriteDocument(TStream* Out);
  void WriteNavigator(TStream* Out);
  void WriteFrameset(TStream* Out);
  std::string SavePicture(TBitmap* Bmp, const std::string& Name);
  // Writes one of the export's files through Write, under a temporary name: all of them take
  // their names together when the export is done (Finish), or none does.
  void WriteFile(const std::string& Name, const std::function<void(TStream*)>& Write);
  // After a failure: the files written are dropped (older files of their names stay), and the
  // side folder goes when this export made it.
  void RemoveWritten();
  std::string Title() const;
  std::unique_ptr<TrptIEMatrix> FMatrix;
  std::unique_ptr<TBitmap> FBackground;
  bool FHasBackground = false;
  int FPageCount = 0, FPictureCount = 0;
  std::string FFolderPath;   // where side files are saved (absolute)
  std::string FLinkPath;     // prefix of references inside documents
  std::string FFramePrefix;  // prefix of the frameset's references
  std::unique_ptr<TrptExportFiles> FFiles;  // the files written, put in place at the end
  std::string FMadeFolder;            // the side folder, when this export made it
};
