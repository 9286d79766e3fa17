// The thumbnail grid's painting: a screenshot of generated photos against a golden image, the
// order of the draw events, the narrowed cell of OnBeforeImageDrawEx, captions, progress and the
// single display mode.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gridtest.h"
#include "imaging/views/iemview_internal.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"

namespace {

using gridtest::GridFixture;
using gridtest::TTempFolder;

std::string SourceDir() {
  const char* s = std::getenv("ORVANTA_SOURCE_DIR");
  return s ? s : ".";
}

class MViewPaint : public GridFixture {
protected:
  void SetUp() override {
    GridFixture::SetUp();
    Grid->SetStoreType(ietThumb);
    Grid->SetGridWidth(-1);
    Grid->SetThreadPoolSize(0);
  }
  TIERGBPixel BackPixel(int x, int y) { return Grid->BackBuffer()->GetPixelRGB(x, y); }
  TTempFolder Folder;
};

TEST_F(MViewPaint, AGridOfPhotosLooksAsItShould) {
  AddLazy(Folder.Photos(10));
  Grid->SetBackground(0x404040);
  Grid->SetThumbnailsBorderWidth(1);
  Grid->SetThumbnailsBorderColor(0x808080);
  Grid->SetSelectedImage(5);
  Grid->GetImageBottomText(2)->SetCaption("a caption far too long for its cell");
  Grid->GetImageBottomText(3)->SetTruncSide(0);
  Grid->GetImageBottomText(3)->SetCaption("another caption far too long");
  PaintNow();
  HBITMAP shot = RenderWindowToBitmap(Grid->Handle());
  ASSERT_TRUE(shot);
  const std::string golden = SourceDir() + "/tests/imaging/views/golden/mview_grid.png";
  if (std::getenv("ORVANTA_UPDATE_GOLDEN")) SaveBitmapToPng(shot, golden);
  HBITMAP want = LoadPngToBitmap(golden);
  ASSERT_TRUE(want) << "missing golden image " << golden;
  EXPECT_LE(ComparePixels(*GetBitmapSurface(shot), *GetBitmapSurface(want), 24), 40);
  DeleteObject(want);
  DeleteObject(shot);
}

TEST_F(MViewPaint, DrawEventsComeInTheirOrderForEveryCell) {
  AddLazy(Folder.Photos(3));
  std::vector<std::string> events;
  Grid->OnBeforeImageDraw = [&](TObject*, int idx, int, int, TCanvas*) {
    events.push_back("before" + std::to_string(idx));
  };
  Grid->OnBeforeImageDrawEx = [&](TObject*, int idx, int, int, TBitmap*, RECT&) {
    events.push_back("ex" + std::to_string(idx));
  };
  Grid->OnImageDraw = [&](TObject*, int idx, int, int, TCanvas*) {
    events.push_back("draw" + std::to_string(idx));
  };
  Grid->OnImageDraw2 = [&](TObject*, int idx, int, int, RECT, TCanvas*) {
    events.push_back("draw2" + std::to_string(idx));
  };
  std::vector<std::pair<int, int>> progress;
  Grid->OnDrawProgress = [&](TObject*, int per, int idx) { progress.push_back({per, idx}); };
  PaintNow();
  const std::vector<std::string> want = {"before0", "ex0", "draw0", "draw20",
                                         "before1", "ex1", "draw1", "draw21",
                                         "before2", "ex2", "draw2", "draw22"};
  EXPECT_EQ(events, want);
  const std::vector<std::pair<int, int>> wantProgress = {{0, 0}, {33, 1}, {66, 2}, {100, 0}};
  EXPECT_EQ(progress, wantProgress);
  // One image: no progress at all.
  Grid->Clear();
  AddLazy(Folder.Photos(1));
  progress.clear();
  PaintNow();
  EXPECT_TRUE(progress.empty());
}

TEST_F(MViewPaint, ANarrowedCellHoldsPictureAndCaptionsAndGetsNoSelectionMark) {
  Grid->SetThumbWidth(168);
  Grid->SetThumbHeight(180);
  Grid->SetSelectionColor(0x00FF00);
  Grid->SetSelectionWidth(3);
  AddLazy(Folder.Photos(1, 400, 300));
  Grid->SetSelectedImage(0);
  RECT image{};
  int left = 0, top = 0;
  Grid->OnBeforeImageDrawEx = [&](TObject*, int, int Left, int Top, TBitmap*, RECT& ThumbRect) {
    EXPECT_EQ(ThumbRect.right, 168);
    EXPECT_EQ(ThumbRect.bottom, 180);
    ThumbRect = RECT{20, 20, 148, 160};
    left = Left;
    top = Top;
  };
  Grid->OnImageDraw2 = [&](TObject*, int, int Left, int Top, RECT ImageRect, TCanvas*) {
    EXPECT_EQ(Left, left + 20);
    EXPECT_EQ(Top, top + 20);
    image = ImageRect;
  };
  PaintNow();
  EXPECT_EQ(image.right - image.left, 128) << "the picture fits the 128 x 140 cell";
  EXPECT_EQ(image.left, left + 20);
  EXPECT_GE(image.top, top + 20);
  EXPECT_LE(image.bottom, top + 160);
  for (int x = left; x < left + 168; ++x) {
    const TIERGBPixel p = BackPixel(x, top + 1);
    EXPECT_FALSE(p.g > 200 && p.r < 60 && p.b < 60) << "no selection mark at " << x;
  }
  // Without the hook the selected cell gets its mark (1 pixel wide without the focus).
  Grid->OnBeforeImageDrawEx = nullptr;
  Grid->OnImageDraw2 = nullptr;
  PaintNow();
  int green = 0;
  for (int x = left; x < left + 168; ++x) {
    const TIERGBPixel p = BackPixel(x, top);
    green += p.g > 150 && p.r < 100 && p.b < 100;
  }
  EXPECT_GT(green, 100);
}

TEST_F(MViewPaint, ACellWithoutPictureShowsOnlyItsBoxAndCaptions) {
  Grid->SetThumbnailsBackground(0x00FFFF);
  Grid->InsertImageKeepSelection(0);
  Grid->GetImageBottomText(0)->SetCaption("empty");
  int allDisplayed = 0;
  Grid->OnAllDisplayed = [&](TObject*) { ++allDisplayed; };
  PaintNow();
  const TIERGBPixel p = BackPixel(4 + 50, 4 + 30);
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.g, 255);
  EXPECT_EQ(p.b, 0);
  EXPECT_EQ(allDisplayed, 0) << "the image still has no picture";
}

