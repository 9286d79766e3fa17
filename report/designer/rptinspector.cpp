/*
 * Shows the properties and events of the selected objects as a grid that it paints itself, with
 * one real edit box and its button laid over the current row. SetObjects builds the two property
 * lists, AddRows flattens the shown one into FRows, and the row number then serves painting, mouse
 * hits and the edit box alike. A new value goes through the row's property editor, and Modified
 * then reports it to the owner. FRows holds bare pointers into the lists, so replacing a list or
 * expanding a row calls for BuildRows, then Layout. FLocked, FPlacingEditors and FUpdatingObjects
 * hold back handlers that the code's own steps would set off.
 */
#include "report/designer/rptinspector.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/lists.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls_misc.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/menus.h"
#include "platform/win/winuser.h"
#include "report/core/rptclass.h"
#include "report/core/rptpropeditors.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptutils.h"
#include "report/designer/rptdesigneditors.h"
#include "report/designer/rptdesignselectors.h"
#include "report/designer/rptdesigntexts.h"

// The value box of the current row: an edit without a border, so that it fills the row.
class TInspEdit : public TEdit {
  ORV_CLASS(TInspEdit, TEdit)
public:
  explicit TInspEdit(TComponent* AOwner) : TEdit(AOwner) {}

protected:
  // The base class fills in the styles first, then both kinds of border are taken out, since
  // either would draw a frame inside the row.
  void CreateParams(TCreateParams& Params) override {
    TEdit::CreateParams(Params);
    Params.ExStyle &= ~WS_EX_CLIENTEDGE;
    Params.Style &= ~WS_BORDER;
  }
};

// The value list: a thin black frame instead of the sunken edge.
class TInspList : public TListBox {
  ORV_CLASS(TInspList, TListBox)
public:
  explicit TInspList(TComponent* AOwner) : TListBox(AOwner) {}

protected:
  // Only the sunken edge is removed here. WS_BORDER adds the thin frame, whose two lines
  // OpenValueList counts in the popup's height.
  void CreateParams(TCreateParams& Params) override {
    TListBox::CreateParams(Params);
    Params.ExStyle &= ~WS_EX_CLIENTEDGE;
    Params.Style |= WS_BORDER;
  }
};

ORV_CLASS_IMPL(TInspPanel, TPanel)
ORV_CLASS_IMPL(TInspList, TListBox)
ORV_CLASS_IMPL(TInspEdit, TEdit)
ORV_CLASS_IMPL(TrptObjectInspector, TForm)

void TInspPanel::WndProc(TMessage& Message) {
  // Reports the background as erased without painting it. The paint box fills the panel and
  // PaintGrid covers all of it, so erasing first would just flicker.
  if (Message.Msg == WM_ERASEBKGND) {
    Message.Result = 1;
    return;
  }
  TPanel::WndProc(Message);
}

