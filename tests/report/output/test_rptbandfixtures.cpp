// Reports met by authors where the band engine broke a layout rule, each kept as its report file
// (the bands as the author made them) over a master data set built here, "select id, grp, dn, sn,
// txt from m order by id": a band that may not split cut at the foot, a row parted from the
// child kept with it beside a kept group, detail rows printed over a stretched master's text,
// pages of headers alone, a detail header printed above its own master row, rows of columns
// whose cells, children and details ran past the page's foot, a text grown past its band over the
// page footer and a band's empty rest past the foot. Each is checked where a reader of the
// exported PDF finds the words (pdftotext -bbox) and, where the words cannot tell, on the
// prepared pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/variant.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/core/rptxml.h"
#include "report/output/rptexportpdf.h"
#include "tests/support/pdfwords.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace {

const char* const kGroupFirstChildSplit = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript" ScriptText.Text="begin end.">
  <TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="160" PaperSize="256" LeftMargin="10"
      RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
    <TrptPageHeader Name="PHb" Left="0" Top="0" Width="718" Height="20">
      <TrptMemoView Name="PHm" Left="0" Top="0" Width="200" Height="16" Memo.Text="PH[Page#]"/>
    </TrptPageHeader>
    <TrptGroupHeader Name="GHb" Left="0" Top="60" Width="718" Height="80"
        Condition="&#60;M.&#34;grp&#34;&#62;">
      <TrptMemoView Name="GHm" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="GH_g[&#60;M.&#34;grp&#34;&#62;]"/>
    </TrptGroupHeader>
    <TrptMasterData Name="MD" Left="0" Top="220" Width="718" Height="42.01" DataSetName="M" Child="K1b">
      <TrptMemoView Name="Mm" Left="0" Top="0" Width="200" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"/>
    </TrptMasterData>
    <TrptGroupFooter Name="GFb" Left="0" Top="540" Width="718" Height="30">
      <TrptMemoView Name="GFm" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="GF_g[&#60;M.&#34;grp&#34;&#62;]"/>
    </TrptGroupFooter>
    <TrptPageFooter Name="PFb" Left="0" Top="600" Width="718" Height="30">
      <TrptMemoView Name="PFm" Left="0" Top="0" Width="200" Height="16" Memo.Text="PF[Page#]"/>
    </TrptPageFooter>
    <TrptChild Name="K1b" Left="0" Top="700" Width="718" Height="389.52">
      <TrptMemoView Name="K1m" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="K[&#60;M.&#34;id&#34;&#62;]"/>
      <TrptMemoView Name="Z1m" Left="300" Top="0" Width="200" Height="389.52" Frame.Typ="15"
          Memo.Text="Z[&#60;M.&#34;id&#34;&#62;]"/>
    </TrptChild>
  </TrptReportPage>
</TrptReport>
)rp3";

const char* const kKeepChildGroupKeep = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript" ScriptText.Text="begin end.">
  <TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="130" PaperSize="256" LeftMargin="10"
      RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
    <TrptPageHeader Name="PHb" Left="0" Top="0" Width="718" Height="20">
      <TrptMemoView Name="PHm" Left="0" Top="0" Width="200" Height="16" Memo.Text="PH[Page#]"/>
    </TrptPageHeader>
    <TrptGroupHeader Name="GHb" Left="0" Top="60" Width="718" Height="80"
        Condition="&#60;M.&#34;grp&#34;&#62;" KeepTogether="True">
      <TrptMemoView Name="GHm" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="GH_g[&#60;M.&#34;grp&#34;&#62;]"/>
    </TrptGroupHeader>
    <TrptMasterData Name="MD" Left="0" Top="220" Width="718" Height="18.28" DataSetName="M" KeepChild="True"
        Child="K1b">
      <TrptMemoView Name="Mm" Left="0" Top="0" Width="200" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"/>
    </TrptMasterData>
    <TrptChild Name="K1b" Left="0" Top="700" Width="718" Height="24.04">
      <TrptMemoView Name="K1m" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="K[&#60;M.&#34;id&#34;&#62;]"/>
    </TrptChild>
  </TrptReportPage>
</TrptReport>
)rp3";

const char* const kOverprintColumns = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript"
    ScriptText.Text="procedure DMD(Sender: TrptComponent); begin Det.RowCount := &#60;M.&#34;dn&#34;&#62;; end;&#10;begin end.">
  <TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="210" PaperSize="256" LeftMargin="10"
      RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
    <TrptMasterData Name="MD" Left="0" Top="220" Width="173" Height="44.59" DataSetName="M" Columns="4"
        ColumnWidth="173" ColumnGap="6" Stretched="True" Child="K1b">
      <TrptMemoView Name="Mm" Left="0" Top="0" Width="171" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"
          StretchMode="smActualHeight"/>
    </TrptMasterData>
    <TrptHeader Name="DHb" Left="0" Top="290" Width="718" Height="18" ReprintOnNewPage="True">
      <TrptMemoView Name="DHm" Left="0" Top="0" Width="100" Height="16"
          Memo.Text="DH[&#60;M.&#34;id&#34;&#62;]"/>
    </TrptHeader>
    <TrptDetailData Name="Det" Left="0" Top="300" Width="718" Height="25.35" RowCount="7" OnMasterDetail="DMD"
        Child="C1b">
      <TrptMemoView Name="Dm" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="D[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
    </TrptDetailData>
    <TrptPageFooter Name="PFb" Left="0" Top="600" Width="718" Height="30">
      <TrptMemoView Name="PFm" Left="0" Top="0" Width="200" Height="16" Memo.Text="PF[Page#]"/>
    </TrptPageFooter>
    <TrptChild Name="K1b" Left="0" Top="700" Width="173" Height="19.16" Child="K2b">
      <TrptMemoView Name="K1m" Left="0" Top="0" Width="171" Height="16"
          Memo.Text="K[&#60;M.&#34;id&#34;&#62;]"/>
    </TrptChild>
    <TrptChild Name="K2b" Left="0" Top="760" Width="173" Height="67.93">
      <TrptMemoView Name="K2m" Left="0" Top="0" Width="171" Height="16"
          Memo.Text="J[&#60;M.&#34;id&#34;&#62;]"/>
    </TrptChild>
    <TrptChild Name="C1b" Left="0" Top="900" Width="718" Height="114.16">
      <TrptMemoView Name="Cm" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="C[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
    </TrptChild>
  </TrptReportPage>
</TrptReport>
)rp3";

const char* const kNoDataSplitMaster = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript" ScriptText.Text="begin end.">
  <TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="130" PaperSize="256" LeftMargin="10"
      RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
    <TrptPageHeader Name="PHb" Left="0" Top="0" Width="718" Height="20">
      <TrptMemoView Name="PHm" Left="0" Top="0" Width="200" Height="16" Memo.Text="PH[Page#]"/>
    </TrptPageHeader>
    <TrptGroupHeader Name="GHb" Left="0" Top="60" Width="718" Height="80"
        Condition="&#60;M.&#34;grp&#34;&#62;" ReprintOnNewPage="True">
      <TrptMemoView Name="GHm" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="GH_g[&#60;M.&#34;grp&#34;&#62;]"/>
    </TrptGroupHeader>
    <TrptHeader Name="HDb" Left="0" Top="140" Width="718" Height="20" ReprintOnNewPage="True">
      <TrptMemoView Name="HDm" Left="0" Top="0" Width="100" Height="16" Memo.Text="HD"/>
    </TrptHeader>
    <TrptMasterData Name="MD" Left="0" Top="220" Width="718" Height="57.03" DataSetName="M" Stretched="True"
        AllowSplit="True" Child="K1b">
      <TrptMemoView Name="Mm" Left="0" Top="0" Width="200" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"
          StretchMode="smActualHeight"/>
    </TrptMasterData>
    <TrptChild Name="K1b" Left="0" Top="700" Width="718" Height="312.8">
      <TrptMemoView Name="K1m" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="K[&#60;M.&#34;id&#34;&#62;]"/>
    </TrptChild>
  </TrptReportPage>
</TrptReport>
)rp3";