TEST_F(MViewPaint, CaptionsAreShortenedByCharactersFromTheirChosenSide) {
  TCanvas* c = Grid->BackBuffer()->GetCanvas();
  c->Font()->SetName("Arial");
  c->Font()->SetSize(9);
  const std::string text = "@BCDEFGH";
  // Exactly as wide as the cell: unchanged. One character: never shortened.
  EXPECT_EQ(IEShortenCaption(c, text, c->TextWidth(text), 1), text);
  EXPECT_EQ(IEShortenCaption(c, "W", 1, 1), "W");
  // One step each: side 0 drops two characters at the end, side 1 one at the start.
  EXPECT_EQ(IEShortenCaption(c, text, c->TextWidth("@BCDEF..."), 0), "@BCDEF...");
  ASSERT_LT(c->TextWidth("...BCDEFGH"), c->TextWidth(text));
  EXPECT_EQ(IEShortenCaption(c, text, c->TextWidth("...BCDEFGH"), 1), "...BCDEFGH");
  // Characters, not bytes.
  const std::string wide =
      "\xE7\x85\xA7\xE7\x89\x87\xE4\xB8\x80\xE4\xBA\x8C";  // four CJK characters
  const std::string cut = IEShortenCaption(c, wide, c->TextWidth("...") + 1, 1);
  EXPECT_EQ(cut.substr(0, 3), "...");
  EXPECT_EQ((cut.size() - 3) % 3, 0u);
  // Nothing fits: the last piece that was not empty stays.
  EXPECT_EQ(IEShortenCaption(c, "ABC", 1, 0), "A...");
}

TEST_F(MViewPaint, SingleModeShowsOnlyTheCurrentFrameWithoutMark) {
  AddLazy(Folder.Photos(4));
  Grid->SetSelectedImage(0);
  std::vector<int> drawn;
  Grid->OnBeforeImageDraw = [&](TObject*, int idx, int Left, int Top, TCanvas*) {
    drawn.push_back(idx);
    EXPECT_EQ(Left, 0);
    EXPECT_EQ(Top, 0);
  };
  Grid->SetDisplayMode(mdSingle);
  PaintNow();
  EXPECT_EQ(drawn, std::vector<int>{0});
}

}  // namespace

