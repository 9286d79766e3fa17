// Fonts, pens, brushes, canvases, graphics, pictures, metafiles and bitmaps as scripts see them.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/rtl/sysutils.h"
#include "platform/vcl/graphics.h"
#include "script/bindings/sc_ibindings.h"
#include "script/sc_iinterpreter.h"
#include "script/sc_ibindhelpers.h"
#include "script/sc_isysrtti.h"

namespace {

using scbind::Obj;
using scbind::Ref;
using scbind::Self;

// Publishes the drawing classes to the script engine and carries out what scripts ask of them.
// Construction registers colour constants, enumerations, classes and members, tying each member to
// a callback that leads back into CallMethod, GetProp or SetProp. Those choose a branch by the
// class a member was registered on, then by its upper-case name, and turn script values into
// native arguments and results back into script values. The callbacks capture this object, so its
// registered items must not outlive it. scStartGraphicsRTTI creates the single shared instance and
// scStopGraphicsRTTI deletes it.
class TGraphicsFunctions : public TObject {
public:
  explicit TGraphicsFunctions(TscScript* S);
  ~TGraphicsFunctions() override {
    // The registered callbacks hold a plain pointer to this object, so the items go before it
    // does. With no global script left there is nothing to unregister from.
    if (TscScript* s = scGlobalScript()) s->RemoveItems(this);
  }
  Variant CallMethod(TObject* Instance, TClass C, const std::string& N, TscArgs& P);
  Variant GetProp(TObject* Instance, TClass C, const std::string& N);
  void SetProp(TObject* Instance, TClass C, const std::string& N, const Variant& V);
};

// Non-null while the drawing classes are registered; the start function tests it so that the items
// are not added twice.
TGraphicsFunctions* gGraphicsFunctions = nullptr;

TGraphicsFunctions::TGraphicsFunctions(TscScript* S) {
  // Items added from here to the end of the constructor belong to this object, which is how
  // RemoveItems(this) can find them again.
  S->Registrar = this;
  auto m = [this](TObject* I, TClass C, const std::string& N, TscArgs& P) {
    return CallMethod(I, C, N, P);
  };
  auto g = [this](TObject* I, TClass C, const std::string& N) { return GetProp(I, C, N); };
  auto s = [this](TObject* I, TClass C, const std::string& N, const Variant& V) {
    SetProp(I, C, N, V);
  };
  // The native constants are widened through uint32_t before int64_t so that the sign does not
  // spread: the bit pattern 0x80000005 reaches scripts as 2147483653, not as -2147483643.
  // PIXELS.SET therefore reads its colour as a 64-bit value and narrows it afterwards.
  const std::pair<const char*, TColor> colors[] = {
      {"clBlack", clBlack},
      {"clMaroon", clMaroon},
      {"clGreen", clGreen},
      {"clOlive", clOlive},
      {"clNavy", clNavy},
      {"clPurple", clPurple},
      {"clTeal", clTeal},
      {"clGray", clGray},
      {"clSilver", clSilver},
      {"clRed", clRed},
      {"clLime", clLime},
      {"clYellow", clYellow},
      {"clBlue", clBlue},
      {"clFuchsia", clFuchsia},
      {"clAqua", clAqua},
      {"clWhite", clWhite},
      {"clMoneyGreen", clMoneyGreen},
      {"clSkyBlue", clSkyBlue},
      {"clCream", clCream},
      {"clMedGray", clMedGray},
      {"clActiveBorder", clActiveBorder},
      {"clActiveCaption", clActiveCaption},
      {"clAppWorkSpace", clAppWorkSpace},
      {"clBackground", clBackground},
      {"clBtnFace", clBtnFace},
      {"clBtnHighlight", clBtnHighlight},
      {"clBtnShadow", clBtnShadow},
      {"clBtnText", clBtnText},
      {"clCaptionText", clCaptionText},
      {"clDefault", clDefault},
      {"clGradientActiveCaption", clGradientActiveCaption},
      {"clGradientInactiveCaption", clGradientInactiveCaption},
      {"clGrayText", clGrayText},
      {"clHighlight", clHighlight},
      {"clHighlightText", clHighlightText},
      {"clHotLight", clHotLight},
      {"clInactiveBorder", clInactiveBorder},
      {"clInactiveCaption", clInactiveCaption},
      {"clInactiveCaptionText", clInactiveCaptionText},
      {"clInfoBk", clInfoBk},
      {"clInfoText", clInfoText},
      {"clMenu", clMenu},
      {"clMenuBar", clMenuBar},
      {"clMenuHighlight", clMenuHighlight},
      {"clMenuText", clMenuText},
      {"clNone", clNone},
      {"clScrollBar", clScrollBar},
      {"cl3DDkShadow", cl3DDkShadow},
      {"cl3DLight", cl3DLight},
      {"clWindow", clWindow},
      {"clWindowFrame", clWindowFrame},
      {"clWindowText", clWindowText}};
  // System colours carry the top bit: as script integers they are the unsigned values.
  for (const auto& c : colors)
    S->AddConst(c.first, "Integer", Variant(static_cast<int64_t>(static_cast<uint32_t>(c.second))));
  S->AddEnumSet("TFontStyles", "fsBold, fsItalic, fsUnderline, fsStrikeout");
  S->AddEnum("TFontPitch", "fpDefault, fpVariable, fpFixed");
  S->AddEnum("TPenStyle",
             "psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame");
  S->AddEnum("TPenMode",
             "pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, "
             "pmMergeNotPen, "
             "pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor");
  S->AddEnum(
      "TBrushStyle",
      "bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross");

  // TPersistent is not registered here but by the base class bindings. AddClass can yield null,
  // and the members are then skipped.
  for (TClass c : {TFont::StaticClass(), TPen::StaticClass(), TBrush::StaticClass()})
    if (TscClassVariable* cv = S->AddClass(c, "TPersistent"))
      cv->AddConstructor("constructor Create", m);
  if (TscClassVariable* c = S->AddClass(TCanvas::StaticClass(), "TPersistent")) {
    c->AddConstructor("constructor Create", m);
    for (const char* d :
         {"procedure Draw(X, Y: Integer; Graphic: TGraphic)",
          "procedure Ellipse(X1, Y1, X2, Y2: Integer)", "procedure LineTo(X, Y: Integer)",
          "procedure MoveTo(X, Y: Integer)", "procedure Rectangle(X1, Y1, X2, Y2: Integer)",
          "procedure RoundRect(X1, Y1, X2, Y2, X3, Y3: Integer)",
          "procedure StretchDraw(X1, Y1, X2, Y2: Integer; Graphic: TGraphic)",
          "function TextHeight(const Text: string): Integer",
          "procedure TextOut(X, Y: Integer; const Text: string)",
          "function TextWidth(const Text: string): Integer"})
      c->AddMethod(d, m);
    // Indexed properties go through the method callback, not the property ones. A read arrives as
    // PIXELS.GET with X and Y in P[0] and P[1]; a write arrives as PIXELS.SET with the colour
    // after them in P[2]. The final false leaves the property writable.
    c->AddIndexProperty("Pixels", "Integer, Integer", "TColor", m, false);
  }
  // Bitmaps and metafiles inherit these members, so a bitmap's Height still arrives with C equal
  // to TGraphic. That is why the TBitmap branch of GetProp knows nothing but the canvas.
  if (TscClassVariable* c = S->AddClass(TGraphic::StaticClass(), "TPersistent")) {
    c->AddConstructor("constructor Create", m);
    c->AddMethod("procedure LoadFromFile(const Filename: string)", m);
    c->AddMethod("procedure SaveToFile(const Filename: string)", m);
    c->AddProperty("Height", "Integer", g, s);
    c->AddProperty("Width", "Integer", g, s);
  }
  if (TscClassVariable* c = S->AddClass(TPicture::StaticClass(), "TPersistent")) {
    c->AddMethod("procedure LoadFromFile(const Filename: string)", m);
    c->AddMethod("procedure SaveToFile(const Filename: string)", m);
    // Registered without a setter, unlike the same property of TGraphic, so SetProp needs no
    // picture branch.
    c->AddProperty("Height", "Integer", g);
    c->AddProperty("Width", "Integer", g);
  }
  S->AddClass(TMetafile::StaticClass(), "TGraphic");
  // This constructor takes other parameters than the one of TCanvas, so CallMethod treats the
  // class apart before its general construction path.
  if (TscClassVariable* c = S->AddClass(TMetafileCanvas::StaticClass(), "TCanvas"))
    c->AddConstructor("constructor Create(AMetafile: TMetafile; ReferenceDevice: Integer)", m);
  if (TscClassVariable* c = S->AddClass(TBitmap::StaticClass(), "TGraphic"))
    c->AddProperty("Canvas", "TCanvas", g);
  // Cleared so that whatever is registered next is not counted as belonging to this object.
  S->Registrar = nullptr;
}

// Constructors come first because they run without an instance, while the class branches below
// demand one. A branch that returns nothing itself, such as a procedure or an unmatched name, ends
// in the 0 at the bottom.
Variant TGraphicsFunctions::CallMethod(TObject* Instance, TClass C, const std::string& N, TscArgs& P) {
  auto i32 = [&](size_t i) { return P[i].AsInteger(); };
  if (N == "CREATE") {
    // A constructor called on an existing object hands that object back and builds nothing new.
    if (Instance) return Ref(Instance);
    if (C == TMetafileCanvas::StaticClass()) {
      // Scripts pass the device context as an integer; it goes through intptr_t to reach pointer
      // width, and 0 becomes a null handle.
      auto ref = reinterpret_cast<HDC>(static_cast<intptr_t>(P[1].AsInt64()));
      return Ref(new TMetafileCanvas(Obj<TMetafile>(P[0]), ref));
    }
    // Each class's own (virtual) constructor, so a bitmap or metafile is built as such.
    TClass c = scConstructingClass();
    // The class comes from the interpreter's current construction, not from C, since C may be an
    // ancestor that merely declares the constructor. Without such a class there is nothing to
    // build.
    if (!c) throw EInvalidPointer("Invalid object reference");
    return Ref(TPendingInstance(c).Construct(nullptr));
  }
  if (C == TCanvas::StaticClass()) {
    // Self raises a script error for a nil instance before anything is drawn. Arguments keep the
    // order of the declarations, so in StretchDraw the graphic follows the four coordinates as
    // P[4]: StretchDraw(10, 20, 110, 70, G) fills RECT{10, 20, 110, 70}, an area 100 wide and 50
    // high. A graphic argument of another class is passed on as nil.
    auto* cv = Self<TCanvas>(Instance);
    if (N == "DRAW")
      cv->Draw(i32(0), i32(1), Obj<TGraphic>(P[2]));
    else if (N == "ELLIPSE")
      cv->Ellipse(i32(0), i32(1), i32(2), i32(3));
    else if (N == "LINETO")
      cv->LineTo(i32(0), i32(1));
    else if (N == "MOVETO")
      cv->MoveTo(i32(0), i32(1));
    else if (N == "RECTANGLE")
      cv->Rectangle(i32(0), i32(1), i32(2), i32(3));
    else if (N == "ROUNDRECT")
      cv->RoundRect(i32(0), i32(1), i32(2), i32(3), i32(4), i32(5));
    else if (N == "STRETCHDRAW")
      cv->StretchDraw(RECT{i32(0), i32(1), i32(2), i32(3)}, Obj<TGraphic>(P[4]));
    else if (N == "TEXTHEIGHT")
      return cv->TextHeight(VarToStr(P[0]));
    else if (N == "TEXTOUT")
      cv->TextOut(i32(0), i32(1), VarToStr(P[2]));
    else if (N == "TEXTWIDTH")
      return cv->TextWidth(VarToStr(P[0]));
    else if (N == "PIXELS.GET")
      return static_cast<int32_t>(cv->Pixels(i32(0), i32(1)));
    else if (N == "PIXELS.SET")
      cv->SetPixels(i32(0), i32(1), static_cast<TColor>(P[2].AsInt64()));
  } else if (C == TGraphic::StaticClass()) {
    auto* gr = Self<TGraphic>(Instance);
    if (N == "LOADFROMFILE")
      gr->LoadFromFile(VarToStr(P[0]));
    else if (N == "SAVETOFILE")
      gr->SaveToFile(VarToStr(P[0]));
  } else if (C == TPicture::StaticClass()) {
    auto* pic = Self<TPicture>(Instance);
    if (N == "LOADFROMFILE")
      pic->LoadFromFile(VarToStr(P[0]));
    else if (N == "SAVETOFILE")
      pic->SaveToFile(VarToStr(P[0]));
  }
  return 0;
}

Variant TGraphicsFunctions::GetProp(TObject* Instance, TClass C, const std::string& N) {
  if (C == TGraphic::StaticClass()) {
    auto* gr = Self<TGraphic>(Instance);
    if (N == "HEIGHT") return gr->Height();
    if (N == "WIDTH") return gr->Width();
  } else if (C == TPicture::StaticClass()) {
    auto* pic = Self<TPicture>(Instance);
    if (N == "HEIGHT") return pic->Height();
    if (N == "WIDTH") return pic->Width();
  } else if (C == TBitmap::StaticClass() && N == "CANVAS") {
    // The script receives a reference to the canvas the bitmap returns; drawing on it then comes
    // back through the TCanvas branch of CallMethod.
    return Ref(Self<TBitmap>(Instance)->Canvas());
  }
  return 0;
}

void TGraphicsFunctions::SetProp(TObject* Instance, TClass C, const std::string& N, const Variant& V) {
  // TGraphic is the one class registered with the setter callback here, so other classes have
  // nothing to store.
  if (C != TGraphic::StaticClass()) return;
  auto* gr = Self<TGraphic>(Instance);
  if (N == "HEIGHT")
    gr->SetHeight(V.AsInteger());
  else if (N == "WIDTH")
    gr->SetWidth(V.AsInteger());
}

}  // namespace

void scStartGraphicsRTTI() {
  // A repeated start does nothing. If there is no global script yet, the pointer stays null and a
  // later call can still register.
  if (gGraphicsFunctions) return;
  if (TscScript* s = scGlobalScript()) gGraphicsFunctions = new TGraphicsFunctions(s);
}

void scStopGraphicsRTTI() {
  // Deleting runs the destructor, which unregisters the items; a null pointer is harmless.
  // Resetting it afterwards lets the bindings be started again.
  delete gGraphicsFunctions;
  gGraphicsFunctions = nullptr;
}