const char* const kDetailHeaderStray = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript"
    ScriptText.Text="procedure DMD(Sender: TrptComponent); begin Det.RowCount := &#60;M.&#34;dn&#34;&#62;; end;&#10;begin end.">
  <TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="130" PaperSize="256" LeftMargin="10"
      RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
    <TrptReportTitle Name="TTb" Left="0" Top="-40" Width="718" Height="207.87">
      <TrptMemoView Name="TTm" Left="0" Top="0" Width="100" Height="16" Memo.Text="TT"/>
    </TrptReportTitle>
    <TrptMasterData Name="MD" Left="0" Top="220" Width="353" Height="32.84" DataSetName="M" Columns="2"
        ColumnWidth="353" ColumnGap="6" Child="K1b">
      <TrptMemoView Name="Mm" Left="0" Top="0" Width="200" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"/>
    </TrptMasterData>
    <TrptHeader Name="DHb" Left="0" Top="290" Width="718" Height="30" ReprintOnNewPage="True">
      <TrptMemoView Name="DHm" Left="0" Top="0" Width="100" Height="16"
          Memo.Text="DH[&#60;M.&#34;id&#34;&#62;]"/>
    </TrptHeader>
    <TrptDetailData Name="Det" Left="0" Top="300" Width="718" Height="31.6" RowCount="7" OnMasterDetail="DMD"
        Child="C1b">
      <TrptMemoView Name="Dm" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="D[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
    </TrptDetailData>
    <TrptChild Name="K1b" Left="0" Top="700" Width="353" Height="28.18" Child="K2b">
      <TrptMemoView Name="K1m" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="K[&#60;M.&#34;id&#34;&#62;]"/>
    </TrptChild>
    <TrptChild Name="K2b" Left="0" Top="760" Width="353" Height="43.02">
      <TrptMemoView Name="K2m" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="J[&#60;M.&#34;id&#34;&#62;]"/>
    </TrptChild>
    <TrptChild Name="C1b" Left="0" Top="900" Width="718" Height="31.3">
      <TrptMemoView Name="Cm" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="C[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
    </TrptChild>
  </TrptReportPage>
</TrptReport>
)rp3";

const char* const kColumnsKeepTogether = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15">
  <TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" LeftMargin="10"
      RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
    <TrptMasterData Name="MD" Left="0" Top="20" Width="232" Height="20" RowCount="60" Columns="3"
        ColumnWidth="232" ColumnGap="6" Child="K1" KeepTogether="True">
      <TrptMemoView Name="Rm" Left="0" Top="0" Width="230" Height="18" Memo.Text="R[Line]"/>
    </TrptMasterData>
    <TrptChild Name="K1" Left="0" Top="100" Width="232" Height="50">
      <TrptMemoView Name="Km" Left="0" Top="0" Width="230" Height="18" Memo.Text="K[Line]"/>
    </TrptChild>
  </TrptReportPage>
</TrptReport>
)rp3";

// Rows of a band not stretched whose text grows a few pixels past the band's bottom, under a
// title that puts a row's bottom right above the page footer.
const char* const kGrowingTextAboveFooter = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15">
  <TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="100" PaperSize="256" LeftMargin="10"
      RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
    <TrptReportTitle Name="TTb" Left="0" Top="0" Width="718" Height="30">
      <TrptMemoView Name="TTm" Left="0" Top="0" Width="100" Height="16" Memo.Text="TT"/>
    </TrptReportTitle>
    <TrptMasterData Name="MD" Left="0" Top="100" Width="718" Height="40" DataSetName="M">
      <TrptMemoView Name="Mm" Left="0" Top="0" Width="200" Height="16" StretchMode="smActualHeight"
          Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"/>
    </TrptMasterData>
    <TrptPageFooter Name="PFb" Left="0" Top="600" Width="718" Height="30">
      <TrptMemoView Name="PFm" Left="0" Top="0" Width="200" Height="16" Memo.Text="PF[Page#]"/>
    </TrptPageFooter>
  </TrptReportPage>
</TrptReport>)rp3";

// Rows of a band taller than a page whose only object is a line of text at its top.
const char* const kTallEmptyBand = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15">
  <TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="100" PaperSize="256" LeftMargin="10"
      RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
    <TrptMasterData Name="MD" Left="0" Top="100" Width="718" Height="400" DataSetName="M">
      <TrptMemoView Name="Mm" Left="0" Top="0" Width="200" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"/>
    </TrptMasterData>
    <TrptPageFooter Name="PFb" Left="0" Top="600" Width="718" Height="30">
      <TrptMemoView Name="PFm" Left="0" Top="0" Width="200" Height="16" Memo.Text="PF[Page#]"/>
    </TrptPageFooter>
  </TrptReportPage>
</TrptReport>)rp3";

const char* const kColumnsPastFoot = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15">
  <TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="100" PaperSize="256" LeftMargin="10"
      RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
    <TrptMasterData Name="MD" Left="0" Top="220" Width="173" Height="49.48" RowCount="8" Columns="4"
        ColumnWidth="173" ColumnGap="6" Child="K1b">
      <TrptMemoView Name="Mm" Left="0" Top="0" Width="171" Height="16" Memo.Text="M[Line]"/>
    </TrptMasterData>
    <TrptDetailData Name="Det" Left="0" Top="300" Width="353" Height="34.71" RowCount="5" Columns="2"
        ColumnWidth="353" ColumnGap="6">
      <TrptMemoView Name="Dm" Left="0" Top="0" Width="200" Height="16" Memo.Text="D[Line]"/>
    </TrptDetailData>
    <TrptChild Name="K1b" Left="0" Top="700" Width="173" Height="80">
      <TrptMemoView Name="Km" Left="0" Top="0" Width="171" Height="16" Memo.Text="K[Line]"/>
      <TrptMemoView Name="Km2" Left="0" Top="60" Width="171" Height="16" Memo.Text="X[Line]"/>
    </TrptChild>
  </TrptReportPage>
</TrptReport>
)rp3";

// A group kept together, a master row, a detail header and a detail of two columns whose rows may
// not split: the first row of details does not fit under the header.
const char* const kHeaderAboveMovedColumns = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript"
    ScriptText.Text="procedure DMD(Sender: TrptComponent); begin Det.RowCount := &#60;M.&#34;dn&#34;&#62;; end;&#10;begin end.">
  <TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="130" PaperSize="256" LeftMargin="10"
      RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
    <TrptGroupHeader Name="GHb" Left="0" Top="20" Width="718" Height="40"
        Condition="&#60;M.&#34;grp&#34;&#62;" KeepTogether="True">
      <TrptMemoView Name="GHm" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="GH_g[&#60;M.&#34;grp&#34;&#62;]"/>
    </TrptGroupHeader>
    <TrptMasterData Name="MD" Left="0" Top="100" Width="718" Height="200" DataSetName="M">
      <TrptMemoView Name="Mm" Left="0" Top="0" Width="200" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"/>
    </TrptMasterData>
    <TrptHeader Name="DHb" Left="0" Top="320" Width="718" Height="30">
      <TrptMemoView Name="DHm" Left="0" Top="0" Width="100" Height="16"
          Memo.Text="DH[&#60;M.&#34;id&#34;&#62;]"/>
    </TrptHeader>
    <TrptDetailData Name="Det" Left="0" Top="370" Width="353" Height="150" RowCount="2" OnMasterDetail="DMD"
        Columns="2" ColumnWidth="353" ColumnGap="6">
      <TrptMemoView Name="Dm" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="D[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
    </TrptDetailData>
  </TrptReportPage>
</TrptReport>
)rp3";

// A master of two columns whose first cell stretches to many lines, a detail header under the
// cells and a detail of two columns whose rows, laid below the master row, may not split.
const char* const kHeaderUnderACell = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript"
    ScriptText.Text="procedure DMD(Sender: TrptComponent); begin Det.RowCount := &#60;M.&#34;dn&#34;&#62;; end;&#10;begin end.">
  <TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="130" PaperSize="256" LeftMargin="10"
      RightMargin="10" TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
    <TrptMasterData Name="MD" Left="0" Top="100" Width="353" Height="20" DataSetName="M" Columns="2"
        ColumnWidth="353" ColumnGap="6" Stretched="True" PrintIfDetailEmpty="True">
      <TrptMemoView Name="Mm" Left="0" Top="0" Width="300" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"
          StretchMode="smActualHeight"/>
    </TrptMasterData>
    <TrptHeader Name="DHb" Left="0" Top="200" Width="353" Height="30">
      <TrptMemoView Name="DHm" Left="0" Top="0" Width="100" Height="16"
          Memo.Text="DH[&#60;M.&#34;id&#34;&#62;]"/>
    </TrptHeader>
    <TrptDetailData Name="Det" Left="0" Top="300" Width="353" Height="200" RowCount="1" OnMasterDetail="DMD"
        Columns="2" ColumnWidth="353" ColumnGap="6">
      <TrptMemoView Name="Dm" Left="0" Top="0" Width="200" Height="16"
          Memo.Text="D[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
    </TrptDetailData>
  </TrptReportPage>
