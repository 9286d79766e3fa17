// The HTML export filter.
#include "report/output/rptexporthtml.h"

#include <algorithm>

#include "platform/vcl/forms.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/xmltext.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/graphics_jpeg.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/output/rptexportmatrix.h"
#include "report/output/rptexportpdf.h"
#include "platform/vcl/stdctrls.h"
#include "report/output/rptexportdialogs.h"
#include "report/output/rptexptexts.h"
#include "report/output/rptprogress.h"

// Turns a prepared report into HTML tables, as one document or one per page, with pictures, a
// navigation bar and a frameset beside it when asked. Start fixes folders and link prefixes. For
// each page, StartPage, ExportObject and FinishPage collect the views in a matrix, and
// WriteDocument turns the prepared matrix into table rows. Multipage writes and replaces the
// matrix at the end of each page, while otherwise Finish writes it once. Files go through FFiles
// and get their names together in Finish, so a failure or a cancel leaves no half export.
// PlannedFiles repeats the naming of Start and Finish and must change along with them.
ORV_CLASS_IMPL(TrptHTMLExport, TrptCustomExportFilter)

namespace {

void HtmlOut(TStream* S, const std::string& Text) { S->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size())); }
// Ends lines with CR LF whatever the platform.
void HtmlOutLn(TStream* S, const std::string& Text) { HtmlOut(S, Text + "\r\n"); }

// Links need forward slashes even when the path they come from has backslashes.
std::string Slashes(std::string S) {
  for (char& c : S)
    if (c == '\\') c = '/';
  return S;
}

// The search goes on after the inserted text, so To may contain From without looping. From must
// not be empty, because an empty string is found at every position and the loop would not end.
std::string Replace(std::string S, const std::string& From, const std::string& To) {
  size_t p = 0;
  while ((p = S.find(From, p)) != std::string::npos) {
    S.replace(p, From.size(), To);
    p += To.size();
  }
  return S;
}

// Drops every \x01 first and then one closing line end, not all of them: "a\r\n\r\n" becomes
// "a\r\n", which still shows one blank line.
std::string MemoText(const std::string& Text) {
  std::string s;
  for (char c : Text)
    if (c != '\x01') s += c;
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
  return s;
}

// Report data is text, not markup: every character that HTML gives a meaning is escaped. A
// memo whose text is HTML text (Markup: its HTMLTags on) passes its tags and references as they
// stand, so they stay markup.
std::string HtmlText(const std::string& Text, bool Markup = false) {
  std::string s;
  // Control characters other than tab and line ends, U+FFFE, U+FFFF and bytes that are no UTF-8
  // are not allowed in the document, not even as references: each becomes U+FFFD, which shows
  // where it stood.
  for (char c : XmlSafeText(MemoText(Text))) {
    // The single quote is not escaped in either mode, so a result used in an attribute must stand
    // in double quotes, as the href in WriteDocument does.
    if (Markup && (c == '<' || c == '>' || c == '&' || c == '"')) {
      s += c;
      continue;
    }
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      default: s += c;
    }
  }
  // Line ends are replaced after the escaping, otherwise the tag's own brackets would be escaped:
  // "a<b\r\nc" gives "a&lt;b<br>c". Text that is empty or only blanks becomes a non-breaking
  // space, so the result is never empty.
  s = Replace(s, "\r\n", "<br>");
  return Trim(s).empty() ? "&nbsp;" : s;
}

const char* AlignName(TrptHAlign A) {
  switch (A) {
    case haRight: return "Right";
    case haCenter: return "Center";
    case haBlock: return "Justify";
    default: return "Left";
  }
}

const char* VAlignName(TrptVAlign A) {
  switch (A) {
    case vaBottom: return "Bottom";
    case vaCenter: return "Middle";
    default: return "Top";
  }
}

// Works on bytes, so a UTF-8 letter outside ASCII becomes several escapes, and a space becomes
// %20. The unsigned char matters: isalnum is undefined for negative values, and %02X would print a
// sign-extended number that does not fit the four bytes of b.
std::string UrlEscape(const std::string& S) {
  std::string out;
  for (unsigned char c : S) {
    // The test against 128 keeps out bytes that the current locale may count as letters.
    if (std::isalnum(c) && c < 128) out += static_cast<char>(c);
    else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    }
  }
  return out;
}

}  // namespace