// Each line is a key, "=" and the text. The key is "prop" and the property name, with "." and a
// class name where that class has its own text: a font's Color finds "propColor.TFont" before
// "propColor". SetItemIndex builds the keys in the same way.
const char* rptInspectorHintLines() {
  // One help text per property name, or per name and class where one class needs its own text;
  // the inspector shows the text of the current row's property.
  return
      "propActive=数据集是否已打开。\r\n"
      "propActive.TrptHighlight=是否启用条件高亮。\r\n"
      "propAliasName=数据库别名。\r\n"
      "propAlign=对象在其所在区域中的对齐方式。\r\n"
      "propAlignment=文本的对齐方式。\r\n"
      "propAllowAllUp=同组的按钮是否可以全部弹起。\r\n"
      "propAllowEdit=预览时是否允许编辑该对象的内容。\r\n"
      "propAllowExpressions=文本中方括号内的表达式是否计算后输出。\r\n"
      "propAllowGrayed=复选框是否允许第三种（灰色）状态。\r\n"
      "propAllowHTMLTags=文本是否按HTML标签设置字体格式。\r\n"
      "propAllowSplit=区域在页末放不下时是否可以拆分到下一页。\r\n"
      "propAuthor=报表作者。\r\n"
      "propAutoSize=对象的大小是否随内容自动调整。\r\n"
      "propAutoWidth=对象的宽度是否随文本自动调整。\r\n"
      "propBackPicture=页面的背景图片。\r\n"
      "propBarType=条码的类型。\r\n"
      "propBevelInner=面板内斜边的样式。\r\n"
      "propBevelOuter=面板外斜边的样式。\r\n"
      "propBevelWidth=面板斜边的宽度。\r\n"
      "propBorder=是否打印页面边框。\r\n"
      "propBorderStyle=对话框的边框样式。\r\n"
      "propBottomMargin=页面的下边距（毫米）。\r\n"
      "propBrushStyle=填充的画刷样式。\r\n"
      "propCalcCheckSum=是否自动计算条码的校验位。\r\n"
      "propCancel=按Esc键时是否触发该按钮。\r\n"
      "propCaption=控件的标题文字。\r\n"
      "propCellFields=交叉表单元格的字段。\r\n"
      "propCellLevels=交叉表单元格的层数。\r\n"
      "propCenter=图片是否居中显示。\r\n"
      "propCharset=字体的字符集。\r\n"
      "propCharSpacing=字符之间的间距。\r\n"
      "propCheckColor=复选标记的颜色。\r\n"
      "propChecked=复选框是否被选中。\r\n"
      "propCheckStyle=复选标记的样式。\r\n"
      "propChild=与该区域一起打印的子区域。\r\n"
      "propCollate=多份打印时是否逐份打印。\r\n"
      "propColor.TFont=文本的颜色。\r\n"
      "propColor=对象的填充颜色。\r\n"
      "propColor.TrptFrame=边框线的颜色。\r\n"
      "propColor.TrptHighlight=条件成立时使用的填充颜色。\r\n"
      "propColumnFields=交叉表的列字段。\r\n"
      "propColumnGap=分栏之间的间距。\r\n"
      "propColumnLevels=交叉表的列层数。\r\n"
      "propColumns=分栏的数目。\r\n"
      "propColumnWidth=分栏的宽度。\r\n"
      "propCondition=打印该对象的条件。\r\n"
      "propCondition.TrptHighlight=应用高亮的条件表达式。\r\n"
      "propConnected=数据库是否已连接。\r\n"
      "propConvertNulls=是否把空值转换为零或空字符串。\r\n"
      "propCopies=打印的份数。\r\n"
      "propCursor=鼠标移到对象上时的光标形状。\r\n"
      "propDatabaseName=数据库的名称。\r\n"
      "propDataField=与对象相连的数据字段。\r\n"
      "propDataSet=对象使用的数据集。\r\n"
      "propDate=日期值。\r\n"
      "propDateFormat=日期的显示格式。\r\n"
      "propDecimalSeparator=数字的小数分隔符。\r\n"
      "propDefault=按回车键时是否触发该按钮。\r\n"
      "propDefHeight=对象的默认高度。\r\n"
      "propDescription=报表的说明。\r\n"
      "propDiagonal=线条是否为斜线。\r\n"
      "propDisplayFormat=数值的显示格式。\r\n"
      "propDoublePass=报表是否运行两遍（用于计算总页数）。\r\n"
      "propDown=按钮是否处于按下状态。\r\n"
      "propDownThenAcross=分栏时先向下后横向排列。\r\n"
      "propDriverName=数据库驱动程序的名称。\r\n"
      "propDropShadow=是否显示阴影。\r\n"
      "propDuplex=双面打印的方式。\r\n"
      "propEditMask=输入的格式掩码。\r\n"
      "propEnabled=控件是否可用。\r\n"
      "propEngineOptions=报表引擎的选项。\r\n"
      "propExpression=要计算并显示的表达式。\r\n"
      "propExpressionDelimiters=文本中表达式的界定符。\r\n"
      "propFieldAliases=字段的别名。\r\n"
      "propFilter=数据集的过滤条件。\r\n"
      "propFiltered=是否启用数据集的过滤。\r\n"
      "propFlowTo=文本放不下时继续输出到的对象。\r\n"
      "propFont=文本的字体。\r\n"
      "propFooterAfterEach=是否在每条数据之后打印页脚。\r\n"
      "propFormatStr=值的格式字符串。\r\n"
      "propFrame=对象的边框。\r\n"
      "propGapX=文本与左边框之间的距离。\r\n"
      "propGapY=文本与上边框之间的距离。\r\n"
      "propGlyph=按钮上的图形。\r\n"
      "propGroupIndex=按钮所属的组号。\r\n"
      "propHAlign=水平对齐方式。\r\n"
      "propHeight=对象的高度。\r\n"
      "propHideZeros=是否隐藏零值。\r\n"
      "propHighlight=对象的条件高亮。\r\n"
      "propIndexName=数据表使用的索引。\r\n"
      "propInitString=打印机的初始化字符串。\r\n"
      "propItems=列表中的项目。\r\n"
      "propKeepAspectRatio=缩放图片时是否保持宽高比。\r\n"
      "propKeepChild=区域是否与其子区域打印在同一页。\r\n"
      "propKeepFooter=是否与页脚打印在同一页。\r\n"
      "propKeepTogether=区域及其明细是否尽量打印在同一页。\r\n"
      "propKind.TrptFormat=值的格式种类。\r\n"
      "propKind=对象的种类。\r\n"
      "propLargeDesignHeight=设计时是否使用加高的页面。\r\n"
      "propLayout=按钮上图形与文字的布局。\r\n"
      "propLeft=对象的左边座标\r\n"
      "propLeftMargin=页面的左边距（毫米）。\r\n"
      "propLines=文本的行。\r\n"
      "propLineSpacing=行与行之间的间距。\r\n"
      "propLoginPrompt=连接数据库时是否显示登录对话框。\r\n"
      "propMargin=对象的边距。\r\n"
      "propMaster=主数据集。\r\n"
      "propMasterFields=主从关联的字段。\r\n"
      "propMaxLength=可以输入的最大字符数。\r\n"
      "propMaxWidth=对象的最大宽度。\r\n"
      "propMemo=对象的文本内容。\r\n"
      "propMinWidth=对象的最小宽度。\r\n"
      "propMirrorMargins=双面打印时是否镜像页边距。\r\n"
      "propModalResult=按下按钮时对话框返回的结果。\r\n"
      "propName.TFont=字体的名称。\r\n"
      "propName.TrptReportOptions=报表的名称。\r\n"
      "propName=对象名称\r\n"
      "propNumGlyphs=按钮图形中的图像个数。\r\n"
      "propOpenDataSource=运行报表时是否自动打开数据源。\r\n"
      "propOrientation=页面的方向（纵向或横向）。\r\n"
      "propOutlineText=该区域在报表大纲中显示的文本。\r\n"
      "propOutlineVisible=预览时是否显示报表大纲。\r\n"
      "propOutlineWidth=报表大纲的宽度。\r\n"
      "propPageNumbers.TrptPrintOptions=要打印的页码。\r\n"
      "propPaperHeight=纸张的高度（毫米）。\r\n"
      "propPaperWidth=纸张的宽度（毫米）。\r\n"
      "propParagraphGap=段落之间的间距。\r\n"
      "propParams.TrptBDEDatabase=数据库连接的参数。\r\n"
      "propParams=查询的参数。\r\n"
      "propParentFont=是否使用父对象的字体。\r\n"
      "propPassword=报表的密码。\r\n"
      "propPasswordChar=输入密码时显示的字符。\r\n"
      "propPicture=对象中的图片。\r\n"
      "propPicture.TrptReportOptions=在报表列表中代表报表的图片。\r\n"
      "propPosition=对象的位置。\r\n"
      "propPreviewOptions=预览窗口的选项。\r\n"
      "propPrintable=对象是否打印。\r\n"
      "propPrintChildIfInvisible=区域不打印时是否仍打印其子区域。\r\n"
      "propPrinter=报表使用的打印机。\r\n"
      "propPrintIfDetailEmpty=明细数据为空时是否仍打印该区域。\r\n"
      "propPrintIfEmpty=数据集为空时是否仍打印该页。\r\n"
      "propPrintOnFirstPage=是否在第一页打印。\r\n"
      "propPrintOnLastPage=是否在最后一页打印。\r\n"
      "propPrintOnParent=对象是否打印在父对象上。\r\n"
      "propPrintOnPreviousPage=是否从上一页的剩余空间开始打印该页。\r\n"
      "propPrintOptions=打印的选项。\r\n"
      "propPrintPages=要打印的页面（全部、奇数页或偶数页）。\r\n"
      "propRangeBegin=数据范围的起点。\r\n"
      "propRangeEnd=数据范围的终点。\r\n"
      "propRangeEndCount=数据范围包含的记录数。\r\n"
      "propReadOnly=是否只读。\r\n"
      "propRepeatHeaders=交叉表在新页上是否重复表头。\r\n"
      "propReportOptions=报表的选项。\r\n"
      "propReprintOnNewPage=是否在每个新页上重复打印该区域。\r\n"
      "propRestrictions=设计时对该对象的限制。\r\n"
      "propRightMargin=页面的右边距（毫米）。\r\n"
      "propRotation.TrptBarCodeView=条码的旋转角度。\r\n"
      "propRotation=文本的旋转角度。\r\n"
      "propRowCount=不使用数据集时区域打印的次数。\r\n"
      "propRowFields=交叉表的行字段。\r\n"
      "propRowLevels=交叉表的行层数。\r\n"
      "propRTLReading=文本是否从右向左阅读。\r\n"
      "propSessionName=数据库会话的名称。\r\n"
      "propShadowColor=阴影的颜色。\r\n"
      "propShadowWidth=阴影的宽度。\r\n"
      "propShape=图形的形状。\r\n"
      "propShiftMode=对象随上方对象伸展而移动的方式。\r\n"
      "propShowColumnHeader=是否显示交叉表的列标题。\r\n"
      "propShowColumnTotal=是否显示交叉表的列合计。\r\n"
      "propShowRowHeader=是否显示交叉表的行标题。\r\n"
      "propShowRowTotal=是否显示交叉表的行合计。\r\n"
      "propShowDialog=打印前是否显示打印对话框。\r\n"
      "propShowText=是否在条码下方显示文字。\r\n"
      "propSize=字体的大小。\r\n"
      "propSorted=列表中的项目是否排序。\r\n"
      "propSpacing=按钮上图形与文字之间的间距。\r\n"
      "propSQL=查询的SQL语句。\r\n"
      "propStartNewPage=区域是否从新的一页开始打印。\r\n"
      "propStretch=图片是否拉伸以填满对象。\r\n"
      "propStretched=对象是否随内容伸展。\r\n"
      "propStretchMode=对象的伸展方式。\r\n"
      "propStyle.TFont=字体的样式（粗体、斜体等）。\r\n"
      "propStyle=对象的样式。\r\n"
      "propStyle.TrptFrame=边框线的样式。\r\n"
      "propSuppressRepeated=是否不重复打印相同的值。\r\n"
      "propTableName=数据表的名称。\r\n"
      "propTag=对象的标记值。\r\n"
      "propTagStr=对象的标记字符串。\r\n"
      "propText=对象的文本。\r\n"
      "propTitleBeforeHeader=报表标题是否在页眉之前打印。\r\n"
      "propTop=对象的上边座标。\r\n"
      "propTopMargin=页面的上边距（毫米）。\r\n"
      "propTyp=线条的类型。\r\n"
      "propUnderlines=文本的每一行是否加下划线。\r\n"
      "propURL=点击对象时打开的网址。\r\n"
      "propUserName=数据库的用户名。\r\n"
      "propVAlign=垂直对齐方式。\r\n"
      "propVersionBuild=报表版本的内部编号。\r\n"
      "propVersionMajor=报表的主版本号。\r\n"
      "propVersionMinor=报表的次版本号。\r\n"
      "propVersionRelease=报表的发行号。\r\n"
      "propVisible=对象是否可见。\r\n"
      "propWidth=对象的宽度。\r\n"
      "propWidth.TrptFrame=边框线的宽度。\r\n"
      "propWindowState=预览窗口的状态（正常、最大化或最小化）。\r\n"
      "propWordBreak=文本是否在单词中间换行。\r\n"
      "propWordWrap=文本是否自动换行。\r\n"
      "propZoom.TrptBarCodeView=条码的缩放比例。\r\n"
      "propKeepHeader=Determines whether the band will be printed together with its header";
}