</TrptReport>
)rp3";

// A group, a master of four columns whose cells stretch, a detail header, a detail kept together
// with its rows and a subdetail of four columns with a child of 90 pixels each, under a page footer
// naming its page.
const char* const kKeptDetailMovesFooter = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript"
    ScriptText.Text="procedure DMD(Sender: TrptComponent); begin Det.RowCount := &#60;M.&#34;dn&#34;&#62;; end;&#10;procedure SMD(Sender: TrptComponent); begin Sub.RowCount := &#60;M.&#34;sn&#34;&#62;; end;&#10;begin end.">
<TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="160" PaperSize="256" LeftMargin="10" RightMargin="10"
    TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
  <TrptGroupHeader Name="GHb" Left="0" Top="60" Width="718" Height="80" Condition="&#60;M.&#34;grp&#34;&#62;">
    <TrptMemoView Name="GHm" Left="0" Top="0" Width="200" Height="16" Memo.Text="GH_g[&#60;M.&#34;grp&#34;&#62;]"/>
  </TrptGroupHeader>
  <TrptMasterData Name="MD" Left="0" Top="220" Width="173" Height="28.5" DataSetName="M" Columns="4"
      ColumnWidth="173" ColumnGap="6" Stretched="True">
    <TrptMemoView Name="Mm" Left="0" Top="0" Width="171" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"
        StretchMode="smActualHeight"/>
  </TrptMasterData>
  <TrptHeader Name="DHb" Left="0" Top="290" Width="718" Height="18">
    <TrptMemoView Name="DHm" Left="0" Top="0" Width="100" Height="16" Memo.Text="DH[&#60;M.&#34;id&#34;&#62;]"/>
  </TrptHeader>
  <TrptDetailData Name="Det" Left="0" Top="300" Width="718" Height="21.43" RowCount="7" OnMasterDetail="DMD"
      KeepTogether="True">
    <TrptMemoView Name="Dm" Left="0" Top="0" Width="200" Height="16"
        Memo.Text="D[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
  </TrptDetailData>
  <TrptSubdetailData Name="Sub" Left="0" Top="360" Width="173" Height="22.05" RowCount="7" OnMasterDetail="SMD"
      Columns="4" ColumnWidth="173" ColumnGap="6" Child="B1b">
    <TrptMemoView Name="Sm" Left="0" Top="0" Width="171" Height="16"
        Memo.Text="S[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
  </TrptSubdetailData>
  <TrptPageFooter Name="PFb" Left="0" Top="600" Width="718" Height="30">
    <TrptMemoView Name="PFm" Left="0" Top="0" Width="200" Height="16" Memo.Text="PF[Page#]"/>
  </TrptPageFooter>
  <TrptChild Name="B1b" Left="0" Top="1000" Width="173" Height="89.98">
    <TrptMemoView Name="Bm" Left="0" Top="0" Width="171" Height="16"
        Memo.Text="B[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
  </TrptChild>
</TrptReportPage>
</TrptReport>
)rp3";

// A page header, a group header, a master kept together with its details and with its child of 55
// pixels, a detail header and detail rows.
const char* const kKeepChildKeepTogether = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript"
    ScriptText.Text="procedure DMD(Sender: TrptComponent); begin Det.RowCount := &#60;M.&#34;dn&#34;&#62;; end;&#10;begin end.">
<TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="100" PaperSize="256" LeftMargin="10" RightMargin="10"
    TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
  <TrptPageHeader Name="PHb" Left="0" Top="0" Width="718" Height="45">
    <TrptMemoView Name="PHm" Left="0" Top="0" Width="200" Height="16" Memo.Text="PH[Page#]"/>
  </TrptPageHeader>
  <TrptGroupHeader Name="GHb" Left="0" Top="60" Width="718" Height="24" Condition="&#60;M.&#34;grp&#34;&#62;">
    <TrptMemoView Name="GHm" Left="0" Top="0" Width="200" Height="16" Memo.Text="GH_g[&#60;M.&#34;grp&#34;&#62;]"/>
  </TrptGroupHeader>
  <TrptMasterData Name="MD" Left="0" Top="220" Width="718" Height="33.0" DataSetName="M" KeepTogether="True"
      KeepChild="True" Child="K1b">
    <TrptMemoView Name="Mm" Left="0" Top="0" Width="200" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"/>
  </TrptMasterData>
  <TrptHeader Name="DHb" Left="0" Top="290" Width="718" Height="18">
    <TrptMemoView Name="DHm" Left="0" Top="0" Width="100" Height="16" Memo.Text="DH[&#60;M.&#34;id&#34;&#62;]"/>
  </TrptHeader>
  <TrptDetailData Name="Det" Left="0" Top="300" Width="718" Height="24.07" RowCount="7" OnMasterDetail="DMD">
    <TrptMemoView Name="Dm" Left="0" Top="0" Width="200" Height="16"
        Memo.Text="D[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
  </TrptDetailData>
  <TrptPageFooter Name="PFb" Left="0" Top="600" Width="718" Height="30">
    <TrptMemoView Name="PFm" Left="0" Top="0" Width="200" Height="16" Memo.Text="PF[Page#]"/>
  </TrptPageFooter>
  <TrptChild Name="K1b" Left="0" Top="700" Width="718" Height="55.26">
    <TrptMemoView Name="K1m" Left="0" Top="0" Width="200" Height="16" Memo.Text="K[&#60;M.&#34;id&#34;&#62;]"/>
  </TrptChild>
</TrptReportPage>
</TrptReport>
)rp3";

// A group, a master of four columns kept with its two chained children that prints without
// detail rows too, a detail header and detail rows.
const char* const kKeepChildColumns = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript"
    ScriptText.Text="procedure DMD(Sender: TrptComponent); begin Det.RowCount := &#60;M.&#34;dn&#34;&#62;; end;&#10;begin end.">
<TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="100" PaperSize="256" LeftMargin="10" RightMargin="10"
    TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
  <TrptGroupHeader Name="GHb" Left="0" Top="60" Width="718" Height="18" Condition="&#60;M.&#34;grp&#34;&#62;">
    <TrptMemoView Name="GHm" Left="0" Top="0" Width="200" Height="16" Memo.Text="GH_g[&#60;M.&#34;grp&#34;&#62;]"/>
  </TrptGroupHeader>
  <TrptMasterData Name="MD" Left="0" Top="220" Width="173" Height="50.39" DataSetName="M" Columns="4"
      ColumnWidth="173" ColumnGap="6" KeepChild="True" PrintIfDetailEmpty="True" Child="K1b">
    <TrptMemoView Name="Mm" Left="0" Top="0" Width="171" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"/>
  </TrptMasterData>
  <TrptHeader Name="DHb" Left="0" Top="290" Width="718" Height="30">
    <TrptMemoView Name="DHm" Left="0" Top="0" Width="100" Height="16" Memo.Text="DH[&#60;M.&#34;id&#34;&#62;]"/>
  </TrptHeader>
  <TrptDetailData Name="Det" Left="0" Top="300" Width="718" Height="34.76" RowCount="7" OnMasterDetail="DMD">
    <TrptMemoView Name="Dm" Left="0" Top="0" Width="200" Height="16"
        Memo.Text="D[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
  </TrptDetailData>
  <TrptChild Name="K1b" Left="0" Top="700" Width="173" Height="105.16" Child="K2b">
    <TrptMemoView Name="K1m" Left="0" Top="0" Width="171" Height="16" Memo.Text="K[&#60;M.&#34;id&#34;&#62;]"/>
  </TrptChild>
  <TrptChild Name="K2b" Left="0" Top="760" Width="173" Height="21.16">
    <TrptMemoView Name="K2m" Left="0" Top="0" Width="171" Height="16" Memo.Text="J[&#60;M.&#34;id&#34;&#62;]"/>
  </TrptChild>
</TrptReportPage>
</TrptReport>
)rp3";

// A group, a master of two columns, a detail kept together with its rows and a subdetail of two
// columns with a child of 90 pixels each.
const char* const kSubColumnsKeepOverlap = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript"
    ScriptText.Text="procedure DMD(Sender: TrptComponent); begin Det.RowCount := &#60;M.&#34;dn&#34;&#62;; end;&#10;procedure SMD(Sender: TrptComponent); begin Sub.RowCount := &#60;M.&#34;sn&#34;&#62;; end;&#10;begin end.">
<TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="130" PaperSize="256" LeftMargin="10" RightMargin="10"
    TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
  <TrptGroupHeader Name="GHb" Left="0" Top="60" Width="718" Height="40" Condition="&#60;M.&#34;grp&#34;&#62;">
    <TrptMemoView Name="GHm" Left="0" Top="0" Width="200" Height="16" Memo.Text="GH_g[&#60;M.&#34;grp&#34;&#62;]"/>
  </TrptGroupHeader>
  <TrptMasterData Name="MD" Left="0" Top="220" Width="353" Height="26.49" DataSetName="M" Columns="2"
      ColumnWidth="353" ColumnGap="6">
    <TrptMemoView Name="Mm" Left="0" Top="0" Width="200" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"/>
  </TrptMasterData>
  <TrptDetailData Name="Det" Left="0" Top="300" Width="718" Height="26.46" RowCount="7" OnMasterDetail="DMD"
      KeepTogether="True">
    <TrptMemoView Name="Dm" Left="0" Top="0" Width="200" Height="16"
        Memo.Text="D[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
  </TrptDetailData>
  <TrptSubdetailData Name="Sub" Left="0" Top="360" Width="353" Height="23.8" RowCount="7" OnMasterDetail="SMD"
      Columns="2" ColumnWidth="353" ColumnGap="6" Child="B1b">
    <TrptMemoView Name="Sm" Left="0" Top="0" Width="200" Height="16"
        Memo.Text="S[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
  </TrptSubdetailData>
  <TrptChild Name="B1b" Left="0" Top="1000" Width="353" Height="89.82">
    <TrptMemoView Name="Bm" Left="0" Top="0" Width="200" Height="16"
        Memo.Text="B[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
  </TrptChild>
</TrptReportPage>
</TrptReport>
)rp3";

// A title, a page header of three lines that stretches and is not printed on the first page, a
// group header printed again on new pages, a master of five columns with a child, a detail with a
// header and a subdetail with a child, and a page footer.
const char* const kStretchedHeaderNotFirst = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript"
    ScriptText.Text="procedure DMD(Sender: TrptComponent); begin Det.RowCount := &#60;M.&#34;dn&#34;&#62;; end;&#10;procedure SMD(Sender: TrptComponent); begin Sub.RowCount := &#60;M.&#34;sn&#34;&#62;; end;&#10;begin end.">
<TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="130" PaperSize="256" LeftMargin="10" RightMargin="10"
    TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
  <TrptReportTitle Name="TTb" Left="0" Top="-40" Width="718" Height="60">
    <TrptMemoView Name="TTm" Left="0" Top="0" Width="100" Height="16" Memo.Text="TT"/>
  </TrptReportTitle>
  <TrptPageHeader Name="PHb" Left="0" Top="0" Width="718" Height="20" PrintOnFirstPage="False" Stretched="True">
    <TrptMemoView Name="PHm" Left="0" Top="0" Width="200" Height="16" Memo.Text="PH[Page#]&#10;PHL1&#10;PHL2"
        StretchMode="smActualHeight"/>
  </TrptPageHeader>
  <TrptGroupHeader Name="GHb" Left="0" Top="60" Width="718" Height="40" Condition="&#60;M.&#34;grp&#34;&#62;"
      ReprintOnNewPage="True">
    <TrptMemoView Name="GHm" Left="0" Top="0" Width="200" Height="16" Memo.Text="GH_g[&#60;M.&#34;grp&#34;&#62;]"/>
  </TrptGroupHeader>
  <TrptMasterData Name="MD" Left="0" Top="220" Width="137" Height="39.4" DataSetName="M" Columns="5"
      ColumnWidth="137" ColumnGap="6" Child="K1b">
    <TrptMemoView Name="Mm" Left="0" Top="0" Width="135" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"/>
  </TrptMasterData>
  <TrptHeader Name="DHb" Left="0" Top="290" Width="718" Height="18">
    <TrptMemoView Name="DHm" Left="0" Top="0" Width="100" Height="16" Memo.Text="DH[&#60;M.&#34;id&#34;&#62;]"/>
  </TrptHeader>
  <TrptDetailData Name="Det" Left="0" Top="300" Width="718" Height="23.72" RowCount="7" OnMasterDetail="DMD">
    <TrptMemoView Name="Dm" Left="0" Top="0" Width="200" Height="16"
        Memo.Text="D[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
  </TrptDetailData>
  <TrptSubdetailData Name="Sub" Left="0" Top="360" Width="718" Height="29.67" RowCount="7" OnMasterDetail="SMD"
      Child="B1b">
    <TrptMemoView Name="Sm" Left="0" Top="0" Width="200" Height="16"
        Memo.Text="S[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
  </TrptSubdetailData>
  <TrptPageFooter Name="PFb" Left="0" Top="600" Width="718" Height="30">
    <TrptMemoView Name="PFm" Left="0" Top="0" Width="200" Height="16" Memo.Text="PF[Page#]"/>
  </TrptPageFooter>
  <TrptChild Name="K1b" Left="0" Top="700" Width="137" Height="33.89">
    <TrptMemoView Name="K1m" Left="0" Top="0" Width="135" Height="16" Memo.Text="K[&#60;M.&#34;id&#34;&#62;]"/>
  </TrptChild>
  <TrptChild Name="B1b" Left="0" Top="1000" Width="718" Height="22.79">
    <TrptMemoView Name="Bm" Left="0" Top="0" Width="200" Height="16"
        Memo.Text="B[&#60;M.&#34;id&#34;&#62;]_[Line]"/>
  </TrptChild>
</TrptReportPage>
</TrptReport>
)rp3";

// A title that fills the first page but for a few pixels, a page header of five lines that
// stretches, and a master.
const char* const kTitlePageStretchedHeader = R"rp3(<?xml version="1.0" encoding="utf-8"?>
<TrptReport Name="" Version="3.15" ScriptLanguage="PascalScript" ScriptText.Text="begin end.">
<TrptReportPage Name="Page1" PaperWidth="210" PaperHeight="210" PaperSize="256" LeftMargin="10" RightMargin="10"
    TopMargin="10" BottomMargin="10" Font.Name="Liberation Sans" Font.Height="-12">
  <TrptReportTitle Name="TTb" Left="0" Top="-40" Width="718" Height="698.11">
    <TrptMemoView Name="TTm" Left="0" Top="0" Width="100" Height="16" Memo.Text="TT"/>
  </TrptReportTitle>
  <TrptPageHeader Name="PHb" Left="0" Top="0" Width="718" Height="20" Stretched="True">
    <TrptMemoView Name="PHm" Left="0" Top="0" Width="200" Height="16"
        Memo.Text="PH[Page#]&#10;PHL1&#10;PHL2&#10;PHL3&#10;PHL4" StretchMode="smActualHeight"/>
  </TrptPageHeader>
  <TrptMasterData Name="MD" Left="0" Top="220" Width="718" Height="37.59" DataSetName="M">
    <TrptMemoView Name="Mm" Left="0" Top="0" Width="200" Height="16" Memo.Text="[&#60;M.&#34;txt&#34;&#62;]"/>
  </TrptMasterData>
</TrptReportPage>
</TrptReport>
)rp3";

// One record of the master data set.
struct TFixtureRecord {
  int Id = 0;
  std::string Group;
  int DetailCount = 0;
  std::string Text;
  int SubCount = 0;  // the subdetail rows of each detail row ("sn")
};

// The text of a record: "M<id>", then Lines lines "L<id>_<n>".
std::string FixtureText(int Id, int Lines) {
  std::string text = "M" + std::to_string(Id);
  for (int i = 1; i <= Lines; ++i) text += "\n" + std::string("L") + std::to_string(Id) + "_" + std::to_string(i);
  return text;
}

// Records 1 to the size of Groups, of those groups, detail counts and lines of text.
std::vector<TFixtureRecord> FixtureRecords(const std::vector<std::string>& Groups, const std::vector<int>& Details,
                                           const std::vector<int>& Lines) {
  std::vector<TFixtureRecord> out;
  for (size_t i = 0; i < Groups.size(); ++i) {
    const int id = static_cast<int>(i) + 1;
    out.push_back({id, Groups[i], i < Details.size() ? Details[i] : 0, FixtureText(id, i < Lines.size() ? Lines[i] : 0)});
  }
  return out;
}

