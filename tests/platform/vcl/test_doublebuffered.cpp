// A DoubleBuffered control paints into a buffer first and copies it to the window in one piece:
// the window shows the same pixels as without the buffer, for a whole paint and for a part, and
// the buffer holds only what the paint can change (the update region less the child windows).
#include <gtest/gtest.h>

#include <vector>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/gdi_surface.h"
#include "tests/platform/vcl/formtest.h"

namespace {

class DoubleBufferedTest : public FormTestBase {
protected:
  // A form with a windowed panel over part of it, a graphic shape and a label beside it, and a
  // paint handler drawing a hatched band and text across all of it.
  void Build() {
    Form->SetColor(static_cast<TColor>(RGB(200, 220, 240)));
    auto* panel = new TPanel(Form);
    panel->SetParent(Form);
    panel->SetBounds(150, 40, 200, 150);
    panel->SetCaption("Panel");
    auto* shape = new TShape(Form);
    shape->SetParent(Form);
    shape->SetBounds(20, 220, 90, 60);
    shape->Brush()->SetColor(clRed);
    auto* label = new TLabel(Form);
    label->SetParent(Form);
    label->SetBounds(20, 300, 200, 16);
    label->SetCaption("Proofs \xe6\xa0\xb7\xe5\x9b\xbe");
    Form->OnPaint = [this](TObject*) {
      TCanvas* c = Form->Canvas();
      if (TGdiSurface* s = GetDCSurface(c->Handle())) BufferWidths.push_back(s->Width);
      const RECT underPanel{160, 50, 340, 180}, besidePanel{20, 50, 140, 180};
      UnderPanelDrawable.push_back(RectVisible(c->Handle(), &underPanel) != FALSE);
      BesidePanelDrawable.push_back(RectVisible(c->Handle(), &besidePanel) != FALSE);
      c->Brush()->SetStyle(bsDiagCross);
      c->Brush()->SetColor(clNavy);
      c->Rectangle(13, 17, 460, 120);
      c->Brush()->SetStyle(bsClear);
      c->TextOut(7, 130, "Shoot 2026: 2,000 photos");
    };
    Form->Show();
    Run();
  }
  std::vector<uint32_t> Screen() {
    HBITMAP bm = RenderWindowToBitmap(Form->Handle());
    std::vector<uint32_t> v;
    BITMAP info{};
    GetObject(bm, sizeof info, &info);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    for (int y = 0; y < info.bmHeight; ++y)
      for (int x = 0; x < info.bmWidth; ++x) v.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
    return v;
  }
  // Paints the form again (all of it, or the given part) and gives what the window shows.
  std::vector<uint32_t> Repaint(const RECT* Part) {
    RECT all = Form->ClientRect();
    // The part is first painted over with the other look, so that what is compared is new.
    InvalidateRect(Form->Handle(), Part ? Part : &all, TRUE);
    UpdateWindow(Form->Handle());
    return Screen();
  }
  std::vector<int> BufferWidths;
  std::vector<bool> UnderPanelDrawable, BesidePanelDrawable;
};

TEST_F(DoubleBufferedTest, TheWindowLooksAsWithoutTheBuffer) {
  Build();
  const RECT parts[] = {{0, 0, 500, 400}, {5, 10, 140, 90}, {100, 100, 420, 260}, {11, 215, 60, 305}};
  for (const RECT& part : parts) {
    SCOPED_TRACE(testing::Message() << part.left << "," << part.top << " " << part.right << "," << part.bottom);
    Form->SetDoubleBuffered(false);
    const std::vector<uint32_t> plain = Repaint(nullptr);
    Form->SetDoubleBuffered(true);
    EXPECT_EQ(Repaint(&part), plain);
    Form->SetDoubleBuffered(false);
    Repaint(nullptr);
    Form->SetDoubleBuffered(true);
    EXPECT_EQ(Repaint(nullptr), plain);
  }
}

TEST_F(DoubleBufferedTest, TheBufferCoversOnlyWhatThePaintChanges) {
  Build();
  Form->SetDoubleBuffered(true);
  const int client = Form->ClientWidth();
  BufferWidths.clear();
  const RECT part{30, 20, 100, 60};
  Repaint(&part);
  ASSERT_EQ(BufferWidths.size(), 1u);
  EXPECT_EQ(BufferWidths[0], 70);
  // The panel's window is not the form's to paint: a part under it gives the form nothing to do.
  BufferWidths.clear();
  const RECT under{160, 50, 340, 180};
  InvalidateRect(Form->Handle(), &under, TRUE);
  UpdateWindow(Form->Handle());
  for (int w : BufferWidths) EXPECT_LT(w, client);
}

// Within the buffer only what the window shows is drawn: the box around the update region holds
// the panel's window too, which the form's erase and paint filled for nothing (a full-screen
// form covered by its panels filled and copied eight megabytes at its first paint).
TEST_F(DoubleBufferedTest, WithinTheBufferOnlyWhatTheWindowShowsIsDrawn) {
  Build();
  Form->SetDoubleBuffered(true);
  UnderPanelDrawable.clear();
  BesidePanelDrawable.clear();
  Repaint(nullptr);
  ASSERT_EQ(UnderPanelDrawable.size(), 1u);
  EXPECT_FALSE(UnderPanelDrawable[0]);
  EXPECT_TRUE(BesidePanelDrawable[0]);
  // Without the buffer the window's own DC says the same.
  Form->SetDoubleBuffered(false);
  UnderPanelDrawable.clear();
  Repaint(nullptr);
  ASSERT_EQ(UnderPanelDrawable.size(), 1u);
  EXPECT_FALSE(UnderPanelDrawable[0]);
}

}  // namespace