TrptHTMLExport::TrptHTMLExport(TComponent* AOwner) : TrptCustomExportFilter(AOwner) { Init(); }
TrptHTMLExport::TrptHTMLExport(TUnregistered U) : TrptCustomExportFilter(U) { Init(); }
TrptHTMLExport::~TrptHTMLExport() = default;

// Shared by both constructors. StartPage and ExportObject use FBackground without a null check, so
// it has to exist from here on.
void TrptHTMLExport::Init() {
  rptAddExportTexts();
  FBackground = std::make_unique<TBitmap>();
}

// ShowProgress, UseJpeg and AbsLinks have no check box in the options dialog, so a person using
// that dialog cannot change them there.
void TrptHTMLExport::Publish(TPublisher<TrptHTMLExport>& P) {
  P.Prop("OpenAfterExport", &TrptHTMLExport::OpenAfterExport);
  P.Prop("FixedWidth", &TrptHTMLExport::FixedWidth).Default(false);
  P.Prop("ExportPictures", &TrptHTMLExport::ExportPictures);
  P.Prop("PicsInSameFolder", &TrptHTMLExport::PicsInSameFolder);
  P.Prop("ExportStyles", &TrptHTMLExport::ExportStyles);
  P.Prop("Navigator", &TrptHTMLExport::Navigator);
  P.Prop("Multipage", &TrptHTMLExport::Multipage);
  P.Prop("MozillaFrames", &TrptHTMLExport::MozillaFrames);
  P.Prop("ShowProgress", &TrptHTMLExport::ShowProgress);
  P.Prop("UseJpeg", &TrptHTMLExport::UseJpeg);
  P.Prop("AbsLinks", &TrptHTMLExport::AbsLinks);
  P.Prop("Background", &TrptHTMLExport::Background);
}

std::string TrptHTMLExport::GetMenuCaption() { return rptGet("HTMLexport"); }

int TrptHTMLExport::ShowOptionsDialog() {
  TrptHTMLExportDialog dlg(nullptr);
  // Holds raw pointers to the boxes of dlg and to this filter's fields, so the list must not
  // outlive this call.
  const std::vector<TrptExportBinding> b = {{dlg.StylesCB, &ExportStyles}, {dlg.PicsSameCB, &PicsInSameFolder}, {dlg.PicturesCB, &ExportPictures}, {dlg.OpenCB, &OpenAfterExport}, {dlg.FixedWidthCB, &FixedWidth}, {dlg.NavigatorCB, &Navigator}, {dlg.MultipageCB, &Multipage}, {dlg.MozillaCB, &MozillaFrames}, {dlg.BackgrCB, &Background}};
  // The boxes are read back before the save dialog opens, so PlannedFiles already sees the options
  // just chosen when it lists the files to be replaced.
  return rptRunExportDialog(
      this, &dlg, [&] { rptFillBindings(b); },
      [&] {
        dlg.ReadRange(this);
        rptReadBindings(b);
      },
      rptTextById(8210), rptTextById(8211), [this](TSaveDialog& Save) {
        // The files beside the document are replaced only when the person said so, in the one
        // question about the document.
        Save.WrittenFiles = [this](const std::string& Chosen) { return PlannedFiles(Chosen); };
      });
}