// A printed text object of the prepared pages: its page (from 0), box and text.
struct TFixtureObject {
  int Page = 0;
  Extended Left = 0, Top = 0, Right = 0, Bottom = 0;
  std::string Text;
};

// Loads a report file, gives it the master data set "M", prepares it and reads what it printed,
// on the prepared pages and in the exported PDF.
class TFixtureRun {
public:
  TFixtureRun(const std::string& Report, std::vector<TFixtureRecord> Records) : FRecords(std::move(Records)) {
    FData = std::make_unique<TrptUserDataSet>(nullptr);
    FData->SetName("FixtureData");
    FData->SetUserName("M");
    FData->RangeEnd = reCount;
    FData->RangeEndCount = static_cast<int>(FRecords.size());
    for (const char* f : {"id", "grp", "dn", "sn", "txt"}) FData->Fields()->Add(f);
    TrptUserDataSet* data = FData.get();
    const std::vector<TFixtureRecord>* records = &FRecords;
    FData->OnGetValue = [data, records](const std::string& Name, Variant& Value) {
      if (records->empty()) return;
      const int last = static_cast<int>(records->size()) - 1;
      const TFixtureRecord& r = (*records)[static_cast<size_t>(std::clamp(data->RecNo, 0, last))];
      if (SameText(Name, "id")) Value = Variant(r.Id);
      else if (SameText(Name, "grp")) Value = Variant(r.Group);
      else if (SameText(Name, "dn")) Value = Variant(r.DetailCount);
      else if (SameText(Name, "sn")) Value = Variant(r.SubCount);
      else if (SameText(Name, "txt")) Value = Variant(r.Text);
    };
    FReport = std::make_unique<TrptReport>(nullptr);
    TStringStream in(Report);
    FReport->LoadFromStream(&in);
    FReport->EngineOptions()->SilentMode = true;
    FReport->DataSets()->Add(FData.get());
    // The file names its data set; the bands find it now that the report lists it.
    for (int i = 0; i < FReport->PageCount(); ++i)
      for (TrptComponent* c : FReport->PageAt(i)->Objects)
        if (auto* band = dynamic_cast<TrptDataBand*>(c); band && !band->DataSetName().empty())
          band->SetDataSetName(band->DataSetName());
  }

  // Prepares the report and exports it to PDF in Folder; false (with the report's errors in
  // Errors) when either fails.
  bool Run(const TTestFolder& Folder, std::string& Errors) {
    if (!FReport->PrepareReport()) {
      Errors = FReport->Errors()->Text();
      return false;
    }
    auto* pages = static_cast<TrptPreviewPages*>(FReport->PreviewPages());
    for (int p = 0; p < pages->PageCount(); ++p)
      for (TrptComponent* c : pages->PageAt(p)->Objects) {
        if (auto* m = dynamic_cast<TrptCustomMemoView*>(c))
          FObjects.push_back({p, m->Left(), m->Top(), m->Left() + m->Width(), m->Top() + m->Height(), m->Text()});
      }
    // The bands' marks, as the engine placed them (they draw nothing).
    for (int p = 0; p < pages->PageCount(); ++p) {
      TrptXMLItem* page = pages->LoadedPageItem(p);
      for (int i = 0; page && i < page->Count(); ++i) {
        std::string name;
        Extended top = 0, height = 0;
        if (pages->BandMark(page->GetItems(i), name, top, height)) FBands.push_back({p, 0, top, 0, top + height, name});
      }
    }
    TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
    pdf.ShowDialog = false;
    pdf.FileName = Folder / "fixture.pdf";
    if (!FReport->PreviewPages()->Export(&pdf)) {
      Errors = "the export failed: " + FReport->Errors()->Text();
      return false;
    }
    FWords = PdfWords(pdf.FileName, &FPages);
    if (FPages == 0) {
      Errors = "pdftotext read no page";
      return false;
    }
    return true;
  }

  int Pages() const { return FPages; }
  // The bands as they were placed on the prepared pages (their text: the band's name).
  const std::vector<TFixtureObject>& Bands() const { return FBands; }
  const std::vector<TPdfWord>& Words() const { return FWords; }

  // The prepared objects whose text begins with the line Text.
  std::vector<TFixtureObject> Objects(const std::string& Text) const {
    std::vector<TFixtureObject> out;
    for (const TFixtureObject& o : FObjects)
      if (o.Text.substr(0, o.Text.find_first_of("\r\n")) == Text) out.push_back(o);
    return out;
  }
  // The words of the PDF that read Text.
  std::vector<TPdfWord> Find(const std::string& Text) const {
    std::vector<TPdfWord> out;
    for (const TPdfWord& w : FWords)
      if (w.Text == Text) out.push_back(w);
    return out;
  }
  // The one word that reads Text (a word of no page where there is none or more).
  TPdfWord One(const std::string& Text) const {
    const std::vector<TPdfWord> found = Find(Text);
    return found.size() == 1 ? found[0] : TPdfWord{};
  }

  // The words page by page, for a failure's message.
  std::string Dump() const {
    std::string out;
    int page = -1;
    for (const TPdfWord& w : FWords) {
      if (w.Page != page) out += "\n  page " + std::to_string((page = w.Page) + 1) + ":";
      out += " " + w.Text + "@" + std::to_string(static_cast<int>(w.X)) + "," + std::to_string(static_cast<int>(w.Y));
    }
    return out;
  }

private:
  std::vector<TFixtureRecord> FRecords;
  std::unique_ptr<TrptUserDataSet> FData;
  std::unique_ptr<TrptReport> FReport;
  int FPages = 0;
  std::vector<TFixtureObject> FObjects, FBands;
  std::vector<TPdfWord> FWords;
};

// Whether a word is of the page's frame or a header (texts starting so), not of data.
bool FixtureFrameWord(const std::string& Text, const std::vector<std::string>& Frame) {
  for (const std::string& f : Frame)
    if (Text.compare(0, f.size(), f) == 0) return true;
  return false;
}

// What every fixture must give in its PDF: each data word (a word not of the frame or headers)
// as often as Data names it, no word below the page footer's first word (or
// the page's printable bottom, Foot points from the top of the sheet, where there is no footer),
// no two words over each other, and no page without a data word.
std::string CheckFixturePdf(const TFixtureRun& Run, const std::vector<std::string>& Frame,
                            const std::vector<std::string>& Data, double Foot) {
  std::map<std::string, int> seen;
  std::vector<int> data(static_cast<size_t>(std::max(Run.Pages(), 0)), 0);
  std::map<int, double> foot;
  for (const TPdfWord& w : Run.Words())
    if (w.Text.compare(0, 2, "PF") == 0) foot[w.Page] = w.Y;
  for (const TPdfWord& w : Run.Words()) {
    if (w.Page < 0 || w.Page >= Run.Pages()) return "the word " + w.Text + " lies on no page";
    const bool frame = FixtureFrameWord(w.Text, Frame);
    if (!frame) {
      ++seen[w.Text];
      ++data[static_cast<size_t>(w.Page)];
    }
    const double limit = foot.count(w.Page) ? foot[w.Page] : Foot;
    if (w.Text.compare(0, 2, "PF") != 0 && w.Bottom > limit + 0.5)
      return w.Text + " on page " + std::to_string(w.Page + 1) + " reaches " + std::to_string(w.Bottom) +
             ", below the foot at " + std::to_string(limit);
  }
  // A word given n times in Data is printed n times (the rows of a detail under every master row).
  std::map<std::string, int> expected;
  for (const std::string& d : Data) ++expected[d];
  for (const auto& [d, n] : expected)
    if (seen[d] != n) return d + " printed " + std::to_string(seen[d]) + " times, not " + std::to_string(n);
  for (int p = 0; p < Run.Pages(); ++p)
    if (data[static_cast<size_t>(p)] == 0) return "page " + std::to_string(p + 1) + " holds no data";
  const std::vector<TPdfWord>& words = Run.Words();
  for (size_t i = 0; i < words.size(); ++i)
    for (size_t j = i + 1; j < words.size(); ++j) {
      const TPdfWord &a = words[i], &b = words[j];
      if (a.Page == b.Page && a.X < b.Right - 0.5 && b.X < a.Right - 0.5 && a.Y < b.Bottom - 0.5 && b.Y < a.Bottom - 0.5)
        return a.Text + " and " + b.Text + " overlap on page " + std::to_string(a.Page + 1);
    }
  return {};
}