void rptAddInspectorHints() {
  // The texts go into the global resources, so one addition serves every inspector created later.
  static bool done = false;
  if (done) return;
  done = true;
  rptGlobalResources()->AddStrings(rptInspectorHintLines());
}

namespace {

constexpr int kButtonWidth = 15;

// The text shown and sorted in the object box. It contains the name, so renaming an object calls
// for a new entry, which Modified makes.
std::string ObjectEntry(TrptComponent* C) { return C->Name() + ": " + C->ClassName(); }

// A property type name of the form Trpt...Event: the first "Event" ends the name.
bool IsEventType(const std::string& TypeName) {
  // rfind with position 0 tests just the start of the name.
  if (TypeName.rfind("Trpt", 0) != 0) return false;
  const size_t at = TypeName.find("Event");
  // In "TrptNotifyEvent" the word is found at 10, and 10 + 5 is the length 15, so it counts as an
  // event type. "TrptEventKindEvent" does not, because its first "Event" is at 4.
  return at != std::string::npos && at + 5 == TypeName.size();
}

// A small black down-arrow for the value-list button.
void ArrowGlyph(TBitmap* B) {
  B->SetWidth(7);
  B->SetHeight(4);
  TCanvas* c = B->Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(RECT{0, 0, 7, 4});
  c->Pen()->SetColor(clBlack);
  // LineTo leaves out its end point, so the four lines are 7, 5, 3 and 1 pixels long and form a
  // triangle pointing down.
  for (int i = 0; i < 4; ++i) {
    c->MoveTo(i, i);
    c->LineTo(7 - i, i);
  }
}

}  // namespace

namespace {

// Runs before the base class is constructed, so a wrong owner is refused before any part of the
// form exists. The static_cast in the constructor relies on this check.
TComponent* DesignerOwner(TComponent* AOwner) {
  if (!dynamic_cast<TrptCustomDesigner*>(AOwner))
    throw Exception("The Owner of the object inspector should be TrptCustomDesigner");
  return AOwner;
}

}  // namespace

TrptObjectInspector::TrptObjectInspector(TComponent* AOwner) : TForm(DesignerOwner(AOwner)) {
  FDesigner = static_cast<TrptCustomDesigner*>(AOwner);
  rptRegisterDesignerEditors();
  rptAddInspectorHints();

  SetBorderStyle(bsSizeToolWin);
  SetFormStyle(fsStayOnTop);
  SetDragKind(dkDock);
  SetKeyPreview(true);
  Font()->SetName("Tahoma");
  Font()->SetSize(8);
  SetCaption(rptTextById(2000));
  SetClientWidth(220);
  SetClientHeight(400);

  ObjectsCB = new TComboBox(this);
  ObjectsCB->SetParent(this);
  ObjectsCB->SetAlign(alTop);
  ObjectsCB->SetStyle(csOwnerDrawFixed);
  ObjectsCB->SetItemHeight(15);
  // In a sorted list a new entry can land anywhere, so code that selects an entry uses the index
  // returned by AddObject or IndexOfObject.
  static_cast<TStringList*>(ObjectsCB->Items())->SetSorted(true);
  ObjectsCB->OnSelect = [this](TObject*) { ObjectsCBClick(); };
  ObjectsCB->OnDrawItem = [this](TWinControl*, int Index, RECT R, TOwnerDrawState) { ObjectsCBDrawItem(Index, R); };

  HintPanel = new TPanel(this);
  HintPanel->SetParent(this);
  HintPanel->SetAlign(alBottom);
  HintPanel->SetHeight(65);
  HintPanel->SetBevelOuter(bvLowered);
  PropL = new TLabel(this);
  PropL->SetParent(HintPanel);
  PropL->SetAlign(alTop);
  PropL->SetAutoSize(false);
  PropL->SetHeight(16);
  PropL->Font()->SetStyle(TFontStyles{fsBold});
  PropL->SetColor(clInfoBk);
  PropL->SetTransparent(false);
  DescrL = new TLabel(this);
  DescrL->SetParent(HintPanel);
  DescrL->SetAlign(alClient);
  DescrL->SetAutoSize(false);
  DescrL->SetWordWrap(true);
  DescrL->SetColor(clWhite);
  DescrL->SetTransparent(false);

  Splitter1 = new TSplitter(this);
  Splitter1->SetParent(this);
  Splitter1->SetAlign(alBottom);
  Splitter1->SetHeight(3);

  Tab = new TTabControl(this);
  Tab->SetParent(this);
  Tab->SetAlign(alClient);
  Tab->Tabs()->Add(rptGet("oiProp"));
  Tab->Tabs()->Add(rptGet("oiEvent"));
  Tab->SetTabIndex(0);
  Tab->OnChange = [this](TObject*) {
    FCurrentList = Tab->TabIndex() == 0 ? FPropertyList.get() : FEventList.get();
    // With no current row, SetItemIndex does not apply text left in the edit box, which belongs to
    // a row of the other list.
    FItemIndex = -1;
    BuildRows();
    Layout();
    SetItemIndex(0);
  };

  BackPanel = new TPanel(this);
  BackPanel->SetParent(Tab);
  BackPanel->SetAlign(alClient);
  BackPanel->SetBevelOuter(bvNone);

  Box = new TScrollBox(this);
  Box->SetParent(BackPanel);
  Box->SetAlign(alClient);
  Box->SetColor(clWindow);
  Box->SetBorderStyle(bsNone);
  Box->OnResize = [this](TObject*) { Layout(); };

  Panel = new TInspPanel(this);
  Panel->SetParent(Box);
  Panel->SetBevelOuter(bvNone);
  Panel->SetBounds(0, 0, 100, 0);

  PB = new TPaintBox(this);
  PB->SetParent(Panel);
  PB->SetAlign(alClient);
  PB->OnPaint = [this](TObject*) { PaintGrid(); };
  PB->OnMouseDown = [this](TObject*, TMouseButton B, TShiftState S, int X, int Y) { PBMouseDown(B, S, X, Y); };
  PB->OnMouseMove = [this](TObject*, TShiftState S, int X, int Y) { PBMouseMove(S, X, Y); };
  PB->OnMouseUp = [this](TObject*, TMouseButton B, TShiftState S, int X, int Y) { PBMouseUp(B, S, X, Y); };
  // A press on the plus or minus box has already toggled the row, and toggling it here again would
  // undo that.
  PB->OnDblClick = [this](TObject*) {
    if (!FToggled) ToggleExpanded(FItemIndex);
  };
  PB->OnMouseLeave = [this](TObject*) { HideHint(); };
  // Scrolls one row for each wheel event, whatever the size of Delta. Edit1 shares the handler, so
  // the wheel also works over the current row.
  PB->OnMouseWheel = [this](TObject*, TShiftState, int Delta, POINT, bool& Handled) {
    Box->SetVertPosition(Box->VertPosition() + (Delta > 0 ? -FRowHeight : FRowHeight));
    Handled = true;
  };

  Edit1 = new TInspEdit(this);
  Edit1->SetParent(Panel);
  Edit1->SetVisible(false);
  Edit1->OnKeyDown = [this](TObject*, WORD& Key, TShiftState Shift) { Edit1KeyDown(Key, Shift); };
  Edit1->OnMouseDown = [this](TObject*, TMouseButton, TShiftState, int, int) { Edit1MouseDown(); };
  Edit1->OnDblClick = [this](TObject*) { OpenDialog(); };
  Edit1->OnMouseWheel = PB->OnMouseWheel;

  EditPanel = new TPanel(this);
  EditPanel->SetParent(Panel);
  EditPanel->SetBevelOuter(bvNone);
  EditPanel->SetVisible(false);
  EditBtn = new TSpeedButton(this);
  EditBtn->SetParent(EditPanel);
  EditBtn->SetAlign(alClient);
  EditBtn->SetCaption("...");
  EditBtn->OnClick = [this](TObject*) { OpenDialog(); };

  ComboPanel = new TPanel(this);
  ComboPanel->SetParent(Panel);
  ComboPanel->SetBevelOuter(bvNone);
  ComboPanel->SetVisible(false);
  ComboBtn = new TSpeedButton(this);
  ComboBtn->SetParent(ComboPanel);
  ComboBtn->SetAlign(alClient);
  ArrowGlyph(ComboBtn->Glyph());
  ComboBtn->OnClick = [this](TObject*) { OpenValueList(); };

  PopupMenu1 = new TPopupMenu(this);
  auto item = [this](const std::string& Caption, TShortCut Key, std::function<void()> Run) {
    auto* m = new TMenuItem(this);
    m->SetCaption(Caption);
    m->SetShortCut(Key);
    // The commands act on the edit box and do nothing while it is hidden.
    m->OnClick = [this, Run](TObject*) {
      if (Edit1->Visible()) Run();
    };
    PopupMenu1->Items()->Add(m);
  };
  item(rptGet("dsCut"), ShortCut('X', TShiftState{ssCtrl}), [this] { Edit1->CutToClipboard(); });
  item(rptGet("dsPaste"), ShortCut('V', TShiftState{ssCtrl}), [this] { Edit1->PasteFromClipboard(); });
  item(rptGet("dsCopy"), ShortCut('C', TShiftState{ssCtrl}), [this] { Edit1->CopyToClipboard(); });
  Edit1->SetPopupMenu(PopupMenu1);

  // The bitmap is the buffer that PaintGrid draws into and also the canvas on which text widths
  // are measured, so it needs the form's font from the start.
  FBitmap = std::make_unique<TBitmap>();
  FBitmap->Canvas()->Font()->Assign(Font());
  // "Wg" has both a tall letter and one that goes below the line. The 3 extra pixels leave room
  // for the text offset and the line under the row.
  FRowHeight = FBitmap->Canvas()->TextHeight("Wg") + 3;
  FHint = new THintWindow(this);
  FHint->SetColor(clInfoBk);
  // A starting value. The first Layout replaces it through FitSplitter.
  FSplitterPos = std::max(40, Box->ClientWidth() / 2);
}