// Works from the options alone and writes nothing. For "rep.html" in a folder, the side files are
// named "rep.files/1.html" and so on, or "rep.1.html" with PicsInSameFolder.
std::vector<std::string> TrptHTMLExport::PlannedFiles(const std::string& Chosen) const {
  // Where Start puts the files beside the document.
  const std::string dir = ExtractFilePath(ExpandFileName(Chosen));
  const std::string b = ChangeFileExt(ExtractFileName(Chosen), "");
  // A prefix for names rather than a folder: with PicsInSameFolder it ends in "rep." and file
  // names are joined straight onto it.
  const std::string side = PicsInSameFolder ? dir + b + "." : dir + b + ".files/";
  std::vector<std::string> files;
  // The chosen name itself is not written when there are separate pages and no navigator, since
  // then neither a single document nor a frameset exists.
  if (!Multipage || Navigator) files.push_back(Chosen);
  if (Navigator) {
    if (!Multipage) files.push_back(side + "main.html");
    files.push_back(side + "nav.html");
  }
  if (Multipage) {
    const int pages = rptExportedPageCount(const_cast<TrptHTMLExport*>(this));
    for (int i = 1; i <= pages; ++i) files.push_back(side + IntToStr(i) + ".html");
  }
  if (ExportPictures) {
    const std::string ext = UseJpeg ? ".jpg" : ".bmp";
    // Listed whenever the option is on, although the export writes it only if a page really has a
    // background.
    if (Background) files.push_back(side + "backgrnd" + ext);
    // Every existing picture of the numbering: img, digits, the extension.
    const std::string folder = ExtractFilePath(side), head = ExtractFileName(side) + "img";
    // How many pictures the export will make is not known yet, so the ones already on disk that it
    // could replace are listed instead.
    std::vector<std::string> pictures;
    std::error_code ec;
    // The error code overloads keep a missing folder from throwing: ec is set, the loop does not
    // run and no picture is listed.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string n = it->path().filename().string();
      // The length test demands at least one character between head and extension. With head "img"
      // and ".bmp", "img.bmp" has 7 characters and is passed over, while "img12.bmp" leaves "12"
      // for the digit test.
      if (n.size() <= head.size() + ext.size() || n.compare(0, head.size(), head) != 0 ||
          n.compare(n.size() - ext.size(), ext.size(), ext) != 0)
        continue;
      const std::string digits = n.substr(head.size(), n.size() - head.size() - ext.size());
      if (std::all_of(digits.begin(), digits.end(), [](char C) { return C >= '0' && C <= '9'; }))
        pictures.push_back(folder + n);
    }
    std::sort(pictures.begin(), pictures.end(), [](const std::string& A, const std::string& B) {
      return A.size() != B.size() ? A.size() < B.size() : A < B;  // img2 before img10
    });
    files.insert(files.end(), pictures.begin(), pictures.end());
  }
  return files;
}

// Gives an empty matrix with the filter's current options. Start calls it once, and FinishPage
// calls it again after each page in Multipage so that no object of one page appears in the next.
void TrptHTMLExport::MakeMatrix() {
  FMatrix = std::make_unique<TrptIEMatrix>(UseFileCache, Report ? Report->EngineOptions()->TempDir : std::string());
  FMatrix->Report = Report;
  FMatrix->ShowProgress = Multipage ? false : ShowProgress;
  FMatrix->Inaccuracy = 0.5;
  FMatrix->RotatedAsImage = true;
  FMatrix->FramesOptimization = true;
  FMatrix->Background = Background;
  FMatrix->BackgroundImage = false;
  FMatrix->ExportNotPrintable = ExportNotPrintable;
}

bool TrptHTMLExport::Start() {
  // Without a file name or a stream there is nowhere to write, and the export is refused before
  // any state changes.
  if (FileName.empty() && !Stream) return false;
  FileName = rptExportFullName(FileName, DefaultPath);
  FPageCount = 0;
  FPictureCount = 0;
  FFiles = std::make_unique<TrptExportFiles>();
  FMadeFolder.clear();
  // A stream takes a single document, so everything that needs side files is switched off. This
  // changes the properties themselves, not a copy.
  if (Stream) {
    Multipage = false;
    ExportPictures = false;
    Navigator = false;
  }
  // Side files always go into the document's own folder, whatever the working folder is; the
  // references written into the documents stay relative unless AbsLinks asks otherwise.
  const std::string dir = FileName.empty() ? std::string() : ExtractFilePath(ExpandFileName(FileName));
  const std::string b = ChangeFileExt(ExtractFileName(FileName), "");
  if (PicsInSameFolder) {
    FFolderPath = dir + b + ".";
    FLinkPath = (AbsLinks ? dir : std::string()) + b + ".";
    FFramePrefix = b + ".";
  } else {
    FFolderPath = dir + b + ".files/";
    if (!FileName.empty() && (ExportPictures || Multipage || Navigator)) {
      // Noted before the folder is made, and only when it did not exist, so that RemoveWritten
      // does not touch a folder that was there before the export.
      if (!DirectoryExists(dir + b + ".files")) FMadeFolder = dir + b + ".files";
      ForceDirectories(dir + b + ".files");
    }
    // Separate pages, and main.html under a navigator, lie inside the .files folder, so their
    // pictures are named without a path. A single document lies one level higher and needs
    // "rep.files/" in front.
    FLinkPath = AbsLinks ? dir + b + ".files/" : (Multipage || Navigator) ? std::string() : b + ".files/";
    // The frameset lies beside the folder, so its references need the folder name even where those
    // inside the folder do not.
    FFramePrefix = b + ".files/";
  }
  if (Multipage && PicsInSameFolder) FLinkPath.clear();
  MakeMatrix();
  return true;
}