// Every page holds its own page footer once, "PF" and its own number, at its foot: below every
// other word of the page, its top where the footer of Height pixels starts on a sheet
// PaperHeight millimetres high with 10 mm margins.
std::string CheckFixtureFooters(const TFixtureRun& Run, double PaperHeight, double Height) {
  const double top = 10 / 25.4 * 72 + ((PaperHeight - 20) * rptMM - Height) * 0.75;
  for (int p = 0; p < Run.Pages(); ++p) {
    std::vector<TPdfWord> footers;
    double lowest = 0;
    for (const TPdfWord& w : Run.Words()) {
      if (w.Page != p) continue;
      if (w.Text.compare(0, 2, "PF") == 0) footers.push_back(w);
      else lowest = std::max(lowest, w.Bottom);
    }
    const std::string page = "page " + std::to_string(p + 1);
    if (footers.size() != 1) return page + " holds " + std::to_string(footers.size()) + " page footers";
    if (footers[0].Text != "PF" + std::to_string(p + 1)) return page + " holds the footer " + footers[0].Text;
    if (std::abs(footers[0].Y - top) > 4)
      return page + ": its footer stands at " + std::to_string(footers[0].Y) + ", not at the foot";
    if (lowest > footers[0].Y + 0.5) return page + ": a word reaches " + std::to_string(lowest) + ", below its footer";
  }
  return {};
}

// The printable bottom of a sheet PaperHeight millimetres high with 10 mm margins, in points
// from its top.
double FixtureFoot(double PaperHeight) { return (PaperHeight - 10) / 25.4 * 72; }


}  // namespace

// A page header, an 80-pixel group header and a master row whose child of 389.52 pixels, which
// may not split, holds a framed box: at every group's start the child does not fit under the
// header and the row, and moves whole to the next page (it was cut there, the box's 357 pixels on
// one page and a 39-pixel stub on the next, though it fits an empty page).
TEST(RptBandFixtures, AChildThatMayNotSplitMovesWholeToTheNextPage) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  std::vector<std::string> groups;
  for (int g : {1, 2, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5})
    groups.push_back(std::to_string(g));
  for (int i = 0; i < 14; ++i) groups.push_back("6");
  TFixtureRun run(kGroupFirstChildSplit, FixtureRecords(groups, {}, {}));
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  std::vector<std::string> data;
  for (size_t id = 1; id <= groups.size(); ++id)
    for (const char* k : {"M", "K", "Z"}) data.push_back(k + std::to_string(id));
  EXPECT_EQ(CheckFixturePdf(run, {"PH", "PF", "GH", "GF"}, data, FixtureFoot(160)), "") << run.Dump();
  for (size_t id = 1; id <= groups.size(); ++id) {
    const std::string n = std::to_string(id);
    // The child's first line and its box stand side by side, the box printed whole.
    EXPECT_EQ(run.One("Z" + n).Page, run.One("K" + n).Page) << n << run.Dump();
    EXPECT_NEAR(run.One("Z" + n).Y, run.One("K" + n).Y, 0.5) << n << run.Dump();
    const std::vector<TFixtureObject> box = run.Objects("Z" + n);
    ASSERT_EQ(box.size(), 1u) << n;
    EXPECT_NEAR(box[0].Bottom - box[0].Top, 389.52, 0.01) << n;
  }
}

// A group kept together that runs past a page, its rows kept with their children: the last row
// of page 2 goes on to page 3 with its child (it stayed, and its child stood alone on page 3).
TEST(RptBandFixtures, ARowKeptWithItsChildInsideAKeptGroupMovesWithIt) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  const std::vector<std::string> groups = {"1", "2", "2", "2", "3", "3", "3", "3", "3", "3", "3", "3"};
  TFixtureRun run(kKeepChildGroupKeep, FixtureRecords(groups, {5, 0, 5, 5, 3, 1, 3, 2, 5, 0, 1, 0}, {}));
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  std::vector<std::string> data;
  for (size_t id = 1; id <= groups.size(); ++id)
    for (const char* k : {"M", "K"}) data.push_back(k + std::to_string(id));
  EXPECT_EQ(CheckFixturePdf(run, {"PH", "PF", "GH"}, data, FixtureFoot(130)), "") << run.Dump();
  for (size_t id = 1; id <= groups.size(); ++id) {
    const std::string n = std::to_string(id);
    EXPECT_EQ(run.One("K" + n).Page, run.One("M" + n).Page) << n << run.Dump();
  }
}

// A master of four columns whose cells hold texts of up to 61 lines, two children under each
// cell, a detail header printed again on new pages and detail rows with a child each: nothing is
// printed over anything else (a detail row stood on a line of its master's text, above the row
// before it), nor below the foot, and the header of every cell whose details go on to the next
// page is repeated there above them.
TEST(RptBandFixtures, DetailRowsUnderStretchedCellsOfColumnsPrintBelowTheirText) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  const std::vector<std::pair<int, int>> records = {
      {3, 1},  {0, 30}, {1, 1},  {3, 0},  {0, 60}, {5, 4},  {3, 12}, {2, 0},  {2, 1},  {1, 60}, {3, 60}, {1, 60},
      {5, 4},  {1, 0},  {0, 60}, {3, 12}, {0, 0},  {5, 30}, {0, 1},  {3, 1},  {0, 0},  {0, 1},  {3, 30}, {5, 60},
      {0, 1},  {0, 4},  {5, 1},  {0, 4},  {5, 30}, {1, 30}, {1, 30}, {5, 12}, {0, 1},  {3, 60}, {3, 30}, {2, 30},
      {2, 1},  {5, 1},  {5, 4},  {1, 30}, {2, 60}, {5, 4},  {5, 1},  {0, 4},  {0, 60}, {1, 30}, {1, 60}, {2, 30},
      {0, 12}, {3, 60}, {2, 30}, {1, 4},  {0, 30}, {0, 12}, {3, 0},  {3, 4},  {5, 0},  {2, 12}, {1, 30}, {1, 0},
      {1, 0},  {2, 30}, {1, 30}, {5, 60}, {5, 30}, {2, 12}, {0, 12}, {1, 12}, {5, 30}, {2, 30}, {1, 0},  {1, 1},
      {1, 30}, {0, 60}, {2, 0},  {5, 30}};
  std::vector<std::string> groups(records.size(), "0");
  std::vector<int> details, lines;
  for (const auto& [d, l] : records) {
    details.push_back(d);
    lines.push_back(l);
  }
  TFixtureRun run(kOverprintColumns, FixtureRecords(groups, details, lines));
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  // The rows of masters with detail rows (the others do not print), their texts, children and
  // detail rows.
  std::vector<std::string> data;
  for (size_t i = 0; i < records.size(); ++i) {
    if (details[i] == 0) continue;
    const std::string n = std::to_string(i + 1);
    for (const char* k : {"M", "K", "J"}) data.push_back(k + n);
    for (int l = 1; l <= lines[i]; ++l) data.push_back("L" + n + "_" + std::to_string(l));
    for (int d = 1; d <= details[i]; ++d)
      for (const char* k : {"D", "C"}) data.push_back(k + n + "_" + std::to_string(d));
  }
  EXPECT_EQ(CheckFixturePdf(run, {"PF", "DH"}, data, FixtureFoot(210)), "") << run.Dump();
  // Every page's detail rows stand under a copy of their master's detail header on that page,
  // in their column.
  for (const TPdfWord& w : run.Words()) {
    if (w.Text[0] != 'D' || w.Text.compare(0, 2, "DH") == 0) continue;
    const std::string id = w.Text.substr(1, w.Text.find('_') - 1);
    bool headed = false;
    for (const TPdfWord& h : run.Find("DH" + id))
      headed = headed || (h.Page == w.Page && std::abs(h.X - w.X) < 0.5 && h.Y < w.Y);
    EXPECT_TRUE(headed) << w.Text << " on page " << w.Page + 1 << run.Dump();
  }
}

// A master row split over pages under headers printed again on every page: no page holds the
// headers alone with the empty last part of a split row (its text had ended a page before).
TEST(RptBandFixtures, NoPageHoldsRepeatedHeadersAlone) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  TFixtureRun run(kNoDataSplitMaster, FixtureRecords({"1", "1", "1", "1"}, {}, {0, 12, 0, 60}));
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  std::vector<std::string> data;
  for (const auto& [id, lines] : std::vector<std::pair<int, int>>{{1, 0}, {2, 12}, {3, 0}, {4, 60}}) {
    const std::string n = std::to_string(id);
    data.push_back("M" + n);
    data.push_back("K" + n);
    for (int l = 1; l <= lines; ++l) data.push_back("L" + n + "_" + std::to_string(l));
  }
  EXPECT_EQ(CheckFixturePdf(run, {"PH", "HD", "GH"}, data, FixtureFoot(130)), "") << run.Dump();
}