TrptObjectInspector::~TrptObjectInspector() {
  // From here on Layout and PlaceEditors return at once, as the controls they would place are
  // going away.
  FDestroying = true;
  if (FPopup) {
    // Taken back before the delete, so that the popup does not notify an inspector that is being
    // destroyed.
    FPopup->RemoveFreeNotification(this);
    delete FPopup;
    FPopup = nullptr;
  }
  FRows.clear();
}

void TrptObjectInspector::Notification(TComponent* AComponent, TOperation Operation) {
  TForm::Notification(AComponent, Operation);
  // The popup can be freed elsewhere. Its list is owned by it and goes with it, so both pointers
  // are cleared together.
  if (Operation == opRemove && AComponent == FPopup) {
    FPopup = nullptr;
    FPopupList = nullptr;
  }
}

// ---- Rows ----

void TrptObjectInspector::AddRows(TrptPropertyList* List, int Level) {
  if (!List) return;
  for (int i = 0; i < List->Count(); ++i) {
    TrptPropertyItem* item = List->Items(i);
    FRows.push_back({item, List, Level});
    // The rows of an expanded item follow it directly, one level deeper. FindRow relies on this
    // order, and a collapsed item has no such rows.
    if (item->SubProperty && item->Expanded) AddRows(item->SubProperty.get(), Level + 1);
  }
}

void TrptObjectInspector::BuildRows() {
  FRows.clear();
  AddRows(FCurrentList, 0);
}

// This and the next two methods accept any number: outside the rows they give an empty name, level
// -1 and a null item, so a FItemIndex of -1 needs no test by callers.
std::string TrptObjectInspector::RowName(int Row) const {
  if (Row < 0 || Row >= RowCount()) return std::string();
  return FRows[static_cast<size_t>(Row)].Item->Editor->GetName();
}
int TrptObjectInspector::RowLevel(int Row) const {
  return Row < 0 || Row >= RowCount() ? -1 : FRows[static_cast<size_t>(Row)].Level;
}
TrptPropertyItem* TrptObjectInspector::RowItem(int Row) const {
  return Row < 0 || Row >= RowCount() ? nullptr : FRows[static_cast<size_t>(Row)].Item;
}

// For "Font.Size" the row "Font" is sought at level 0, then "Size" at level 1 from the row after
// it. Case does not matter. The result is -1 when a part is missing or its parent is collapsed.
int TrptObjectInspector::FindRow(const std::string& Path) const {
  // Each name of the path is looked for below the row found for the one before it.
  TStringList parts;
  rptSplitText(Path, &parts, '.');
  int from = 0, level = 0, found = -1;
  for (int p = 0; p < parts.Count(); ++p) {
    found = -1;
    for (int r = from; r < RowCount(); ++r) {
      // A row at a lesser level ends the parent's block, so a property of the same name under a
      // later parent is not taken.
      if (RowLevel(r) < level) break;
      if (RowLevel(r) == level && SameText(RowName(r), parts.Strings(p))) {
        found = r;
        break;
      }
    }
    if (found < 0) return -1;
    from = found + 1;
    ++level;
  }
  return found;
}

int TrptObjectInspector::ActiveTab() const { return Tab->TabIndex(); }
void TrptObjectInspector::SetActiveTab(int Index) {
  if (Index == Tab->TabIndex()) return;
  Tab->SetTabIndex(Index);
  // Setting the tab from code does not raise OnChange, so it is called here to switch the list and
  // rebuild the rows.
  if (Tab->OnChange) Tab->OnChange(Tab);
}

TrptPropertyEditor* TrptObjectInspector::CurrentEditor() const {
  TrptPropertyItem* i = RowItem(FItemIndex);
  return i ? i->Editor.get() : nullptr;
}

// ---- Objects ----