// The application's cells: a frame of 168 x 180 whose photo box is (20, 20)-(148, 160), and a
// caption set while the cell is drawn (bold, without background). A portrait photo fills the box
// to its height less the caption's room: its lower edge and the caption's ink never meet, also
// in the first paint (the caption is set during it) and for Chinese captions.
TEST_F(MViewPaint, CaptionsAndPortraitPicturesKeepApart) {
  Grid->SetThumbWidth(168);
  Grid->SetThumbHeight(180);
  Grid->SetStyle(iemsFlat);
  Grid->SetFillThumbnail(false);
  Grid->SetBackground(clWhite);
  Grid->SetSelectionWidth(0);
  // A solid green portrait photo.
  TIEBitmap green;
  green.Allocate(120, 200, ie24RGB);
  green.Fill(0x00C000);
  gridtest::SaveImage(green, Folder.File("portrait.jpg"));
  struct TCase {
    const char* caption;
    bool bold;
  } const cases[] = {{"IMG_0003.JPG", false}, {"IMG_0003.JPG", true},
                     {"\xE7\x9B\xB8\xE5\x86\x8C+\xE5\x86\xB2\xE5\x8D\xB0", false},  // 相册+冲印
                     {"\xE7\x9B\xB8\xE5\x86\x8C+\xE5\x86\xB2\xE5\x8D\xB0", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.caption) + (c.bold ? " bold" : ""));
    // A new grid each time: the first paint is the one that sets the caption.
    delete Grid;
    Grid = new TImageryMView(Form);
    Grid->SetParent(Form);
    Grid->SetBorderStyle(TIEBorderStyle::bsNone);
    Grid->SetBounds(0, 0, 436, 340);
    Grid->SetStoreType(ietThumb);
    Grid->SetGridWidth(-1);
    Grid->SetThreadPoolSize(0);
    Grid->SetThumbWidth(168);
    Grid->SetThumbHeight(180);
    Grid->SetStyle(iemsFlat);
    Grid->SetFillThumbnail(false);
    Grid->SetBackground(clWhite);
    Grid->SetEnableImageCaching(false);
    Run();
    AddLazy({Folder.File("portrait.jpg"), Folder.File("portrait.jpg")});
    int left = 0, top = 0;
    Grid->OnBeforeImageDraw = [&](TObject*, int idx, int, int, TCanvas*) {
      TIEMText* t = Grid->GetImageBottomText(idx);
      t->SetCaption(c.caption);
      t->Font()->SetColor(clRed);
      t->Font()->SetStyle(c.bold ? TFontStyles{fsBold} : TFontStyles{});
      t->SetBackgroundStyle(bsClear);
    };
    Grid->OnBeforeImageDrawEx = [&](TObject*, int idx, int Left, int Top, TBitmap*, RECT& R) {
      R = RECT{20, 20, 148, 160};
      if (idx == 0) left = Left, top = Top;
    };
    // The picture's place in the very first paint of the first cell (the caption is set in it).
    int firstPictureBottom = -1;
    Grid->OnImageDraw2 = [&](TObject*, int idx, int, int, RECT ImageRect, TCanvas*) {
      if (idx == 0 && firstPictureBottom < 0) firstPictureBottom = ImageRect.bottom;
    };
    PaintNow();
    int lastGreen = -1, firstRed = 1 << 20;
    for (int y = top + 20; y < top + 160; ++y)
      for (int x = left + 20; x < left + 148; ++x) {
        const TIERGBPixel p = BackPixel(x, y);
        if (p.g > 140 && p.r < 90 && p.b < 90) lastGreen = std::max(lastGreen, y);
        if (p.r > 140 && p.g < 120 && p.b < 120) firstRed = std::min(firstRed, y);
      }
    ASSERT_GE(lastGreen, 0);
    ASSERT_LT(firstRed, 1 << 20);
    EXPECT_LT(lastGreen, firstRed - 1) << "picture to row " << lastGreen << ", caption from row " << firstRed;
    EXPECT_LT(firstPictureBottom, firstRed - 1) << "in the first paint";
  }
}