// One record under a title that fills half the page, a master of two columns with two children
// and a detail header printed again on new pages above five detail rows: the header is printed
// once under its master row, the rows go on under its copy on the next page, and the first page
// holds the row under the title (the header stood above its own master row on page 2, the title
// alone on page 1).
TEST(RptBandFixtures, ADetailHeaderIsNotRepeatedAboveItsOwnMasterRow) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  TFixtureRun run(kDetailHeaderStray, FixtureRecords({"0"}, {5}, {}));
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  std::vector<std::string> data = {"M1", "K1", "J1"};
  for (int d = 1; d <= 5; ++d)
    for (const char* k : {"D", "C"}) data.push_back(k + std::string("1_") + std::to_string(d));
  EXPECT_EQ(CheckFixturePdf(run, {"TT", "DH"}, data, FixtureFoot(130)), "") << run.Dump();
  const TPdfWord master = run.One("M1");
  EXPECT_EQ(master.Page, 0) << run.Dump();
  for (const TPdfWord& h : run.Find("DH1")) {
    if (h.Page == master.Page) {
      EXPECT_GT(h.Y, master.Y) << run.Dump();
    }
    bool rows = false;
    for (const TPdfWord& w : run.Words()) rows = rows || (w.Page == h.Page && w.Text[0] == 'D' && w.Y > h.Y && w.Text != "DH1");
    EXPECT_TRUE(rows) << "DH1 on page " << h.Page + 1 << run.Dump();
  }
}

// Two reports of rows of columns from earlier rounds: sixty rows in three columns kept together
// with a child each, all printed once; and a master of four columns whose cells have a child and
// a detail of two columns under them, nothing of which runs past the page's foot.
TEST(RptBandFixtures, RowsOfColumnsStayWithinThePage) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  {
    TFixtureRun run(kColumnsKeepTogether, {});
    std::string errors;
    ASSERT_TRUE(run.Run(folder, errors)) << errors;
    std::vector<std::string> data;
    for (int i = 1; i <= 60; ++i)
      for (const char* k : {"R", "K"}) data.push_back(k + std::to_string(i));
    EXPECT_EQ(CheckFixturePdf(run, {}, data, FixtureFoot(297)), "") << run.Dump();
  }
  {
    TFixtureRun run(kColumnsPastFoot, {});
    std::string errors;
    ASSERT_TRUE(run.Run(folder, errors)) << errors;
    std::vector<std::string> data;
    for (int i = 1; i <= 8; ++i)
      for (const char* k : {"M", "K", "X"}) data.push_back(k + std::to_string(i));
    EXPECT_EQ(CheckFixturePdf(run, {"D"}, data, FixtureFoot(100)), "") << run.Dump();
    EXPECT_EQ(run.Find("D1").size() + run.Find("D5").size(), 16u) << run.Dump();
  }
}

// A band not stretched whose text grows a few pixels past its bottom is placed where all it
// prints fits above the page footer: the row whose band ended right above the footer moves to
// the next page (its text's last line stood over the footer).
TEST(RptBandFixtures, ATextGrownPastItsBandStaysAboveThePageFooter) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  TFixtureRun run(kGrowingTextAboveFooter, FixtureRecords(std::vector<std::string>(12, "0"), {}, std::vector<int>(12, 2)));
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  std::vector<std::string> data;
  for (int id = 1; id <= 12; ++id) {
    const std::string n = std::to_string(id);
    for (const std::string& w : {"M" + n, "L" + n + "_1", "L" + n + "_2"}) data.push_back(w);
  }
  EXPECT_EQ(CheckFixturePdf(run, {"TT", "PF"}, data, FixtureFoot(100)), "") << run.Dump();
  // On the prepared pages too: no text reaches into the footer.
  const Extended foot = 80 * rptMM - 30;
  for (int id = 1; id <= 12; ++id)
    for (const TFixtureObject& o : run.Objects("M" + std::to_string(id))) EXPECT_LE(o.Bottom, foot + 0.01) << id;
}

// Rows of a band taller than a page whose text fits: each prints on a page of its own, and the
// band's empty rest ends at the foot instead of running past it.
TEST(RptBandFixtures, AnEmptyRestOfABandEndsAtTheFoot) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  TFixtureRun run(kTallEmptyBand, FixtureRecords({"0", "0", "0"}, {}, {}));
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  EXPECT_EQ(CheckFixturePdf(run, {"PF"}, {"M1", "M2", "M3"}, FixtureFoot(100)), "") << run.Dump();
  EXPECT_EQ(run.Pages(), 3) << run.Dump();
  const Extended foot = 80 * rptMM - 30;
  ASSERT_EQ(run.Bands().size(), 6u);  // each row's and each page footer's
  for (const TFixtureObject& b : run.Bands()) {
    if (b.Text != "PFb") {
      EXPECT_LE(b.Bottom, foot + 0.01) << b.Text << " on page " << b.Page + 1;
    }
  }
}

// A detail header printed under its master row, in a group kept together that moved to the top
// of a page, above a detail of two columns whose first row does not fit under it: the row goes
// on to the next page with the header above it (the header stayed alone at the foot, the row
// moved on without it: the group's keep gained nothing by moving again, and the header's own
// keep waited inside it).
TEST(RptBandFixtures, ADetailHeaderGoesOnWithTheRowOfColumnsUnderIt) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  TFixtureRun run(kHeaderAboveMovedColumns, FixtureRecords({"1", "2"}, {2, 2}, {}));
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  std::vector<std::string> data = {"M1", "M2"};
  for (int m = 1; m <= 2; ++m)
    for (int d = 1; d <= 2; ++d) data.push_back("D" + std::to_string(m) + "_" + std::to_string(d));
  EXPECT_EQ(CheckFixturePdf(run, {"GH", "DH"}, data, FixtureFoot(130)), "") << run.Dump();
  for (int m = 1; m <= 2; ++m) {
    const std::string n = std::to_string(m);
    const TPdfWord header = run.One("DH" + n), row = run.One("D" + n + "_1");
    ASSERT_GE(header.Page, 0) << run.Dump();
    EXPECT_EQ(header.Page, row.Page) << "DH" << n << run.Dump();
    EXPECT_LT(header.Y, row.Y) << "DH" << n << run.Dump();
  }
}

// The detail header of the second cell was the last thing printed in the row's columns; the
// detail's row, laid below the first cell's sixteen lines, went on past the foot and moved to
// the next page alone, and the header stood beside the first cell with nothing under it. It goes
// on with the row.
TEST(RptBandFixtures, ADetailHeaderUnderACellGoesOnWithItsRow) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  TFixtureRun run(kHeaderUnderACell, FixtureRecords({"1", "1"}, {0, 1}, {16, 0}));
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  std::vector<std::string> data = {"M1", "M2", "D2_1"};
  for (int i = 1; i <= 16; ++i) data.push_back("L1_" + std::to_string(i));
  EXPECT_EQ(CheckFixturePdf(run, {"DH"}, data, FixtureFoot(130)), "") << run.Dump();
  const TPdfWord header = run.One("DH2"), row = run.One("D2_1"), first = run.One("M1");
  ASSERT_GE(header.Page, 0) << run.Dump();
  EXPECT_EQ(run.Pages(), 2) << run.Dump();
  EXPECT_EQ(header.Page, row.Page) << run.Dump();
  EXPECT_EQ(row.Page, first.Page + 1) << run.Dump();
  EXPECT_LT(header.Y, row.Y) << run.Dump();
}