void TrptObjectInspector::SetObjects(std::vector<TrptComponent*>* List) {
  // The caller's vector is kept, not copied: it must live as long as the inspector uses it, and
  // ObjectsCBClick changes it in place.
  FObjects = List;
  // The rows point into the two lists and go before them. Clearing FItemIndex makes SetItemIndex
  // below leave out text still in the edit box, which was typed for the earlier objects.
  FRows.clear();
  FItemIndex = -1;
  FPropertyList.reset();
  FEventList.reset();
  std::vector<TObject*> objs;
  if (List)
    for (TrptComponent* c : *List) objs.push_back(c);
  // The result may be null. Then there are no event rows either, and AddRows accepts the null
  // list.
  FPropertyList.reset(rptBuildPropertyList(objs, FDesigner));
  if (FPropertyList) {
    // The events are the rows of a second build whose types are report event types.
    FEventList.reset(rptBuildPropertyList(objs, FDesigner));
    // An item without property information counts as a property, so it stays on the first tab.
    auto isEvent = [](TrptPropertyList* L, int I) {
      PPropInfo p = L->Items(I)->Editor->GetPropInfo();
      return p && IsEventType(p->PropType->Name);
    };
    // Both loops delete from the end, so the numbers of the items still to be tested do not shift.
    // Each property ends up in just one of the two lists.
    for (int i = FPropertyList->Count() - 1; i >= 0; --i)
      if (isEvent(FPropertyList.get(), i)) FPropertyList->Delete(i);
    for (int i = FEventList->Count() - 1; i >= 0; --i)
      if (!isEvent(FEventList.get(), i)) FEventList->Delete(i);
  }
  FCurrentList = Tab->TabIndex() == 0 ? FPropertyList.get() : FEventList.get();

  // Choosing the entry from code must not run ObjectsCBClick, which would call SetObjects again.
  FUpdatingObjects = true;
  if (List && List->size() == 1) {
    TrptComponent* c = List->front();
    int at = ObjectsCB->Items()->IndexOfObject(c);
    // An object not yet in the box, such as one created since SetObjectsList ran, is added on the
    // spot. With several objects or none the box shows no entry.
    if (at < 0) at = ObjectsCB->Items()->AddObject(ObjectEntry(c), c);
    ObjectsCB->SetItemIndex(at);
  } else {
    ObjectsCB->SetItemIndex(-1);
  }
  FUpdatingObjects = false;

  BuildRows();
  Layout();
  int row = 0;
  // Stays on the property that was current before: with "Width" current, selecting another object
  // that has a Width makes that row current again. Otherwise the first row is taken. Just the top
  // level is searched, as FLastProperty holds no other names.
  for (int r = 0; r < RowCount(); ++r)
    if (RowLevel(r) == 0 && RowName(r) == FLastProperty) {
      row = r;
      break;
    }
  // An empty selection does not forget the property, so the next object selected comes back to it.
  const std::string keep = FLastProperty;
  SetItemIndex(row);
  if (RowCount() == 0) FLastProperty = keep;
}

void TrptObjectInspector::UpdateProperties() { SetObjects(FObjects); }

void TrptObjectInspector::SetObjectsList(const std::vector<TrptComponent*>& List) {
  FUpdatingObjects = true;
  ObjectsCB->Items()->BeginUpdate();
  ObjectsCB->Items()->Clear();
  // The box's list is sorted: the entries are sorted first (as the list compares them, without
  // regard to case), so each lands at the list's end instead of moving all after it, which made
  // a selection on a page of thousands of objects take time growing with their square.
  std::vector<std::pair<std::string, TrptComponent*>> entries;
  entries.reserve(List.size());
  // A null component becomes an entry with empty text. Choosing it in the box clears the
  // selection.
  for (TrptComponent* c : List) entries.emplace_back(c ? ObjectEntry(c) : std::string(), c);
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& A, const auto& B) { return AnsiCompareText(A.first, B.first) < 0; });
  for (const auto& [text, c] : entries) ObjectsCB->Items()->AddObject(text, c);
  ObjectsCB->Items()->EndUpdate();
  FUpdatingObjects = false;
}

void TrptObjectInspector::ObjectsCBClick() {
  if (FUpdatingObjects || !FObjects) return;
  const int i = ObjectsCB->ItemIndex();
  if (i < 0) return;
  auto* c = static_cast<TrptComponent*>(ObjectsCB->Items()->Objects(i));
  // The shared vector is changed first and OnSelect comes last, so a handler reading that vector
  // already finds the new selection.
  FObjects->clear();
  if (c) FObjects->push_back(c);
  SetObjects(FObjects);
  if (Edit1->Visible() && Edit1->CanFocus()) Edit1->SetFocus();
  if (OnSelect) OnSelect(this);
}

void TrptObjectInspector::ObjectsCBDrawItem(int Index, RECT R) {
  if (FLocked) return;
  TCanvas* c = ObjectsCB->Canvas();
  c->FillRect(R);
  if (Index >= 0 && Index < ObjectsCB->Items()->Count()) c->TextOut(R.left + 2, R.top + 1, ObjectsCB->Items()->Strings(Index));
}

void TrptObjectInspector::SetColor(TColor Value) {
  ObjectsCB->SetColor(Value);
  Box->SetColor(Value);
  // The grid takes its background from Box in PaintGrid and has to be drawn again.
  PB->Invalidate();
}

int TrptObjectInspector::HintPanelHeight() const { return HintPanel->Height(); }
void TrptObjectInspector::SetHintPanelHeight(int Value) { HintPanel->SetHeight(Value); }
void TrptObjectInspector::SetSplitterPos(int Value) {
  // Zero or a negative value gives up a chosen split, and FitSplitter goes back to the width of
  // the names.
  FChosenSplit = std::max(0, Value);
  FitSplitter(PB ? PB->Width() : Width());
  PlaceEditors();
}

int TrptObjectInspector::NamesWidth() const {
  TCanvas* c = FBitmap->Canvas();
  int need = 0;
  for (int r = 0; r < RowCount(); ++r) {
    const std::string name = RowName(r);
    // Measured in the style DrawRow paints with, since the bold "Name" is wider. A name of 40
    // pixels at level 1 needs 12 + 13 + 40 + 4 = 69.
    c->Font()->SetStyle(RowLevel(r) == 0 && name == "Name" ? TFontStyles{fsBold} : TFontStyles{});
    // The name starts 13 pixels into its level's indent; a few pixels stay free before the line.
    need = std::max(need, RowLevel(r) * 12 + 13 + c->TextWidth(name) + 4);
  }
  c->Font()->SetStyle(TFontStyles{});
  return need;
}

void TrptObjectInspector::FitSplitter(int GridWidth) {
  // A split set or dragged is kept as it is; until there is one, the name column is as wide as
  // the widest name of the rows, as far as the grid leaves the values a few pixels.
  int split = FChosenSplit > 0 ? FChosenSplit : NamesWidth();
  split = std::min(split, GridWidth - 10);
  // The lower limit comes last and wins in a very narrow grid. With 200 pixels and names needing
  // 230 the split is 190, but with 35 pixels it is 30 and not 25.
  FSplitterPos = std::max(split, 30);
}

// ---- Layout and the current row ----

void TrptObjectInspector::Resize() {
  TForm::Resize();
  // The constructor sets the form's size before Box is created, so a resize can come too early for
  // Layout.
  if (Box) Layout();
}

void TrptObjectInspector::Layout() {
  if (!Box || FDestroying) return;
  // The grid is as wide as the box less its vertical bar, which shows when the rows are taller
  // than the box; there is never a horizontal bar.
  const int h = RowCount() * FRowHeight;
  // With rows 16 pixels high, 30 rows need 480. In a box 300 high the bar shows, and its width is
  // taken off.
  const int w = Box->Width() - (h > Box->Height() ? GetSystemMetrics(SM_CXVSCROLL) : 0);
  // The panel is moved up by the scroll position, so a layout during scrolling does not jump back
  // to the top. Both sizes are at least 1, even without rows.
  Panel->SetBounds(0, -Box->VertPosition(), std::max(1, w), std::max(1, h));
  Box->UpdateScrollBars();
  // The splitter comes before the editors, whose place depends on it.
  FitSplitter(std::max(1, w));
  PlaceEditors();
}