// A keyboard user sees where the keys go: Tab into the grid marks its current image with a focus
// rectangle around the cell (also when a hook draws the cells and no selection mark is drawn);
// the arrows move it with the selection, and it goes when the focus leaves.
TEST_F(MViewPaint, TheFocusedGridMarksItsCurrentImage) {
  AddLazy(Folder.Photos(8));
  Grid->OnBeforeImageDrawEx = [](TObject*, int, int, int, TBitmap*, RECT& R) {
    R = RECT{6, 6, R.right - 6, R.bottom - 6};
  };
  auto* edit = new TEdit(Form);
  edit->SetParent(Form);
  edit->SetBounds(450, 10, 100, 21);
  Grid->SetTabStop(true);  // as the application's grid
  Grid->SetSelectedImage(4);
  edit->SetFocus();
  Run();
  // The back buffer's pixels, and which of them differ from an earlier copy.
  auto pixels = [&] {
    PaintNow();
    std::vector<TIERGBPixel> p;
    for (int y = 0; y < Grid->ClientHeight(); ++y)
      for (int x = 0; x < Grid->ClientWidth(); ++x) p.push_back(BackPixel(x, y));
    return p;
  };
  struct TDiff {
    int Count = 0;
    RECT Box{1 << 20, 1 << 20, -1, -1};
  };
  auto diff = [&](const std::vector<TIERGBPixel>& A, const std::vector<TIERGBPixel>& B) {
    TDiff d;
    const int w = Grid->ClientWidth();
    for (size_t i = 0; i < A.size(); ++i) {
      if (A[i].r == B[i].r && A[i].g == B[i].g && A[i].b == B[i].b) continue;
      const int x = static_cast<int>(i) % w, y = static_cast<int>(i) / w;
      ++d.Count;
      d.Box = RECT{std::min<int>(d.Box.left, x), std::min<int>(d.Box.top, y),
                   std::max<int>(d.Box.right, x + 1), std::max<int>(d.Box.bottom, y + 1)};
    }
    return d;
  };
  auto cellOf = [&](int Idx) {
    const int l = Grid->GetImageX(Idx) - Grid->ViewX(), t = Grid->GetImageY(Idx) - Grid->ViewY();
    return RECT{l, t, l + Grid->ThumbWidth(), t + Grid->ThumbHeight()};
  };
  const std::vector<TIERGBPixel> unfocused = pixels();
  Key(VK_TAB);
  ASSERT_TRUE(Grid->Focused());
  const std::vector<TIERGBPixel> focused = pixels();
  TDiff d = diff(unfocused, focused);
  // A dotted rectangle just around cell 4: every other pixel of its outline.
  const RECT c4 = cellOf(4);
  EXPECT_GT(d.Count, Grid->ThumbWidth() + Grid->ThumbHeight() - 20);
  EXPECT_EQ(d.Box.left, c4.left - 2);
  EXPECT_EQ(d.Box.top, c4.top - 2);
  EXPECT_EQ(d.Box.right, c4.right + 2);
  EXPECT_EQ(d.Box.bottom, c4.bottom + 2);
  // The arrow moves the selection and the mark with it (the hook draws selected cells as any).
  Key(VK_RIGHT);
  ASSERT_EQ(Grid->SelectedImage(), 5);
  d = diff(unfocused, pixels());
  const RECT c5 = cellOf(5);
  EXPECT_GT(d.Count, Grid->ThumbWidth() + Grid->ThumbHeight() - 20);
  EXPECT_EQ(d.Box.left, c5.left - 2);
  EXPECT_EQ(d.Box.right, c5.right + 2);
  // Tab on: the mark goes.
  Key(VK_TAB);
  ASSERT_TRUE(edit->Focused());
  EXPECT_EQ(diff(unfocused, pixels()).Count, 0);
}

namespace {

// The grid's client area as the window shows it and as its back buffer holds it.
struct TGridPixels {
  std::vector<uint32_t> Screen;
  std::vector<TIERGBPixel> Back;
};

TGridPixels GridPixels(TImageryMView* Grid) {
  // Test code is compiled without optimisation: the pixels are read into vectors of their final
  // size, a row at a time, so the cost is the grid's paint and not this copy.
  TGridPixels p;
  HBITMAP shot = RenderWindowToBitmap(Grid->Handle());  // paints what waits first
  if (shot == nullptr) return p;
  const TGdiSurface* s = GetBitmapSurface(shot);
  const int w = Grid->ClientWidth(), h = Grid->ClientHeight();
  p.Screen.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    uint32_t* row = p.Screen.data() + static_cast<size_t>(y) * w;
    std::memcpy(row, s->Row(y), static_cast<size_t>(w) * 4);
    for (int x = 0; x < w; ++x) row[x] &= 0xFFFFFF;
  }
  DeleteObject(shot);
  p.Back.resize(static_cast<size_t>(w) * h);
  TIEBitmap* back = Grid->BackBuffer();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.Back[static_cast<size_t>(y) * w + x] = back->GetPixelRGB(x, y);
  return p;
}

// How many pixels differ between two pictures of the grid, on screen and in the back buffer.
std::pair<long, long> Differences(const TGridPixels& A, const TGridPixels& B) {
  if (A.Screen.size() != B.Screen.size() || A.Back.size() != B.Back.size()) return {-1, -1};
  long screen = 0, back = 0;
  for (size_t i = 0; i < A.Screen.size(); ++i) screen += A.Screen[i] != B.Screen[i];
  for (size_t i = 0; i < A.Back.size(); ++i)
    back += A.Back[i].r != B.Back[i].r || A.Back[i].g != B.Back[i].g || A.Back[i].b != B.Back[i].b;
  return {screen, back};
}

}  // namespace