// The count starts at 0 in Start, so the first page is number 1 and becomes "1.html" in Multipage.
// The background is cleared so that one page's picture is not taken for the next page's.
void TrptHTMLExport::StartPage(TrptPage*, int) {
  ++FPageCount;
  FHasBackground = false;
  FBackground->SetSize(0, 0);
}

void TrptHTMLExport::ExportObject(TrptComponent* Obj) {
  auto* v = dynamic_cast<TrptView*>(Obj);
  if (!v || !FMatrix) return;
  const bool text = dynamic_cast<TrptCustomMemoView*>(v) != nullptr;
  // Views that are not text can only be shown as pictures, so without ExportPictures they do not
  // reach the matrix and take no part in the table.
  if (text || ExportPictures) FMatrix->AddObject(v);
  if (v->Name() == "_pagebackground" && ExportPictures && Background) {
    FHasBackground = true;
    FBackground->SetPixelFormat(pf24bit);
    FBackground->SetSize(rptRound(v->Width()), rptRound(v->Height()));
    // The negative offsets move the view's corner to the bitmap's origin: a view 20 to the right
    // of the page edge is drawn 20 further left.
    v->Draw(FBackground->Canvas(), 1, 1, -v->GetAbsLeft(), -v->GetAbsTop());
  }
}

void TrptHTMLExport::FinishPage(TrptPage* Page, int) {
  auto* p = static_cast<TrptReportPage*>(Page);
  if (Multipage) {
    // After a failure no further page is written.
    if (!Failed) try {
      // WriteDocument reads rows, columns and styles from the matrix, so Prepare has to come
      // first.
      FMatrix->Prepare();
      WriteFile(FFolderPath + IntToStr(FPageCount) + ".html", [&](TStream* S) { WriteDocument(S); });
    } catch (const Exception& e) {
      rptExportFailed(this, e.Message());
    }
    MakeMatrix();
  } else {
    // Adds the finished page to the common matrix with its size and margins. WriteDocument later
    // splits the table at the page breaks.
    FMatrix->AddPage(p->Orientation(), p->Width(), p->Height(), p->LeftMargin, p->TopMargin, p->RightMargin,
                     p->BottomMargin);
  }
}

// The report's name, or its file name without extension when it has none. HtmlText makes an empty
// result a non-breaking space; without a report the title stays empty.
std::string TrptHTMLExport::Title() const {
  if (!Report) return std::string();
  std::string t = Report->ReportOptions()->Name;
  if (t.empty()) t = ChangeFileExt(ExtractFileName(Report->FileName), "");
  return HtmlText(t);
}

// FFolderPath says where the picture is stored and FLinkPath how the document refers to it.
// WriteDocument calls this while its own file is still being written, so calls of WriteFile nest.
std::string TrptHTMLExport::SavePicture(TBitmap* Bmp, const std::string& Name) {
  const std::string file = FFolderPath + Name;
  WriteFile(file, [&](TStream* S) {
    if (UseJpeg) {
      TJPEGImage j;
      j.Assign(Bmp);
      j.SaveToStream(S);
    } else {
      Bmp->SaveToStream(S);
    }
  });
  return Slashes(FLinkPath + Name);
}

// Each file of the export has to be written through here, so that Commit in Finish covers it.
void TrptHTMLExport::WriteFile(const std::string& Name, const std::function<void(TStream*)>& Write) {
  if (!FFiles) FFiles = std::make_unique<TrptExportFiles>();
  FFiles->Write(Name, Write);
}

// Called after a failure or a cancel. FFiles is dropped first because a folder that still holds
// files cannot be removed, and the error code keeps the removal from throwing.
void TrptHTMLExport::RemoveWritten() {
  std::error_code ec;
  FFiles.reset();
  if (!FMadeFolder.empty()) std::filesystem::remove(FMadeFolder, ec);  // only when empty
  FMadeFolder.clear();
}

