// The text export: text objects of each page placed on a character grid (one cell = 7 x 8
// pixels, scaled), framed with ASCII or box-drawing characters, wrapped and aligned in their
// cell blocks, written line by line as UTF-8 (East Asian wide characters take two cells), or in
// the OEM code page for a dot-matrix printer (characters it lacks are reported); optionally sent,
// after a printer-command string, straight to a printer as a raw job.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "report/core/rptservices.h"
#include "report/core/rptview.h"

class TFileStream;
class TrptExportTarget;

struct TrptPrinterCommand {
  std::string Name, SequenceOn, SequenceOff;
  bool Trigger = false;
};

struct TrptPrinterType {
  std::string Name;
  std::vector<TrptPrinterCommand> Commands;
};

class TrptTXTExport : public TrptCustomExportFilter {
  ORV_CLASS(TrptTXTExport, TrptCustomExportFilter)
public:
  explicit TrptTXTExport(TComponent* AOwner);
  explicit TrptTXTExport(TUnregistered U);
  ~TrptTXTExport() override;
  static void Publish(TPublisher<TrptTXTExport>& P);

  std::string GetMenuCaption() override;
  int ShowOptionsDialog() override;
  bool Start() override;
  void StartPage(TrptPage* Page, int Index) override;
  void ExportObject(TrptComponent* Obj) override;
  void FinishPage(TrptPage* Page, int Index) override;
  void Finish() override;

  // The init string of the selected printer type from its commands.
  void MakeInitString();
  // Printer-command settings files (".fpi").
  void LoadPrinterInit(const std::string& FileName);
  void SavePrinterInit(const std::string& FileName);
  // Sends the exported file to the current printer as raw jobs (Copies times); false when no
  // printer takes it.
  bool PrintFile();
  // Grid cells (a wide character is followed by a covered cell, U+0000) as lines of at most Width
  // cells, at most MaxLines of them (all when negative): a line ends at a CR LF, else after the
  // last blank, tab or hyphen that fits, else where the width ends; a wide character is never
  // cut. The text is read once, whatever its length; *Scanned (when given) grows by the cells
  // read, so a caller can see that.
  static std::vector<std::u32string> WrapCells(const std::u32string& Cells, int Width, int MaxLines,
                                               size_t* Scanned = nullptr);

  double ScaleWidth = 1, ScaleHeight = 1;
  bool Borders = false, Pseudogrpahic = false, PageBreaks = true, OEMCodepage = false, EmptyLines = false,
       LeadSpaces = false, PrintAfter = false, PrinterDialog = true, UseSavedProps = true, ShowProgress = true;
  std::string InitString, CustomFrameSet;
  std::vector<TrptPrinterType> PrinterTypes;
  int SelectedType = 0;
  int Copies = 1;
  bool PreviewMode = false;
  int MaxWidth = 0, LinesCount = 0;
  // Characters of the last export that the OEM code page could not show (UTF-8, each once).
  std::string Unrepresentable;

private:
  void Init();
  std::u32string FrameSet() const;
  // A text's grid cells (UTF-8 characters, a wide one followed by a covered cell, or OEM bytes).
  std::u32string MemoCells(TrptCustomMemoView* M);
  void DrawMemo(TrptCustomMemoView* M, int X, int Y, int DX, int DY, int StyleHAlign, int StyleVAlign);
  void SetChar(int X, int Y, char32_t C);
  char32_t GetChar(int X, int Y) const;
  void Junctions();
  void WritePage();
  std::unique_ptr<TrptExportTarget> FTarget;  // the file, written under a temporary name
  std::unique_ptr<TFileStream> FFile;
  std::vector<std::unique_ptr<TrptMemoView>> FObjects;
  std::vector<double> FXs, FYs;
  double FMaxRight = 0, FMaxBottom = 0;
  std::vector<std::u32string> FGrid;  // cells: characters, or OEM bytes with OEMCodepage
  // The OEM code page's bytes by the character each shows, made once per code page (FOemCodePage;
  // 0 before): a character is looked up, not converted, so the cost of a text stays linear
  // however many distinct characters it holds.
  std::unordered_map<char32_t, unsigned char> FOemBytes;
  int FOemCodePage = 0;
  std::unordered_set<char32_t> FUnrepresentableSeen;  // the characters already in Unrepresentable
  int FGridW = 0, FGridH = 0;
};