namespace {

// The words of a fixture's records for a master "M" with text lines "L", detail rows "D" under a
// detail header "DH" (not counted as data) and subdetail rows "S" with a child "B" each: a master
// row prints where it has detail rows that print (or with PrintIfEmpty); a detail row of a
// detail with a subdetail, where it has subdetail rows.
std::vector<std::string> FixtureWords(const std::vector<TFixtureRecord>& Records, bool Sub, bool PrintIfEmpty,
                                      const std::vector<std::string>& Children = {}) {
  std::vector<std::string> words;
  for (const TFixtureRecord& r : Records) {
    const std::string n = std::to_string(r.Id);
    const int details = Sub && r.SubCount == 0 ? 0 : r.DetailCount;
    if (details == 0 && !PrintIfEmpty) continue;
    words.push_back("M" + n);
    for (size_t at = r.Text.find('\n'); at != std::string::npos; at = r.Text.find('\n', at + 1))
      words.push_back(r.Text.substr(at + 1, r.Text.find('\n', at + 1) - at - 1));
    for (const std::string& c : Children) words.push_back(c + n);
    for (int d = 1; d <= details; ++d) {
      words.push_back("D" + n + "_" + std::to_string(d));
      for (int u = 1; Sub && u <= r.SubCount; ++u)
        for (const char* k : {"S", "B"}) words.push_back(k + n + "_" + std::to_string(u));
    }
  }
  return words;
}

std::vector<TFixtureRecord> FixtureTable(const std::vector<std::string>& Groups, const std::vector<int>& Details,
                                         const std::vector<int>& Subs, const std::vector<int>& Lines = {}) {
  std::vector<TFixtureRecord> records = FixtureRecords(Groups, Details, Lines);
  for (size_t i = 0; i < records.size() && i < Subs.size(); ++i) records[i].SubCount = Subs[i];
  return records;
}

}  // namespace

// Five records in groups, a master of four columns, a detail kept together with its rows and a
// subdetail of four columns with a 90-pixel child: the kept block of detail rows moved by a page
// break carried the page footer of the page it left (page 4 showed "PF3" in mid-page and no "PF4",
// a subdetail row lay on a detail row). Every page has its own footer once, at its foot.
TEST(RptPageFrameFixtures, AKeptBlockMovedOnLeavesThePageFooterOnItsPage) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  const std::vector<TFixtureRecord> records =
      FixtureTable({"1", "1", "2", "2", "2"}, {2, 3, 3, 0, 5}, {0, 1, 0, 2, 2}, {2, 0, 4, 0, 0});
  TFixtureRun run(kKeptDetailMovesFooter, records);
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  EXPECT_EQ(CheckFixturePdf(run, {"GH", "DH", "PF"}, FixtureWords(records, true, false), FixtureFoot(160)), "")
      << run.Dump();
  EXPECT_EQ(CheckFixtureFooters(run, 160, 30), "") << run.Dump();
}

// A master kept together with its details and with its 55-pixel child under a group header, a
// detail header above its rows: the master stayed at the foot of page 1 while its child and rows
// went to page 2, though the whole block (226.6 pixels) fits page 2's room (227.4).
TEST(RptKeepFixtures, AMasterKeptWithChildAndDetailsMovesWithThem) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  const std::vector<TFixtureRecord> records = FixtureTable({"1", "1", "1", "1"}, {0, 1, 0, 5}, {});
  TFixtureRun run(kKeepChildKeepTogether, records);
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  const std::vector<std::string> words = FixtureWords(records, false, false, {"K"});
  EXPECT_EQ(CheckFixturePdf(run, {"PH", "GH", "DH", "PF"}, words, FixtureFoot(100)), "") << run.Dump();
  EXPECT_EQ(CheckFixtureFooters(run, 100, 30), "") << run.Dump();
  for (int id = 1; id <= 4; ++id) {
    const std::string n = std::to_string(id);
    EXPECT_EQ(run.One("K" + n).Page, run.One("M" + n).Page) << n << run.Dump();
    for (const TPdfWord& d : run.Words()) {
      if (d.Text.compare(0, 1 + n.size() + 1, "D" + n + "_") == 0) {
        EXPECT_EQ(d.Page, run.One("M" + n).Page) << d.Text << run.Dump();
      }
    }
  }
}

// A master of four columns kept with two chained children under a group, a detail header and
// detail rows: the row of cells stayed on page 6 and their children started page 7, though the
// row and its children fit page 7 together. Each cell prints on its children's page.
TEST(RptKeepFixtures, ARowOfColumnsKeptWithItsChildrenMovesWithThem) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  const std::vector<TFixtureRecord> records = FixtureTable(
      {"1", "2", "2", "2", "2", "2", "3", "3", "3", "3", "3", "3", "3", "3", "3", "3", "4", "5", "5", "5"},
      {5, 0, 0, 2, 5, 5, 0, 0, 0, 0, 3, 0, 3, 5, 3, 2, 1, 1, 1, 2},
      {1, 0, 0, 1, 2, 0, 0, 0, 2, 1, 0, 0, 1, 2, 0, 0, 1, 2, 1, 2});
  TFixtureRun run(kKeepChildColumns, records);
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  EXPECT_EQ(CheckFixturePdf(run, {"GH", "DH"}, FixtureWords(records, false, true, {"K", "J"}), FixtureFoot(100)), "")
      << run.Dump();
  for (int id = 1; id <= 20; ++id) {
    const std::string n = std::to_string(id);
    EXPECT_EQ(run.One("K" + n).Page, run.One("M" + n).Page) << n << run.Dump();
    EXPECT_EQ(run.One("J" + n).Page, run.One("M" + n).Page) << n << run.Dump();
  }
}

// A group, a master of two columns, a detail kept together and a subdetail of two columns with a
// 90-pixel child: a subdetail's child was printed at the exact place of a detail row.
TEST(RptKeepFixtures, ASubdetailOfColumnsUnderAKeptDetailPrintsOverNothing) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  const std::vector<TFixtureRecord> records = FixtureTable(
      {"1", "1", "1", "1", "1", "1", "2", "3", "3", "3", "3", "3", "3", "3", "3", "4", "4", "4", "4", "4", "4", "4",
       "5", "6"},
      {3, 0, 2, 2, 3, 5, 0, 5, 0, 5, 2, 2, 1, 3, 2, 5, 5, 3, 2, 0, 1, 5, 1, 3},
      {1, 1, 1, 0, 2, 1, 1, 1, 1, 2, 1, 1, 2, 0, 1, 1, 1, 1, 0, 1, 1, 0, 1, 2});
  TFixtureRun run(kSubColumnsKeepOverlap, records);
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  EXPECT_EQ(CheckFixturePdf(run, {"GH"}, FixtureWords(records, true, false), FixtureFoot(130)), "") << run.Dump();
}

// One record under a title, a page header of three lines that stretches and is not printed on
// the first page: on page 2 the rows ran 18 pixels past the foot and over the page footer, the
// header measured at its designed 20 pixels.
TEST(RptPageFrameFixtures, AStretchedPageHeaderOffOnTheFirstPageIsMeasuredAsPrinted) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  const std::vector<TFixtureRecord> records = FixtureTable({"1"}, {3}, {1});
  TFixtureRun run(kStretchedHeaderNotFirst, records);
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  EXPECT_EQ(CheckFixturePdf(run, {"TT", "PH", "GH", "DH", "PF"}, FixtureWords(records, true, false, {"K"}),
                            FixtureFoot(130)),
            "")
      << run.Dump();
  EXPECT_EQ(CheckFixtureFooters(run, 130, 30), "") << run.Dump();
  // The header's three lines on every page but the first.
  for (int p = 1; p < run.Pages(); ++p)
    for (const std::string& line : {"PH" + std::to_string(p + 1), std::string("PHL1"), std::string("PHL2")}) {
      int n = 0;
      for (const TPdfWord& w : run.Find(line)) n += w.Page == p;
      EXPECT_EQ(n, 1) << line << " on page " << p + 1 << run.Dump();
    }
}

// A title that fills the first page but for a few pixels and a page header of five lines that
// stretches: the header went under the title 52 pixels past the foot, a line of it in the bottom
// margin and the next off the paper. The title's page holds the title alone; the header starts
// page 2, whole, the row under it.
TEST(RptPageFrameFixtures, APageHeaderUnderATitleThatFillsThePageStartsTheNext) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptfixtures");
  ASSERT_TRUE(folder.Made());
  const std::vector<TFixtureRecord> records = FixtureTable({"0"}, {0}, {0});
  TFixtureRun run(kTitlePageStretchedHeader, records);
  std::string errors;
  ASSERT_TRUE(run.Run(folder, errors)) << errors;
  EXPECT_EQ(CheckFixturePdf(run, {"PH"}, {"TT", "M1"}, FixtureFoot(210)), "") << run.Dump();
  EXPECT_EQ(run.Pages(), 2) << run.Dump();
  const TPdfWord row = run.One("M1");
  EXPECT_EQ(row.Page, 1) << run.Dump();
  for (const std::string& line : {std::string("PHL1"), std::string("PHL2"), std::string("PHL3"), std::string("PHL4")}) {
    const TPdfWord w = run.One(line);
    EXPECT_EQ(w.Page, row.Page) << line << run.Dump();
    EXPECT_LT(w.Y, row.Y) << line << run.Dump();
  }
}