// Makes a row current and first applies what was typed in the old one. Calling it with the current
// row is also useful: it applies pending text and loads the value again, as Deactivate and
// OpenDialog do.
void TrptObjectInspector::SetItemIndex(int Value) {
  PropL->SetCaption("");
  DescrL->SetCaption("");
  // Numbers past the end mean the last row and negative ones mean no row. With 10 rows 18 becomes
  // 9, and without rows the result is -1.
  if (Value > RowCount() - 1) Value = RowCount() - 1;
  if (Value < 0) Value = -1;
  Edit1->SetVisible(RowCount() > 0);
  // Must come while FItemIndex is still the old row, because ApplyText writes to the current
  // editor.
  if (FItemIndex >= 0 && FItemIndex < RowCount() && Edit1->Modified()) ApplyText(Edit1->Text());
  // Applying the text runs OnModify, whose handler may have rebuilt the rows, so the limit is
  // taken again.
  if (Value > RowCount() - 1) Value = RowCount() - 1;
  FItemIndex = Value;
  if (TrptPropertyEditor* e = CurrentEditor()) {
    const std::string name = e->GetName();
    // Names of sub-properties are not remembered, so after a visit to "Size" below "Font" the next
    // selection opens on "Font".
    if (RowLevel(FItemIndex) == 0) FLastProperty = name;
    PropL->SetCaption(name);
    // The row's own list is asked, so a sub-property is looked up under the class of the object it
    // belongs to.
    TrptPropertyList* list = FRows[static_cast<size_t>(FItemIndex)].List;
    if (list && list->Component) {
      const std::string key = "prop" + name;
      const std::string own = key + "." + list->Component->ClassName();
      const std::string text = rptGet(own);
      // rptGet is taken to return the key itself when there is no text for it, and then the text
      // for the bare property name is used.
      DescrL->SetCaption(text != own ? text : rptGet(key));
    }
  }
  PlaceEditors();
}

// At least 1, so that the page keys move on even in a box lower than a row.
int TrptObjectInspector::VisibleRowsInBox() const { return std::max(1, Box->ClientHeight() / FRowHeight); }

// Lays the edit box and its button over the current row and loads the value from the editor. Text
// typed but not applied is overwritten, which is why SetItemIndex applies it before coming here.
void TrptObjectInspector::PlaceEditors() {
  if (FLocked || FDestroying || !Edit1) return;
  TrptPropertyEditor* e = CurrentEditor();
  if (!e) {
    Edit1->SetVisible(false);
    EditPanel->SetVisible(false);
    ComboPanel->SetVisible(false);
    PB->Invalidate();
    return;
  }
  // Holds back PaintGrid while controls are moved and the box scrolls. The Invalidate at the end
  // then brings one complete painting.
  FPlacingEditors = true;
  const int attrs = e->GetAttributes();
  const int gridW = PB->Width();
  int valueW = gridW - FSplitterPos - 2;
  const int y = FItemIndex * FRowHeight;
  EditPanel->SetVisible((attrs & rptpaDialog) != 0);
  ComboPanel->SetVisible((attrs & rptpaValueList) != 0);
  Edit1->SetReadOnly((attrs & rptpaReadOnly) != 0);
  // Both buttons use the same place at the right end, and their width is taken off once. With a
  // grid of 220 and the split at 100 the value gets 118 pixels, or 103 with a button.
  for (TPanel* p : {EditPanel, ComboPanel})
    if (p->Visible()) p->SetBounds(gridW - kButtonWidth, y, kButtonWidth, FRowHeight - 1);
  if (EditPanel->Visible() || ComboPanel->Visible()) valueW -= kButtonWidth;
  Edit1->SetVisible(true);
  Edit1->SetText(e->GetValue());
  // The text just set is the stored value, and left marked as modified it would be applied again
  // on the next change of row.
  Edit1->SetModified(false);
  Edit1->SetBounds(FSplitterPos + 2, y + 1, std::max(0, valueW), FRowHeight - 2);
  Edit1->SelectAll();
  // Scroll so that the row shows: down, its bottom on the last line; up, it on the first.
  const int top = Box->VertPosition();
  const int height = Box->ClientHeight();
  // For row 20 with rows 16 high, y is 320 and the row ends at 336. In a box 300 high and scrolled
  // to 0 the new position is 36.
  if (y + FRowHeight > top + height) Box->SetVertPosition(y + FRowHeight - height);
  else if (y < top) Box->SetVertPosition(y);
  FPlacingEditors = false;
  PB->Invalidate();
}

void TrptObjectInspector::ApplyText(const std::string& Text) {
  TrptPropertyEditor* e = CurrentEditor();
  if (!e) return;
  try {
    e->SetValue(Text);
  } catch (const Exception& x) {
    // The value stays as it was; the message names the property and what is wrong.
    Edit1->SetText(e->GetValue());
    // Cleared before the message appears. If the message deactivates this form, Deactivate calls
    // SetItemIndex, which would otherwise apply the refused text once more.
    Edit1->SetModified(false);
    rptShowError(e->GetName() + ": " + x.Message());
    Edit1->SelectAll();
    return;
  }
  // Cleared before Modified, so that an OnModify handler that selects a row does not apply the
  // same text again.
  Edit1->SetModified(false);
  Modified();
  PB->Invalidate();
}

// Called after each successful change. For a single object the entry in the box is made anew,
// since the change may have been to its name, which is part of the text and decides its place.
void TrptObjectInspector::Modified() {
  if (FObjects && FObjects->size() == 1) {
    TrptComponent* c = FObjects->front();
    const int at = ObjectsCB->Items()->IndexOfObject(c);
    // Deleting and selecting the entry must not look like a choice by the user.
    FUpdatingObjects = true;
    if (at >= 0) ObjectsCB->Items()->Delete(at);
    ObjectsCB->SetItemIndex(ObjectsCB->Items()->AddObject(ObjectEntry(c), c));
    FUpdatingObjects = false;
  }
  if (OnModify) OnModify(this);
}

void TrptObjectInspector::ToggleExpanded(int Row) {
  TrptPropertyItem* i = RowItem(Row);
  if (!i || !i->SubProperty) return;
  // FItemIndex is left alone, which is right for the current row: its number stays and just the
  // rows after it move. Both callers pass the current row.
  i->Expanded = !i->Expanded;
  BuildRows();
  Layout();
}

// ---- Painting ----

void TrptObjectInspector::PaintGrid() {
  // During PlaceEditors the controls are half moved, and a new painting follows anyway.
  if (FPlacingEditors) return;
  const int w = PB->Width(), h = PB->Height();
  if (w <= 0 || h <= 0) return;
  // The buffer always has the size of the paint box, so the single Draw at the end replaces the
  // whole picture without flicker.
  if (FBitmap->Width() != w || FBitmap->Height() != h) {
    FBitmap->SetWidth(w);
    FBitmap->SetHeight(h);
  }
  TCanvas* c = FBitmap->Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Box->Color());
  c->FillRect(RECT{0, 0, w, h});
  // While the popup is being shown just the background is drawn, and no property editor is asked
  // for its value.
  if (!FLocked) {
    for (int r = 0; r < RowCount(); ++r)
      if (r != FItemIndex) DrawRow(c, r);
    // The current row comes last, so that nothing from its neighbours lies over it: the rectangle
    // given to DrawValue reaches one pixel into the next row.
    if (FItemIndex >= 0 && FItemIndex < RowCount()) DrawRow(c, FItemIndex);
  }
  PB->Canvas()->Draw(0, 0, FBitmap.get());
}