// A paint of part of the grid draws only the cells whose drawing reaches into it (a selected
// and focused cell's marks reach further into the gaps than a plain cell's border), and leaves
// the window and the back buffer exactly as a paint of the whole grid would.
TEST_F(MViewPaint, APaintOfAPartDrawsOnlyTheCellsItTouchesAndLooksAsTheWholePaint) {
  AddLazy(Folder.Photos(10));
  Grid->SetBackground(0x404040);
  Grid->SetThumbnailsBorderWidth(1);
  Grid->SetThumbnailsBorderColor(0x808080);
  Grid->SetSelectionWidth(3);
  Grid->SetEnableMultiSelect(true);
  Grid->SetSelectedImage(5);
  Grid->SetTabStop(true);
  Grid->SetFocus();
  Run();
  ASSERT_TRUE(Grid->Focused());
  for (int i = 0; i < 10; ++i) Grid->GetImageBottomText(i)->SetCaption("photo " + std::to_string(i));
  std::vector<int> drawn;
  Grid->OnImageDraw = [&](TObject*, int idx, int, int, TCanvas*) { drawn.push_back(idx); };
  PaintNow();
  ASSERT_EQ(drawn.size(), 10u);
  ASSERT_EQ(Grid->PaintedCells(), 10);
  auto cell = [&](int Idx) {
    const int l = Grid->GetImageX(Idx) - Grid->ViewX(), t = Grid->GetImageY(Idx) - Grid->ViewY();
    return RECT{l, t, l + Grid->ThumbWidth(), t + Grid->ThumbHeight()};
  };
  // 4 columns of 100 x 100 cells, 4 pixels apart.
  const RECT c1 = cell(1), c5 = cell(5), c6 = cell(6), c0 = cell(0);
  struct TCase {
    const char* Name;
    RECT Area;
    std::vector<int> Cells;
  } const cases[] = {
      {"inside a cell", RECT{c6.left + 40, c6.top + 40, c6.left + 50, c6.top + 50}, {6}},
      {"a gap no mark reaches", RECT{c1.right + 1, c1.top + 30, c1.right + 3, c1.top + 60}, {}},
      {"a gap and both borders", RECT{c1.right, c1.top + 30, c1.right + 4, c1.top + 60}, {1, 2}},
      {"the gap beside the selected cell", RECT{c5.right + 1, c5.top + 30, c5.right + 2, c5.top + 60},
       {5}},
      {"the corner of four cells", RECT{c0.right - 5, c0.bottom - 5, c0.right + 9, c0.bottom + 9},
       {0, 1, 4, 5}},
      {"a caption", RECT{c6.left, c6.bottom - 12, c6.right, c6.bottom}, {6}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    drawn.clear();
    InvalidateRect(Grid->Handle(), &c.Area, FALSE);
    UpdateWindow(Grid->Handle());
    EXPECT_EQ(drawn, c.Cells);
    EXPECT_EQ(Grid->PaintedCells(), static_cast<int>(c.Cells.size()));
    const TGridPixels part = GridPixels(Grid);
    PaintNow();
    EXPECT_EQ(Differences(part, GridPixels(Grid)), std::make_pair(0L, 0L));
  }
  Grid->OnImageDraw = nullptr;
}

// While the grid keeps no display thumbnails, what a paint fitted to a cell is kept for the next
// paints; a changed photo is never shown from it. Each change is compared with a paint that
// has every kept picture dropped.
TEST_F(MViewPaint, AKeptCellPictureIsMadeAnewWhenItsPhotoChanges) {
  const auto names = Folder.Photos(6);
  AddLazy(names);
  Grid->SetEnableImageCaching(false);
  Grid->SetSelectionWidth(0);
  TIEBitmap other;
  gridtest::MakePhoto(other, 90, 160, 33);
  struct TCase {
    const char* Name;
    std::function<void()> Change;
  } const cases[] = {
      {"another picture stored", [&] { Grid->SetImageBitmap(2, &other); }},
      {"reloaded from its rewritten file",
       [&] {
         gridtest::SaveImage(other, names[2]);
         Grid->UpdateImage(2);
       }},
      {"changed through the bitmap handed out",
       [&] {
         TIEBitmap* b = Grid->GetImagePicture(2);
         ASSERT_NE(b, nullptr);
         b->Fill(0x00FFFF);
         Grid->ReleaseImagePicture(2);
       }},
      {"changed while the selected image's bitmap is out",
       [&] {
         Grid->SetSelectedImage(2);
         TIEBitmap* b = Grid->GetIEBitmap();
         ASSERT_NE(b, nullptr);
         b->Fill(0xFF00FF);
         Grid->SetSelectedImage(3);  // hands the bitmap back
       }},
      {"cells of another size",
       [&] {
         Grid->SetThumbWidth(80);
         Grid->SetThumbHeight(70);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PaintNow();
    PaintNow();  // the kept pictures drawn
    const TGridPixels before = GridPixels(Grid);
    c.Change();
    Grid->Invalidate();
    const TGridPixels changed = GridPixels(Grid);
    EXPECT_GT(Differences(before, changed).second, 100) << "the change shows";
    Grid->DropAllDisplayThumbnails();
    PaintNow();
    EXPECT_EQ(Differences(changed, GridPixels(Grid)), std::make_pair(0L, 0L));
  }
}

// A change of the selection or of the focus paints again only the cells whose marks it changes,
// and the grid then looks as a paint of everything makes it; a change that moves the cells (the
// view scrolled to the selection) paints everything.
TEST_F(MViewPaint, ASelectionOrFocusChangeRepaintsOnlyTheCellsItMarks) {
  AddLazy(Folder.Photos(30));
  Grid->SetSelectionWidth(3);
  Grid->SetEnableMultiSelect(true);
  Grid->SetTabStop(true);
  auto* edit = new TEdit(Form);
  edit->SetParent(Form);
  edit->SetBounds(450, 10, 100, 21);
  Grid->SetSelectedImage(5);
  Grid->SetFocus();
  Run();
  std::vector<int> drawn;
  Grid->OnImageDraw = [&](TObject*, int idx, int, int, TCanvas*) { drawn.push_back(idx); };
  PaintNow();
  const int visible = static_cast<int>(drawn.size());
  ASSERT_GE(visible, 12);
  struct TCase {
    const char* Name;
    std::function<void()> Change;
    std::vector<int> Cells;  // empty: every cell on screen
  } const cases[] = {
      {"another image selected", [&] { Grid->SetSelectedImage(6); }, {5, 6}},
      {"the arrow key", [&] { Key(VK_LEFT); }, {5, 6}},
      {"a click", [&] { Click(CellCentre(2).x, CellCentre(2).y); }, {2, 5}},
      {"a control-click", [&] {
         POINT s = Grid->ClientToScreen(CellCentre(7));
         InjectKey(VK_CONTROL, true);
         InjectMouseButton(s.x, s.y, 0, true);
         InjectMouseButton(s.x, s.y, 0, false);
         InjectKey(VK_CONTROL, false);
         Run();
       }, {2, 7}},
      {"the focus gone", [&] { edit->SetFocus(); }, {2, 7}},
      {"the focus back", [&] { Grid->SetFocus(); }, {2, 7}},
      {"nothing selected", [&] { Grid->DeselectNone(); }, {2, 7}},
      {"a selection scrolled into view", [&] { Grid->SetSelectedImage(29); Grid->CenterSelected(); },
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PaintNow();
    drawn.clear();
    c.Change();
    Run();
    UpdateWindow(Grid->Handle());
    std::sort(drawn.begin(), drawn.end());
    if (c.Cells.empty())
      EXPECT_GE(static_cast<int>(drawn.size()), visible - 4);
    else
      EXPECT_EQ(drawn, c.Cells);
    const TGridPixels part = GridPixels(Grid);
    PaintNow();
    EXPECT_EQ(Differences(part, GridPixels(Grid)), std::make_pair(0L, 0L));
  }
  Grid->OnImageDraw = nullptr;
}

// A wheel click moves the rows of the back buffer with the cells and draws only the cells that
// reach into the rows it uncovered or the few rows at the other edge (and those that were waiting
// for a paint, where they moved to); the window and the back buffer then look exactly as a paint
// of everything makes them.
TEST_F(MViewPaint, AWheelClickDrawsOnlyTheRowsItUncoversAndLooksAsTheWholePaint) {
  AddLazy(Folder.Photos(40));
  Grid->SetSelectionWidth(3);
  Grid->SetThumbnailsBorderWidth(1);
  Grid->SetThumbnailsBorderColor(0x808080);
  Grid->SetSelectedImage(4);
  SetFocus(Grid->Handle());
  Run();
  std::vector<int> drawn;
  Grid->OnImageDraw = [&](TObject*, int idx, int, int, TCanvas*) { drawn.push_back(idx); };
  auto wheel = [&](int Delta) {
    const POINT at = Grid->ClientToScreen(POINT{20, 20});
    InjectMouseWheel(at.x, at.y, Delta);
    Run();
    UpdateWindow(Grid->Handle());
  };
  int waiting = -1;
  struct TCase {
    const char* Name;
    std::function<void()> Change;
  } const cases[] = {
      {"down", [&] { wheel(-WHEEL_DELTA); }},
      // A cell whose caption changed waits for its paint when the click comes.
      {"down with a cell waiting for a paint",
       [&] {
         for (int i = 0; i < Grid->GetImageCount() && waiting < 0; ++i)
           if (Grid->CellVisibility(i) == 2) waiting = i + 1;
         Grid->GetImageBottomText(waiting)->SetCaption("changed");
         const int x = Grid->GetImageX(waiting) - Grid->ViewX(), y = Grid->GetImageY(waiting) - Grid->ViewY();
         const RECT r{x - 4, y - 4, x + Grid->ThumbWidth() + 4, y + Grid->ThumbHeight() + 4};
         InvalidateRect(Grid->Handle(), &r, FALSE);
         wheel(-WHEEL_DELTA);
       }},
      {"up", [&] { wheel(WHEEL_DELTA); }},
      {"up to the top", [&] { wheel(WHEEL_DELTA); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PaintNow();
    PaintNow();  // the kept pictures drawn
    std::vector<int> visible;
    for (int i = 0; i < Grid->GetImageCount(); ++i)
      if (Grid->IsCellOnScreen(i)) visible.push_back(i);
    const int viewY = Grid->ViewY(), selected = Grid->SelectedImage();
    drawn.clear();
    c.Change();
    const int moved = Grid->ViewY() - viewY;
    ASSERT_NE(moved, 0);
    const int ch = Grid->ClientHeight();
    // The rows the move uncovered, in client coordinates.
    const int top = moved > 0 ? ch - moved : 0, bottom = moved > 0 ? ch : -moved;
    ASSERT_FALSE(drawn.empty());
    EXPECT_LT(drawn.size(), visible.size());
    // And a few rows at the other edge, where the cells that left the screen drew their borders.
    const int edgeTop = moved > 0 ? 0 : ch - 8, edgeBottom = moved > 0 ? 8 : ch;
    for (int idx : drawn) {
      const int y = Grid->GetImageY(idx) - Grid->ViewY();
      auto into = [&](int Top, int Bottom) { return y - 8 < Bottom && y + Grid->ThumbHeight() + 8 > Top; };
      const bool reaches = into(top, bottom) || into(edgeTop, edgeBottom);
      const bool marked = idx == selected || idx == waiting;
      EXPECT_TRUE(reaches || marked) << "cell " << idx << " drawn again";
    }
    const TGridPixels moved1 = GridPixels(Grid);
    PaintNow();
    EXPECT_EQ(Differences(moved1, GridPixels(Grid)), std::make_pair(0L, 0L));
  }
  Grid->OnImageDraw = nullptr;
}

// Once a paint has drawn a cell, the decoding workers fit the next pictures to the cells' picture
// area ahead and the paint only copies them; what the window shows is what the paint's own
// fitting gives (every kept picture dropped and fitted again). A picture area that changed after
// the workers began (a hook narrowing the cells) is fitted by the paint, so are the pictures of
// a grid that keeps display thumbnails.
TEST_F(MViewPaint, PicturesTheWorkersFittedLookAsThoseThePaintFits) {
  auto names = Folder.Photos(8, 200, 150);
  TIEBitmap portrait;
  gridtest::MakePhoto(portrait, 90, 170, 5);
  gridtest::SaveImage(portrait, Folder.File("portrait.jpg"));
  names[3] = Folder.File("portrait.jpg");
  Grid->SetEnableImageCaching(false);
  Grid->SetParallelDecoding(true);
  Grid->SetDecodeThreads(3);
  Grid->SetPaintWaitLimit(0);
  Grid->SetSelectionWidth(0);
  Grid->OnBeforeImageDraw = [&](TObject*, int idx, int, int, TCanvas*) {
    Grid->GetImageBottomText(idx)->SetCaption("photo " + std::to_string(idx));
  };
  int inset = 0;
  Grid->OnBeforeImageDrawEx = [&](TObject*, int, int, int, TBitmap*, RECT& R) {
    InflateRect(&R, -inset, -inset);
  };
  AddLazy({names[0]});
  PaintNow();
  ASSERT_EQ(Grid->CellsFittedInPaint(), 1) << "nothing drawn before: the paint fits the first";
  struct TCase {
    const char* Name;
    int Inset;
    bool Caching;
    int FittedInPaint;
  } const cases[] = {
      {"the area the workers fitted to", 0, false, 0},
      {"narrower cells", 12, false, 8},
      {"the narrower cells' area", 12, false, 0},
      {"display thumbnails kept", 12, true, 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Grid->Clear();
    Grid->SetEnableImageCaching(c.Caching);
    inset = c.Inset;
    AddLazy(names);
    PaintNow();
    EXPECT_EQ(Grid->CellsFittedInPaint(), c.FittedInPaint);
    const TGridPixels fitted = GridPixels(Grid);
    Grid->DropAllDisplayThumbnails();
    PaintNow();
    EXPECT_EQ(Differences(fitted, GridPixels(Grid)), std::make_pair(0L, 0L));
  }
  Grid->OnBeforeImageDraw = nullptr;
  Grid->OnBeforeImageDrawEx = nullptr;
}

// A DoubleBuffered grid paints straight into its window: its back buffer already holds the whole
// picture, so a buffer of the class library's would only copy it once more. It looks as without
// the property, whole or in parts, and the property keeps its value.
TEST_F(MViewPaint, ADoubleBufferedGridPaintsStraightIntoItsWindow) {
  AddLazy(Folder.Photos(10));
  PaintNow();
  const TGridPixels plain = GridPixels(Grid);
  Grid->SetDoubleBuffered(true);
  HWND target = nullptr;
  Grid->OnImageDraw = [&](TObject*, int, int, int, TCanvas*) {
    target = WindowFromDC(Grid->Canvas()->Handle());
  };
  PaintNow();
  EXPECT_EQ(target, Grid->Handle());
  EXPECT_TRUE(Grid->DoubleBuffered());
  EXPECT_EQ(Differences(plain, GridPixels(Grid)), std::make_pair(0L, 0L));
  const RECT part{Grid->GetImageX(6) + 10, Grid->GetImageY(6) + 10, Grid->GetImageX(6) + 40,
                  Grid->GetImageY(6) + 40};
  target = nullptr;
  InvalidateRect(Grid->Handle(), &part, FALSE);
  UpdateWindow(Grid->Handle());
  EXPECT_EQ(target, Grid->Handle());
  EXPECT_EQ(Differences(plain, GridPixels(Grid)), std::make_pair(0L, 0L));
  Grid->OnImageDraw = nullptr;
}

// A new back buffer (the grid resized) is painted whole: the grid looks as it did at that size
// before, whether or not the buffer was filled before the paint, with every background style.
TEST_F(MViewPaint, ANewBackBufferLooksAsTheOldOneAtItsSize) {
  AddLazy(Folder.Photos(6));
  const int w = Grid->Width(), h = Grid->Height();
  for (TIEBackgroundStyle style :
       {iebsSolid, iebsGradient, iebsChessboard, iebsDiagonals, iebsHorizontal, iebsVertical,
        iebsFDiagonal, iebsBDiagonal, iebsCross, iebsDiagCross}) {
    SCOPED_TRACE(static_cast<int>(style));
    Grid->SetBackgroundStyle(style);
    PaintNow();
    const TGridPixels before = GridPixels(Grid);
    Grid->SetBounds(Grid->Left(), Grid->Top(), w - 37, h - 23);
    PaintNow();
    Grid->SetBounds(Grid->Left(), Grid->Top(), w, h);
    PaintNow();
    EXPECT_EQ(Differences(before, GridPixels(Grid)), std::make_pair(0L, 0L));
  }
  Grid->SetBackgroundStyle(iebsSolid);
}

// A hatched background draws only its lines. Between them the grid shows the white of a new back
// buffer, never pictures of an earlier paint: cells that a resize or a scroll moved, or an image
// removed, leave nothing behind, on screen or in the back buffer.
TEST_F(MViewPaint, BetweenTheLinesOfAHatchedBackgroundNoOldPictureShows) {
  const std::vector<std::string> photos = Folder.Photos(14);
  constexpr uint32_t kLines = 0x404040;
  Grid->SetBackground(static_cast<TColor>(kLines));
  const int w = Grid->Width(), h = Grid->Height();
  const struct {
    const char* Name;
    std::function<void()> Change;
  } cases[] = {
      {"grown", [&] { Grid->SetBounds(Grid->Left(), Grid->Top(), w + 130, h + 20); }},
      {"shrunk", [&] { Grid->SetBounds(Grid->Left(), Grid->Top(), w - 120, h - 70); }},
      {"scrolled",
       [&] {
         Grid->SetViewY(70);
         EXPECT_EQ(Grid->ViewY(), 70);
       }},
      {"an image removed", [&] { Grid->DeleteImage(0); }},
  };
  // Pixels of the background (outside every cell) neither of the lines' colour nor white, counted
  // on screen and in the back buffer.
  auto stale = [&] {
    std::vector<RECT> cells;
    for (int i = 0; i < Grid->GetImageCount(); ++i) {
      const int l = Grid->GetImageX(i) - Grid->ViewX(), t = Grid->GetImageY(i) - Grid->ViewY();
      cells.push_back(RECT{l, t, l + Grid->ThumbWidth(), t + Grid->ThumbHeight()});
    }
    const TGridPixels p = GridPixels(Grid);
    const int cw = Grid->ClientWidth(), ch = Grid->ClientHeight();
    // The pixels inside a cell, marked once per cell rather than asked of every cell per pixel.
    std::vector<char> inCell(static_cast<size_t>(cw) * ch, 0);
    for (const RECT& r : cells)
      for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, ch); ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, cw); ++x)
          inCell[static_cast<size_t>(y) * cw + x] = 1;
    std::pair<long, long> n{0, 0};
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        const size_t i = static_cast<size_t>(y) * cw + x;
        if (inCell[i]) continue;
        n.first += p.Screen[i] != kLines && p.Screen[i] != 0xFFFFFF;
        const TIERGBPixel b = p.Back[i];
        n.second += !(b.r == b.g && b.g == b.b && (b.r == 0x40 || b.r == 0xFF));
      }
    return n;
  };
  for (TIEBackgroundStyle style :
       {iebsHorizontal, iebsVertical, iebsFDiagonal, iebsBDiagonal, iebsCross, iebsDiagCross}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + ", style " + std::to_string(static_cast<int>(style)));
      Grid->Clear();
      AddLazy(photos);
      Grid->SetBounds(Grid->Left(), Grid->Top(), w, h);
      Grid->SetViewY(0);
      Grid->SetBackgroundStyle(style);
      PaintNow();
      EXPECT_EQ(stale(), std::make_pair(0L, 0L)) << "before the change";
      c.Change();
      PaintNow();
      EXPECT_EQ(stale(), std::make_pair(0L, 0L));
    }
  }
  Grid->SetBounds(Grid->Left(), Grid->Top(), w, h);
  Grid->SetBackgroundStyle(iebsSolid);
}