// Needs a prepared matrix. It marks the objects as written and raises FPictureCount, so a matrix
// is meant to be written once.
void TrptHTMLExport::WriteDocument(TStream* S) {
  TrptIEMatrix* m = FMatrix.get();
  HtmlOutLn(S, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
  HtmlOutLn(S, "<html><head>");
  HtmlOutLn(S, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
  HtmlOutLn(S, "<meta name=Generator content=\"Orvanta Report 3.0 https://orvanta.invalid\">");
  HtmlOutLn(S, "<title>" + Title() + "</title>");
  if (ExportStyles) {
    HtmlOutLn(S, "<style type=\"text/css\"><!-- ");
    HtmlOutLn(S, ".page_break {page-break-before: always;}");
    // The number in the class name is the style's index in the matrix, the same one that cells use
    // as StyleIndex.
    for (int n = 0; n < m->StylesCount(); ++n) {
      TrptIEMStyle* st = m->GetStyleById(n);
      HtmlOutLn(S, ".s" + IntToStr(n) + " {");
      // Font sizes are points and become pixels at 96 to the inch: 10 points give 13.33, written
      // as 13px.
      std::string l = " font-family: " + XmlSafeText(st->Font->Name()) + ";\r\n font-size: " +
                      IntToStr(rptRound(st->Font->Size() * 96.0 / 72)) + "px;\r\n color: " +
                      rptColorToHex(st->Font->Color()) + ";";
      if (st->Font->Style().Contains(fsBold)) l += " font-weight: bold;";
      l += st->Font->Style().Contains(fsItalic) ? " font-style: italic;" : " font-style: normal;";
      if (st->Font->Style().Contains(fsUnderline)) l += " text-decoration: underline;";
      HtmlOutLn(S, l);
      HtmlOutLn(S, st->Color == clNone ? " background-color: transparent;"
                                   : " background-color: " + rptColorToHex(st->Color) + ";");
      if (!st->FrameTyp.Empty()) {
        HtmlOutLn(S, " border-color:" + rptColorToHex(st->FrameColor) + ";");
        HtmlOutLn(S, " border-style: solid;");
        // The solid border style applies to all four sides, so a side without a frame needs an
        // explicit width of 0px or browsers would draw it at their default width.
        const std::pair<TrptFrameType, const char*> sides[] = {
            {ftLeft, "left"}, {ftRight, "right"}, {ftTop, "top"}, {ftBottom, "bottom"}};
        for (const auto& sd : sides)
          HtmlOutLn(S, std::string(" border-") + sd.second + "-width: " +
                       (st->FrameTyp.Contains(sd.first) ? IntToStr(rptRound(st->FrameWidth)) + ";" : "0px;"));
      }
      HtmlOutLn(S, std::string(" text-align: ") + AlignName(st->HAlign) + "; vertical-align: " + VAlignName(st->VAlign) +
                   ";");
      HtmlOutLn(S, "}");
    }
    HtmlOutLn(S, "--></style>");
  }
  HtmlOutLn(S, "</head>");
  // The tag stays open over several lines so that the background attribute can be added before the
  // closing bracket.
  HtmlOutLn(S, "<body");
  if (FHasBackground && ExportPictures && FBackground->Width() > 0) {
    std::string link = SavePicture(FBackground.get(), UseJpeg ? "backgrnd.jpg" : "backgrnd.bmp");
    HtmlOutLn(S, "background=\"" + link + "\"");
  }
  HtmlOutLn(S, " bgcolor=#FFFFFF text=#000000>");
  HtmlOutLn(S, "<a name=PageN1></a>");
  // Left without its closing bracket, because tables after the first also get the page_break
  // class.
  const std::string head =
      std::string("<table") + (FixedWidth ? " width=\"" + IntToStr(rptRound(m->MaxWidth - m->LeftEdge)) + "\"" : "") +
      " border=0 cellspacing=0 cellpadding=0";
  // A row of empty cells, repeated at the top of each table, sets the column widths, which cells
  // spanning several columns could not do. Width counts the vertical lines, so there is one column
  // fewer.
  std::string cols = "<tr style=\"height: 1px\">";
  for (int j = 0; j + 1 < m->Width; ++j)
    cols += "<td width=\"" + IntToStr(rptRound(m->GetXPosById(j + 1) - m->GetXPosById(j))) + "\"></td>";
  cols += "</tr>";
  HtmlOutLn(S, head + ">");
  HtmlOutLn(S, cols);
  // Tells whether a table still needs its end tag after the loop, since a page break at the last
  // row has already closed it.
  bool open = true;
  int k = 0;
  for (int r = 0; r + 1 < m->Height; ++r) {
    bool last = false;
    // The row is the last of its page when its lower edge reaches the next break. Both sides are
    // rounded, so a break at 1000.2 still matches an edge at 1000.0.
    if (k < m->PagesCount() && rptRound(m->GetPageBreak(k)) <= rptRound(m->GetYPosById(r + 1))) {
      ++k;
      last = true;
    }
    // A row that rounds to nothing still gets one pixel: a height of 20 gives 19, and 0.4 gives 0
    // and then 1.
    int h = rptRound((m->GetYPosById(r + 1) - m->GetYPosById(r)) / 1.03);
    if (h == 0) h = 1;
    HtmlOutLn(S, "<tr style=\"height:" + IntToStr(h) + "px\">");
    std::string line;
    for (int c = 0; c + 1 < m->Width; ++c) {
      const int idx = m->GetCell(c, r);
      if (idx < 0) {
        line += "<td></td>";
        continue;
      }
      TrptIEMObject* o = m->GetObjectById(idx);
      // An object covers several cells of the matrix but is written only at the first one met. The
      // others get no cell at all, because colspan and rowspan already fill their place.
      if (o->Counter != 0) continue;
      o->Counter = 1;
      int x, y, dx, dy;
      m->GetObjectPos(idx, x, y, dx, dy);
      line += "<td";
      if (dx >= 2) line += " colspan=" + IntToStr(dx);
      if (dy >= 2) line += " rowspan=" + IntToStr(dy);
      if (ExportStyles && o->StyleIndex >= 0) line += " class=\"s" + IntToStr(o->StyleIndex) + "\"";
      // An empty text is written as a non-breaking space, which at the normal font size could make
      // a low row taller.
      if (o->IsText && Trim(rptMemoText(o->Memo.get())).empty()) line += " style=\"font-size:1px\"";
      line += ">";
      std::string url = o->URL;
      // An address starting with @ means a page of the report. In a single document "@3" becomes
      // "#PageN3", the anchor written ahead of the third page's table.
      if (!url.empty() && url[0] == '@') {
        if (Multipage) url = (MozillaFrames ? FLinkPath : std::string()) + Trim("index." + url.substr(1)) + ".html";
        else url = "#PageN" + url.substr(1);
      }
      if (!url.empty()) line += "<a href=\"" + HtmlText(url) + "\">";
      if (o->IsText || !o->Image) {
        line += HtmlText(rptMemoText(o->Memo.get()), o->HTMLTags);
      } else if (ExportPictures) {
        // The number runs on through the whole export, not per page, so pictures of separate pages
        // do not overwrite each other.
        const std::string name = "img" + IntToStr(FPictureCount) + (UseJpeg ? ".jpg" : ".bmp");
        const std::string link = SavePicture(o->Image.get(), name);
        line += "<img src=\"" + link + "\" width=\"" + IntToStr(o->Image->Width()) + "\" height=\"" +
                IntToStr(o->Image->Height()) + "\" alt=\"\">";
        ++FPictureCount;
      }
      if (!url.empty()) line += "</a>";
      line += "</td>";
    }
    HtmlOutLn(S, line);
    HtmlOutLn(S, "</tr>");
    if (last) {
      HtmlOutLn(S, "</table>");
      open = false;
      // A new table starts only if rows are left; the last row is Height - 2. After the first
      // break k is 1, so the anchor is PageN2. The page_break class has an effect only with
      // ExportStyles, which writes its rule.
      if (r < m->Height - 2) {
        open = true;
        HtmlOutLn(S, "<a name=PageN" + IntToStr(k + 1) + "></a>");
        HtmlOutLn(S, head + " class=\"page_break\">");
        HtmlOutLn(S, cols);
      }
    }
  }
  if (open) HtmlOutLn(S, "</table>");
  HtmlOutLn(S, "</body></html>");
}

// Writes the bar with the page buttons. Its script steers mainFrame and keeps the current page in
// the parent frameset's rpCurPage, so the page works only inside what WriteFrameset writes.
void TrptHTMLExport::WriteNavigator(TStream* S) {
  const std::string prefix =
      PicsInSameFolder ? ChangeFileExt(ExtractFileName(FileName), "") + "." : MozillaFrames ? Slashes(FFolderPath) : "";
  const std::string pages = IntToStr(FPageCount);
  HtmlOutLn(S, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
  HtmlOutLn(S, "<html><head>");
  HtmlOutLn(S, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
  HtmlOutLn(S, "<style type=\"text/css\"><!--");
  HtmlOutLn(S, "body { font-family: Tahoma; font-size: 8px; font-weight: bold; text-align: center; }");
  HtmlOutLn(S, ".nav { font: 9pt Tahoma; color: #283e66; font-weight: bold; text-decoration: none; }");
  HtmlOutLn(S, "--></style>");
  HtmlOutLn(S, "<script language=\"javascript\" type=\"text/javascript\"><!--");
  HtmlOutLn(S, "var rpPgCnt = " + pages + ";");
  // The escaping also turns quotes and backslashes into % codes, so a file name cannot end the
  // script's string early.
  HtmlOutLn(S, "var rpRepName = \"" + UrlEscape(Report ? ExtractFileName(Report->FileName) : std::string()) + "\";");
  HtmlOutLn(S, std::string("var rpMultipage = ") + (Multipage ? "1" : "0") + ";");
  HtmlOutLn(S, "var rpPrefix = \"" + prefix + "\";");
  HtmlOutLn(S, "function DoPage(PgN) {");
  // Moves only to an existing page other than the current one; for anything else the edit field is
  // set back to the current page.
  HtmlOutLn(S, " if ((PgN > 0) && (PgN <= rpPgCnt) && (PgN != parent.rpCurPage)) {");
  HtmlOutLn(S, "  if (rpMultipage > 0) parent.mainFrame.location = rpPrefix + PgN + \".html\";");
  HtmlOutLn(S, "  else parent.mainFrame.location = rpPrefix + \"main.html#PageN\" + PgN;");
  HtmlOutLn(S, "  UpdateNav(PgN);");
  HtmlOutLn(S, " } else document.PgForm.PgEdit.value = parent.rpCurPage;");
  HtmlOutLn(S, "}");
  HtmlOutLn(S, "function UpdateNav(PgN) {");
  HtmlOutLn(S, " parent.rpCurPage = PgN; document.PgForm.PgEdit.value = PgN;");
  HtmlOutLn(S, " document.PgForm.bFirst.disabled = (PgN == 1); document.PgForm.bPrev.disabled = (PgN == 1);");
  HtmlOutLn(S, " document.PgForm.bNext.disabled = (PgN == rpPgCnt); document.PgForm.bLast.disabled = (PgN == rpPgCnt);");
  HtmlOutLn(S, "}");
  HtmlOutLn(S, "function RefreshRep() { parent.location = \"result?report=\" + rpRepName + \"&multipage=\" + rpMultipage; }");
  HtmlOutLn(S, "function PrintRep() { parent.mainFrame.focus(); parent.mainFrame.print(); }");
  HtmlOutLn(S, "--></script></head>");
  // Once loaded, the bar puts the current page into the edit field and disables First and Previous
  // on page 1, or Next and Last on the last page.
  HtmlOutLn(S, "<body bgcolor=\"#DDDDDD\" leftmargin=\"0\" topmargin=\"4\" onload=\"UpdateNav(parent.rpCurPage)\">");
  // Enter in the edit field submits the form; returning false keeps the browser from loading
  // another document in place of the bar.
  HtmlOutLn(S, "<form name=\"PgForm\" onsubmit=\"DoPage(document.PgForm.PgEdit.value); return false;\" action=\"\">");
  HtmlOutLn(S, "<table cellspacing=0 align=left cellpadding=0 border=0 width=\"100%\"><tr valign=middle>");
  HtmlOutLn(S, "<td width=60 align=center><button name=bFirst class=nav type=button onclick=\"DoPage(1); return false;\">" +
               HtmlText(rptGet("HTMLNavFirst")) + "</button></td>");
  HtmlOutLn(S, "<td width=60 align=center><button name=bPrev class=nav type=button "
           "onclick=\"DoPage(Math.max(parent.rpCurPage - 1, 1)); return false;\">" +
               HtmlText(rptGet("HTMLNavPrev")) + "</button></td>");
  HtmlOutLn(S, "<td width=100 align=center><input type=text class=nav name=PgEdit value=\"parent.rpCurPage\" size=4></td>");
  HtmlOutLn(S, "<td width=60 align=center><button name=bNext class=nav type=button "
           "onclick=\"DoPage(parent.rpCurPage + 1); return false;\">" +
               HtmlText(rptGet("HTMLNavNext")) + "</button></td>");
  HtmlOutLn(S, "<td width=60 align=center><button name=bLast class=nav type=button "
           "onclick=\"DoPage(rpPgCnt); return false;\">" +
               HtmlText(rptGet("HTMLNavLast")) + "</button></td>");
  HtmlOutLn(S, "<td width=20>&nbsp;</td>");
  HtmlOutLn(S, "<td align=right>" + HtmlText(rptGet("HTMLNavTotal")) +
               ": <script language=\"javascript\" type=\"text/javascript\"> document.write(rpPgCnt);</script></td>");
  HtmlOutLn(S, "<td width=20>&nbsp;</td>");
  HtmlOutLn(S, "</tr></table></form></body></html>");
}

void TrptHTMLExport::WriteFrameset(TStream* S) {
  const std::string p = Slashes(FFramePrefix);
  HtmlOutLn(S, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" \"http://www.w3.org/TR/html4/frameset.dtd\">");
  HtmlOutLn(S, "<html><head>");
  HtmlOutLn(S, "<title>" + Title() + "</title>");
  HtmlOutLn(S, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
  // Set in the head so that it exists before nav.html loads and reads it. It agrees with the first
  // page shown in mainFrame.
  HtmlOutLn(S, "<script language=\"javascript\" type=\"text/javascript\"> var rpCurPage = 1;</script></head>");
  HtmlOutLn(S, "<frameset rows=\"32,*\" cols=\"*\">");
  HtmlOutLn(S, "<frame name=\"topFrame\" src=\"" + p + "nav.html\" noresize scrolling=\"no\">");
  HtmlOutLn(S, "<frame name=\"mainFrame\" src=\"" + p + (Multipage ? "1.html" : "main.html") + "\">");
  HtmlOutLn(S, "</frameset>");
  HtmlOutLn(S, "</html>");
}

void TrptHTMLExport::Finish() {
  // Without a matrix no export is running, as after an earlier Finish.
  if (!FMatrix) return;
  if (!Multipage && !Failed) {
    try {
      std::unique_ptr<TrptProgress> progress;
      if (ShowProgress) {
        progress = std::make_unique<TrptProgress>(nullptr);
        progress->Open(std::max(FPageCount - 1, 0), rptGet("ProgressWait"), true, true);
      }
      FMatrix->Prepare();
      if (progress) {
        Application()->ProcessMessages();
        // A cancel is noticed once the matrix is prepared, before the document is written. Leaving
        // here skips the Commit, so no file takes its final name.
        if (progress->Terminated()) {
          FMatrix.reset();
          RemoveWritten();
          return;
        }
      }
      progress.reset();
      // With a navigator the chosen name is kept for the frameset, and the document becomes
      // main.html.
      if (Stream) WriteDocument(Stream);
      else WriteFile(Navigator ? FFolderPath + "main.html" : FileName, [&](TStream* S) { WriteDocument(S); });
    } catch (const Exception& e) {
      rptExportFailed(this, e.Message());
    }
  }
  // The page count is final only now, and WriteNavigator puts it into the script, so the bar is
  // written after the pages.
  if (Navigator && !Stream && !Failed) {
    try {
      WriteFile(FFolderPath + "nav.html", [&](TStream* S) { WriteNavigator(S); });
      WriteFile(FileName, [&](TStream* S) { WriteFrameset(S); });
    } catch (const Exception& e) {
      rptExportFailed(this, e.Message());
    }
  }
  FMatrix.reset();
  // The document and every file beside it take their names together, or none does.
  if (!Failed && FFiles) try {
    FFiles->Commit(this);
  } catch (const Exception& e) {
    rptExportFailed(this, e.Message());
  }
  // Also reached when the Commit itself failed, so its files and a folder made by Start are
  // cleared away too.
  if (Failed) {
    RemoveWritten();
    return;
  }
  FFiles.reset();
  // Separate pages without a navigator leave no document under the chosen name, so the first page
  // is opened instead.
  if (OpenAfterExport && !Stream)
    rptExportOpenFile(Multipage && !Navigator ? FFolderPath + "1.html" : FileName);
}