void TrptObjectInspector::DrawRow(TCanvas* C, int Row) {
  const TRow& row = FRows[static_cast<size_t>(Row)];
  TrptPropertyEditor* e = row.Item->Editor.get();
  const int w = PB->Width();
  const int y = Row * FRowHeight;
  C->Font()->Assign(Font());
  C->Pen()->SetColor(clBtnShadow);
  // Tells the editor how high the row is before it may draw its own value.
  e->ItemHeight = FRowHeight;
  C->Pen()->SetColor(clBtnFace);
  C->MoveTo(0, y + FRowHeight - 1);
  C->LineTo(w, y + FRowHeight - 1);
  // The current row is marked by a filled name column in place of the dividing line.
  if (Row == FItemIndex) {
    C->Brush()->SetColor(clBtnFace);
    C->FillRect(RECT{0, y, FSplitterPos, y + FRowHeight - 1});
  } else {
    C->MoveTo(FSplitterPos - 1, y);
    C->LineTo(FSplitterPos - 1, y + FRowHeight - 1);
  }
  const int indent = row.Level * 12;
  if (row.Item->SubProperty) {
    C->Pen()->SetColor(static_cast<TColor>(0x808080));
    C->Brush()->SetColor(clWhite);
    // The box takes 9 pixels, at level 1 from x = 14 to 22, with the name starting at 25.
    // PBMouseDown tests about the same range, so the two belong together.
    C->Rectangle(indent + 2, y + 3, indent + 11, y + 12);
    C->Pen()->SetColor(clBlack);
    C->MoveTo(indent + 4, y + 7);
    C->LineTo(indent + 9, y + 7);
    // The second line turns the minus into a plus for a collapsed row.
    if (!row.Item->Expanded) {
      C->MoveTo(indent + 6, y + 5);
      C->LineTo(indent + 6, y + 10);
    }
  }
  // Text is drawn without a background, so the fill of the current row stays. The brush is set
  // back to solid at the end, as the canvas serves the next row too.
  C->Brush()->SetStyle(bsClear);
  const std::string name = e->GetName();
  if (row.Level == 0 && name == "Name") C->Font()->SetStyle(TFontStyles{fsBold});
  C->TextRect(RECT{indent + 13, y, FSplitterPos - 1, y + FRowHeight - 1}, indent + 13, y + 1, name);
  C->Font()->SetStyle(TFontStyles{});
  // The current row's value is shown by Edit1 and is not painted here.
  if (Row != FItemIndex) {
    C->Font()->SetColor(clNavy);
    const RECT vr{FSplitterPos + 2, y + 1, w, y + FRowHeight + 1};
    if (e->GetAttributes() & rptpaOwnerDraw) {
      e->DrawValue(C, vr);
    } else {
      std::string value;
      // A property that cannot be read shows as empty, and the rest of the grid is still painted.
      try {
        value = e->GetValue();
      } catch (const Exception&) {
      }
      C->TextRect(RECT{FSplitterPos + 2, y, w, y + FRowHeight - 1}, FSplitterPos + 2, y + 1, value);
    }
    C->Font()->SetColor(clWindowText);
  }
  C->Brush()->SetStyle(bsSolid);
}

// ---- Mouse on the grid ----

void TrptObjectInspector::HideHint() {
  if (FHint->Active()) FHint->ReleaseHandle();
  // Forgetting the text lets the same hint come up again later.
  FHintText.clear();
}

void TrptObjectInspector::PBMouseMove(TShiftState, int X, int Y) {
  if (FDragging) {
    // Closer than 30 pixels to either side the movement is ignored and the split stays where it
    // last was.
    if (X > 30 && X < PB->Width() - 30) {
      FChosenSplit = X;
      FitSplitter(PB->Width());
      PlaceEditors();
    }
    return;
  }
  // The zone for gripping the line is five pixels wide, from 3 left of FSplitterPos to 1 right of
  // it. PBMouseDown uses the same limits, so the cursor shows where a drag can start.
  if (X > FSplitterPos - 4 && X < FSplitterPos + 2) {
    PB->SetCursor(crHSplit);
    HideHint();
    return;
  }
  PB->SetCursor(crDefault);
  const int r = Y / FRowHeight;
  // The first pixels hold the expand boxes of the top level and give no hint.
  if (X <= 12 || r < 0 || r >= RowCount()) {
    HideHint();
    return;
  }
  TrptPropertyEditor* e = FRows[static_cast<size_t>(r)].Item->Editor.get();
  const bool value = X > FSplitterPos - 4;
  std::string text = value ? e->GetValue() : e->GetName();
  const int left = value ? FSplitterPos + 1 : RowLevel(r) * 12 + 12;
  int columnW = value ? PB->Width() - FSplitterPos : FSplitterPos - left;
  // Edit1 covers this value, so a hint appears just for text wider than 998 pixels.
  if (value && r == FItemIndex) columnW = 1000;
  FBitmap->Canvas()->Font()->Assign(Font());
  const int tw = FBitmap->Canvas()->TextWidth(text);
  // A hint is for text that is cut off. A name of 90 pixels in a column of 80 gets one, while a
  // name of 70 does not.
  if (tw + 2 <= columnW) {
    HideHint();
    return;
  }
  // The hint is already up, and showing it again at each mouse move would make it flicker.
  if (FHint->Active() && FHintText == text) return;
  FHintText = text;
  RECT hr = FHint->CalcHintRect(1000, text);
  // The hint is laid over the cell itself, so the cut text seems to continue in place.
  POINT p = PB->ClientToScreen(POINT{left - 2, r * FRowHeight - 2});
  OffsetRect(&hr, p.x, p.y);
  FHint->ActivateHint(hr, text);
}

void TrptObjectInspector::PBMouseDown(TMouseButton Button, TShiftState, int X, int Y) {
  if (Button != mbLeft) return;
  HideHint();
  FToggled = false;
  if (X > FSplitterPos - 4 && X < FSplitterPos + 2) {
    FDragging = true;
    return;
  }
  const int r = Y / FRowHeight;
  if (r < 0 || r >= RowCount()) return;
  TrptPropertyItem* item = FRows[static_cast<size_t>(r)].Item;
  // A press at the left end of a Boolean value runs its editor's Edit at once, without making the
  // row current. If it is the current row, Edit1 still shows the old value and is loaded again.
  if (X > FSplitterPos && X < FSplitterPos + 15 && item->Editor->InheritsFrom(TrptBooleanProperty::StaticClass())) {
    item->Editor->Edit();
    Modified();
    if (r == FItemIndex) PlaceEditors();
    PB->Invalidate();
    return;
  }
  SetItemIndex(r);
  if (Edit1->Visible() && Edit1->CanFocus()) Edit1->SetFocus();
  // Edit1 now lies under the mouse, so the second press of a double click goes to it and not to
  // the grid. Edit1MouseDown compares its time with this one and opens the dialog if they are
  // close enough.
  FLastPress = static_cast<uint32_t>(GetMessageTime());
  const int indent = RowLevel(r) * 12;
  if (item->SubProperty && X > indent && X < indent + 13) {
    // Tells OnDblClick that this press has done the toggling.
    FToggled = true;
    ToggleExpanded(r);
  }
}

void TrptObjectInspector::PBMouseUp(TMouseButton, TShiftState, int, int) { FDragging = false; }

// ---- Edit box ----

void TrptObjectInspector::Edit1MouseDown() {
  // The time of this press against the press that made the row current.
  if (static_cast<uint32_t>(GetMessageTime()) - FLastPress < GetDoubleClickTime()) OpenDialog();
}

void TrptObjectInspector::Edit1KeyDown(WORD& Key, TShiftState) {
  TrptPropertyEditor* e = CurrentEditor();
  switch (Key) {
    case VK_ESCAPE:
      // Escape gives up the typed text and shows the stored value again.
      if (e) Edit1->SetText(e->GetValue());
      Edit1->SetModified(false);
      Edit1->SelectAll();
      Key = 0;
      break;
    case VK_UP:
      // SetItemIndex applies the typed text before it moves on. The key is used up even on the
      // first row, so the caret does not move instead.
      if (FItemIndex > 0) SetItemIndex(FItemIndex - 1);
      Key = 0;
      break;
    case VK_DOWN:
      if (FItemIndex < RowCount() - 1) SetItemIndex(FItemIndex + 1);
      Key = 0;
      break;
    case VK_PRIOR:
      // The limit is needed here, as SetItemIndex takes a negative number for no row at all. In
      // the other direction it cuts the number to the last row by itself.
      SetItemIndex(std::max(0, FItemIndex - VisibleRowsInBox()));
      Key = 0;
      break;
    case VK_NEXT:
      SetItemIndex(FItemIndex + VisibleRowsInBox());
      Key = 0;
      break;
    case VK_RETURN:
      // A typed value is applied; on a dialog row without a typed value Enter opens the dialog.
      if (Edit1->Modified() && !Edit1->ReadOnly()) ApplyText(Edit1->Text());
      else if (e && (e->GetAttributes() & rptpaDialog)) OpenDialog();
      Edit1->SelectAll();
      Key = 0;
      break;
    default: break;
  }
}

void TrptObjectInspector::OpenDialog() {
  TrptPropertyEditor* e = CurrentEditor();
  if (!e) return;
  bool changed = false;
  try {
    // Edit says whether the value was changed. After a cancelled dialog or an error nothing is
    // reloaded or reported.
    changed = e->Edit();
  } catch (const Exception& x) {
    rptShowError(x.Message());
    return;
  }
  if (changed) {
    // Selecting the same row again loads the new value into the edit box before the owner is told.
    SetItemIndex(FItemIndex);
    Modified();
  }
}

// ---- Value list ----

void TrptObjectInspector::OpenValueList() {
  TrptPropertyEditor* e = CurrentEditor();
  if (!e) return;
  // Pressing the button while the list is open closes the list first, and the click arrives after
  // that. Without this test it would open the list again at once, so within 100 milliseconds it
  // just returns the focus.
  if (GetTickCount() - rptPopupFormCloseTime < 100) {
    if (Edit1->CanFocus()) Edit1->SetFocus();
    return;
  }
  if (FPopup) {
    delete FPopup;
    FPopup = nullptr;
  }
  e->ItemHeight = FRowHeight;
  e->GetValues();
  TStringList* values = e->Values();
  // Without values no popup is created.
  if (values->Count() == 0) return;
  const bool ownerDraw = (e->GetAttributes() & rptpaOwnerDraw) != 0;
  FPopup = new TrptPopupForm(this);
  // Asks for Notification when the popup is freed, so that FPopup and FPopupList do not keep
  // pointing to it.
  FPopup->FreeNotification(this);
  FPopupList = new TInspList(FPopup);
  FPopupList->SetParent(FPopup);
  FPopupList->SetAlign(alClient);
  if (ownerDraw) FPopupList->SetStyle(lbOwnerDrawFixed);
  FPopupList->SetItemHeight(FRowHeight);
  FPopupList->Items()->Assign(values);
  // The handler keeps the editor pointer, so the property lists must not be rebuilt while the list
  // is on screen. PickValue hides the popup before it applies the value.
  FPopupList->OnDrawItem = [this, e](TWinControl*, int Index, RECT R, TOwnerDrawState State) {
    TCanvas* c = FPopupList->Canvas();
    c->Font()->Assign(Font());
    if (State.Contains(odSelected)) {
      c->Brush()->SetColor(clHighlight);
      c->Font()->SetColor(clHighlightText);
    } else {
      c->Brush()->SetColor(clWindow);
    }
    e->DrawListItem(c, Index, R);
  };
  FPopupList->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int X, int Y) {
    // A release below the last item finds nothing, and PickValue then takes the item that was
    // selected already.
    const int i = FPopupList->ItemAtPos(POINT{X, Y}, true);
    if (i >= 0) FPopupList->SetItemIndex(i);
    PickValue();
  };
  FPopupList->OnKeyDown = [this](TObject*, WORD& Key, TShiftState) {
    if (Key == VK_RETURN) {
      PickValue();
      Key = 0;
    } else if (Key == VK_ESCAPE) {
      FPopup->Close();
      Key = 0;
    }
  };
  // A current value that is not among the values leaves nothing selected, and Enter then closes
  // the list without a change.
  FPopupList->SetItemIndex(values->IndexOf(Edit1->Text()));

  TCanvas* c = FBitmap->Canvas();
  c->Font()->Assign(Font());
  int width = 0;
  for (int i = 0; i < values->Count(); ++i) width = std::max(width, c->TextWidth(values->Strings(i)));
  width += 8;
  if (ownerDraw) width += e->ExtraListWidth();
  int rows = values->Count();
  // Up to eight values are all shown. From nine on eight rows show and the scroll bar gets its own
  // width. With rows 16 high the list is then 8 * 16 + 2 = 130 pixels high.
  if (rows >= 9) {
    width += GetSystemMetrics(SM_CXVSCROLL);
    rows = 8;
  }
  const int height = rows * FRowHeight + 2;
  POINT p = Edit1->ClientToScreen(POINT{0, Edit1->Height()});
  const int valueW = PB->Width() - FSplitterPos;
  int left;
  // Either way the list ends at the grid's right edge. A narrow one is widened to the value
  // column, a wide one reaches left over the names: with a grid of 220 and the split at 100, a
  // list 150 wide starts 70 pixels into the grid.
  if (width < valueW) {
    left = p.x - 3;
    width = valueW + 1;
  } else {
    left = PB->Width() + p.x - FSplitterPos - width - 2;
  }
  FPopup->SetBounds(left, p.y, width, height);
  // Showing the popup deactivates this form. The lock keeps Deactivate from applying text and
  // reloading the row in the middle of it.
  FLocked = true;
  FPopup->Show();
  FLocked = false;
  if (FPopupList->CanFocus()) FPopupList->SetFocus();
}

void TrptObjectInspector::PickValue() {
  if (!FPopupList || !FPopup) return;
  const int i = FPopupList->ItemIndex();
  // The text is copied before the popup is given up, since the list goes with it.
  const std::string text = i >= 0 ? FPopupList->Items()->Strings(i) : std::string();
  TrptPopupForm* popup = FPopup;
  // Cleared before Hide, so that a second call coming from the closing popup ends at the test
  // above.
  FPopup = nullptr;
  FPopupList = nullptr;
  popup->RemoveFreeNotification(this);
  popup->Hide();
  // This runs inside an event of the popup's own list, so the form must not be deleted at once.
  // Release frees it after the event has finished.
  popup->Release();
  if (i < 0) return;
  Edit1->SetText(text);
  if (Edit1->CanFocus()) Edit1->SetFocus();
  Edit1->SelectAll();
  // Applied last, when the popup is out of the way, because this may show an error or make the
  // owner rebuild the rows.
  ApplyText(text);
}

// ---- Form ----

void TrptObjectInspector::DoShow() {
  TForm::DoShow();
  PlaceEditors();
}

void TrptObjectInspector::Activate() { TForm::Activate(); }

void TrptObjectInspector::Deactivate() {
  TForm::Deactivate();
  HideHint();
  // Leaving the window applies the typed value, so the owner does not go on with the old one. This
  // is skipped while the inspector opens its own popup.
  if (!FLocked && FItemIndex >= 0) SetItemIndex(FItemIndex);
}
