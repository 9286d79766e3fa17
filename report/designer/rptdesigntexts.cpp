// The designer's text table.
#include "report/designer/rptdesigntexts.h"

#include "report/core/rptres.h"

namespace {

// One entry per line; group heading lines and blank lines add nothing.
const char* const kDesignTextLines = R"TABLE(
======== TrptObjectInspector ========
2000=对象观察器
oiProp=属性
oiEvent=事件

======== TrptDataTreeForm ========
2100=数据树
2101=数据
2102=变量
2103=函数
2104=插入字段
2105=插入标题
dtNoData=没有数据库可以使用
dtData=数据
dtSysVar=系统变量
dtVar=变量
dtFunc=函数

======== TrptReportTreeForm ========
2200=报表树

======== TrptDesignerForm ========
2300=开启脚本文件
2301=保存脚本至文件
2302=运行脚本
2303=单步执行脚本
2304=停止脚本
2305=计算表达式
2306=语言:
2307=对齐
2308=左对齐
2309=水平居中对齐
2310=右对齐
2311=上对齐
2312=垂直居中对齐
2313=下对齐
2314=水平等间距
2315=垂直等间距
2316=在带区中水平居中
2317=在带区中垂直居中
2318=相同宽度
2319=相同高度
2320=文本
2321=样式
2322=字体名称
2323=字体大小
2324=粗体
2325=斜体
2326=下划线
2327=字体颜色
2328=高亮属性
2329=文本旋转
2330=左对齐
2331=居中对齐
2332=右对齐
2333=两端对齐
2334=顶端对齐
2335=垂直居中
2336=底端对齐
2337=边框
2338=上边框
2339=下边框
2340=左边框
2341=右边框
2342=全部边框
2343=无边框
2344=阴影
2345=背景颜色
2346=边框颜色
2347=边框样式
2348=边框宽度
2349=标准
2350=新建报表
2351=开启报表
2352=保存报表
2353=预览
2354=新增页面
2355=新增对话框
2356=删除页面
2357=页面设置
2358=变量
2359=剪切
2360=复制
2361=粘贴
2362=复制格式
2363=复原
2364=重做
2365=组合
2366=取消组合
2367=显示网格
2368=对齐网格
2369=Fit to Grid
2370=缩放
2371=额外工具
2372=选择工具
2373=手形工具
2374=缩放工具
2375=文本编辑工具
2376=复制格式工具
2377=插入带区
2378=文件(&F)
2379=编辑(&E)
2380=查找...
2381=查找下一个
2382=替换...
2383=报表(&R)
2384=数据...
2385=选项...
2386=样式...
2387=查看(&V)
2388=工具栏
2389=标准
2390=文本
2391=边框
2392=对齐调色板
2393=工具
2394=对象观察器
2395=数据树
2396=报表树
2397=标尺
2398=辅助线
2399=删除辅助线
2400=选项...
2401=帮助(&H)
2402=帮助内容...
2403=关于 ZozoDezidu...
2404=Tab 顺序...
2405=复原(&U)
2406=重做(&R)
2407=剪切(&T)
2408=复制(&C)
2409=粘贴(&P)
2410=组合
2411=取消组合
2412=删除
2413=删除页面
2414=全选(&A)
2415=编辑...
2416=移至前端
2417=移至后端
2418=新建...
2419=新建报表
2420=新增页面
2421=新增对话框
2422=开启...
2423=保存
2424=另存为...
2425=变量...
2426=页面设置...
2427=预览
2428=退出
2429=报表标题
2430=报表摘要
2431=页首
2432=页尾
2433=标头
2434=注脚
2435=主数据
2436=明细数据
2437=子明细数据
2438=数据 4 级
2439=数据 5 级
2440=数据 6 级
2441=群组首
2442=群组尾
2443=子带区
2444=栏首
2445=栏尾
2446=覆盖层
2447=垂直带区
2448=标头
2449=注脚
2450=主数据
2451=明细数据
2452=子明细数据
2453=群组首
2454=群组尾
2455=子带区
2456=0°
2457=45°
2458=90°
2459=180°
2460=270°
2461=字体
2462=粗体
2463=斜体
2464=下划线
2465=上标
2466=下标
2467=压缩
2468=加宽
2469=12 cpi
2470=15 cpi
2471=Report (*.rp3)|*.rp3
2472=Pascal 文件 (*.pas)|*.pas|C++ 文件 (*.cpp)|*.cpp|JavaScript 文件 (*.js)|*.js|Basic 文件 (*.vb)|*.vb|所有文件|*.*
2473=Pascal 文件 (*.pas)|*.pas|C++ 文件 (*.cpp)|*.cpp|JavaScript 文件 (*.js)|*.js|Basic 文件 (*.vb)|*.vb|所有文件|*.*
2474=连接...
dsCm=Centimeters
dsInch=Inches
dsPix=Pixels
dsChars=Characters
dsCode=Code
dsPage=Page
dsRepFilter=Report (*.rp3)|*.rp3
dsComprRepFilter=Compressed report (*.rp3)|*.rp3
dsSavePreviewChanges=保存变更至预览页面?
dsSaveChangesTo=保存修改至
dsCantLoad=无法载入文件
dsStyleFile=样式
dsCantFindProc=找不到主过程
dsClearScript=清除所有的脚本，你要继续吗?
dsNoStyle=没有样式
dsStyleSample=样式范例
dsTextNotFound=文本 '%s' 找不到
dsReplace=替换文本 '%s'?

======== TrptAboutForm ========
2600=关于 ZozoDezidu
2601=访问我们的网站以获得更多信息:
2602=销售:
2603=技术支持:

======== TrptPageEditorForm ========
2700=页面选项
2701=纸张
2702=页边距
2703=栏
2704=其他
2705=宽度
2706=高度
2707=尺寸
2708=方向
2709=左边
2710=上边
2711=右边
2712=下边
2713=栏数
2714=栏宽
2715=直向
2716=横向
2717=其他选项
2718=双面
2719=打印至前一页
2720=镜像页边距
2721=加大设计高度
2722=纸张来源
2723=第一页
2724=其他页
2725=格式

======== TrptReportDataForm ========
2800=选择报表数据集

======== TrptVarEditorForm ========
2900=编辑变量
2901=分类
2902=变量
2903=编辑
2904=删除
2905=列表
2906=载入
2907=保存
2908=表达式:
2909=Dictionary (*.fd3)|*.fd3
2910=Dictionary (*.fd3)|*.fd3
vaNoVar=(没有变量定义)
vaVar=变量
vaDupName=名称重复

======== TrptOptionsEditor ========
3000=设计器选项
3001=网格
3002=类型
3003=尺寸
3004=对话框表单:
3005=其他
3006=字体
3007=代码窗口
3008=备注编辑器
3009=对象字体
3010=工作区
3011=工具窗口
3012=背景颜色
3013=网格颜色
3014=名称
3015=大小
3016=颜色
3017=界面
3018=厘米:
3019=英寸:
3020=像素:
3021=显示网格
3022=对齐网格
3023=显示编辑器的快捷方式
3024=使用对象的字体设置
3025=工作区
3026=工具窗口
3027=LCD 网格颜色
3028=自由放置带区
3029=下拉字段列表
3030=显示开始画面
3031=恢复默认值
3032=显示带区标题

======== TrptDataBandEditorForm ========
3100=选择数据集
dbNotAssigned=[未指定]
dbSingleLine=单行

======== TrptGroupEditorForm ========
3200=群组
3201=中断于
3202=选项
3203=数据字段
3204=表达式
3205=保持群组在一起
3206=开始新页
3207=以大纲显示

======== TrptSysMemoEditorForm ========
3300=系统备注
3301=数据字段
3302=函数
3303=数据集
3304=数据字段
3305=函数
3306=表达式
3307=数据带
3308=仅计算可见带区
3309=文本
3310=累计计数
agAggregate=插入统计
vt1=[DATE]
vt2=[TIME]
vt3=[PAGE#]
vt4=[TOTALPAGES]
vt5=[PAGE#] / [TOTALPAGES]
vt6=[LINE#]

======== TrptOleEditorForm ========
3400=OLE 对象
3401=插入...
3402=编辑...
3403=关闭
olStretched=拉伸

======== TrptBarcodeEditorForm ========
3500=条形码编辑器
3501=代码
3502=条形码类型
3503=缩放:
3504=选项
3505=旋转
3506=计算校验码
3507=显示文本
3508=0°
3509=90°
3510=180°
3511=270°
bcCalcChecksum=计算校验码
bcShowText=显示文本

======== TrptAliasesEditorForm ========
3600=编辑别名
3601=按 Enter 键编辑项目
3602=数据集别名
3603=字段别名
3604=重置
3605=更新
alUserName=用户名称
alOriginal=原始名称

======== TrptParamsEditorForm ========
3700=参数编辑器
qpName=名称
qpDataType=数据类型
qpValue=值

======== TrptMDEditorForm ========
3800=主从字段
3801=明细字段
3802=主字段
3803=连接的字段
3804=添加
3805=清除

======== TrptMemoEditorForm ========
3900=备注
3901=插入表达式
3902=插入统计
3903=插入数据字段
3904=自动换行

======== TrptPictureEditorForm ========
4000=图片
4001=载入
4002=复制
4003=粘贴
4004=清除
piEmpty=(没有图片)

======== TrptChartEditorForm ========
4100=图表编辑器
4101=增加系列
4102=删除系列
4103=编辑图表
4104=带区来源
4105=固定数据
4106=数据带
4107=X 值
4108=Y 值
4109=标签
4110=其他
4111=显示前
4112=排序
4113=其他的标题
4114=系列
4115=数据
4116=图表
4117=标题
4118=图例
4119=坐标轴
4120=颜色
4121=网格
4122=值
4123=百分比
4124=标记
4125=类型
ch3D=三维
chAxis=显示坐标轴
chsoNone=无
chsoAscending=升序
chsoDescending=降序

======== TrptRichEditorForm ========
4200=RTF 编辑器
4201=开启文件
4202=保存文件
4203=复原
4204=字体
4205=插入表达式
4206=粗体
4207=斜体
4208=下划线
4209=左对齐
4210=居中对齐
4211=右对齐
4212=项目符号
4213=自动换行

======== TrptCrossEditorForm ========
4300=交叉表编辑器
4301=数据来源
4302=维度
4303=行
4304=栏
4305=单元格
4306=结构
4307=行标头
4308=栏标头
4309=行总计
4310=栏总计
4311=交换行与栏
4312=样式
4313=显示标题
4314=显示角落
4315=重复标头
4316=自动大小
4317=边框
4318=数据向下
4319=合并单元格
4320=空白单元格
4321=单元格文本
4322=行区域
4323=栏区域
4324=单元格区域
4325=小计
4326=函数
4327=排序
4328=可用字段
4329=最大宽度
4330=最小宽度
4331=加入
4332=移除
4333=清除
4334=行数
4335=栏数
4336=单元格数
4337=内容
4338=格式
4339=选项
crSubtotal=小计
crNone=无
crSum=总和
crMin=最小值
crMax=最大值
crAvg=平均值
crCount=计数
crAsc=升序
crDesc=降序
crFillMx=正在填充矩阵...
crBuildMx=正在建立矩阵...
crRepHdrs=重复标头
crBorder=边框
crDown=向下

======== TrptExprEditorForm ========
4400=表达式编辑器
4401=表达式:

======== TrptFormatEditorForm ========
4500=显示格式
4501=分类
4502=格式
4503=格式字符串:
4504=小数点:
fkText=文本(不格式化)
fkNumber=数字
fkDateTime=日期/时间
fkBoolean=布尔值
fkNumber1=1234.5;%g
fkNumber2=1234.50;%2.2f
fkNumber3=1,234.50;%2.2n
fkNumber4=$1,234.50;%2.2m
fkDateTime1=11.28.98;mm.dd.yy
fkDateTime2=28 nov 1998;dd mmm yyyy
fkDateTime3=28 November 1998;dd mmmm yyyy
fkDateTime4=02:14;hh:mm
fkDateTime5=02:14am;hh:mm am/pm
fkDateTime6=02:14:00;hh:mm:ss
fkDateTime7=02:14am, 28 November 1998;hh:mm am/pm, dd mmmm yyyy
fkBoolean1=0,1;0,1
fkBoolean2=否,是;否,是
fkBoolean3=_,x;_,x
fkBoolean4=False,True;False,True

======== TrptHighlightEditorForm ========
4600=高亮属性
4601=条件
4602=字体
4603=背景
4604=颜色...
4605=透明
4606=其他
4607=粗体
4608=斜体
4609=下划线
4610=颜色...

======== TrptReportEditorForm ========
4700=报表设置
4701=一般
4702=描述
4703=打印机
4704=份数
4705=逐份打印
4706=默认打印机
4707=一般属性
4708=密码
4709=双重处理
4710=空白时仍打印
4711=名称
4712=作者
4713=描述
4714=图片
4715=版本
4716=主版本
4717=次版本
4718=发行
4719=编译
4720=建立日期
4721=最后修改
4722=载入...
rePrnOnPort=于

======== TrptStringsEditorForm ========
4800=字符串列表

======== TrptSQLEditorForm ========
4900=SQL 编辑器
4901=参数

======== TrptPasswordForm ========
5000=密码
5001=输入密码:

======== TrptStyleEditorForm ========
5100=样式编辑器
5101=颜色...
5102=字体...
5103=边框...
5104=增加
5105=删除
5106=编辑
5107=载入
5108=保存

======== TrptFrameEditorForm ========
5200=编辑边框
5201=边框
5202=线条
5203=阴影
5204=上边框
5205=下边框
5206=左边框
5207=右边框
5208=全部边框
5209=无边框
5210=阴影
5211=阴影颜色
5212=阴影宽度
5213=边框颜色
5214=边框样式
5215=边框宽度

======== TrptNewItemForm ========
5300=新增项目
5301=项目
5302=模板

======== TrptTabOrderEditorForm ========
5400=Tab 顺序
5401=控件列表:
5402=上移
5403=下移

======== TrptEvaluateForm ========
5500=计算
5501=表达式
5502=结果

======== TrptStdWizardForm ========
5600=标准报表向导
5601=数据
5602=字段
5603=群组
5604=布局
5605=样式
5606=步骤 1. 选择要使用的表格(或查询)。
5607=步骤 2. 选择要显示的字段。
5608=步骤 3. 建立群组(非必要)。
5609=步骤 4. 定义页面方向和数据布局。
5610=步骤 5. 选择报表样式。
5611=加入 >
5612=全部加入 >>
5613=< 移除
5614=<< 全部移除
5615=加入 >
5616=< 移除
5617=已选取的字段:
5618=可用的字段:
5619=群组:
5620=方向
5621=布局
5622=直向
5623=横向
5624=表格式
5625=栏式
5626=将字段调整至页宽
5627=<< 上一步
5628=下一步 >>
5629=完成
5630=新增表格...
5631=新增查询...
wzStd=标准报表向导
wzDMP=点阵报表向导
wzStdEmpty=标准报表
wzDMPEmpty=点阵报表

======== TrptConnectionWizardForm ========
5700=新增连接
5701=连接
5702=表格
5703=查询
5704=选择数据库连接:
5705=新增
5706=选择表格:
5707=筛选记录:
5708=编辑查询:
5709=查询生成器...
5710=参数...
5711=确定
5712=取消
5713=名称
5714=数据库
ftAllFiles=所有文件
ftPictures=图片
ftDB=数据库
ftRichFile=RTF 文件
ftTextFile=文本文件
prNotAssigned=(未指定)
prInvProp=属性值无效
prDupl=名称重复
prPict=(图片)
mvExpr=允许表达式
mvStretch=拉伸
mvStretchToMax=拉伸至最大高度
mvShift=移位
mvShiftOver=重叠时移位
mvVisible=可见
mvPrintable=可打印
mvFont=字体...
mvFormat=显示格式...
mvClear=清除内容
mvAutoWidth=自动宽度
mvWWrap=自动换行
mvSuppress=隐藏重复值
mvHideZ=隐藏零值
mvHTML=允许 HTML 标签
lvDiagonal=对角线
pvAutoSize=自动大小
pvCenter=居中
pvAspect=保持比例
bvSplit=允许分割
bvKeepChild=保持子带区在一起
bvPrintChild=不可见时打印子带区
bvStartPage=开始新页
bvPrintIfEmpty=明细为空时仍打印
bvKeepDetail=保持明细在一起
bvKeepFooter=保持注脚在一起
bvReprint=在新页重印
bvOnFirst=在第一页打印
bvOnLast=在最后一页打印
bvKeepGroup=保持群组在一起
bvFooterAfterEach=每列后打印注脚
srParent=打印于父报表
obCatDraw=绘图
obCatOther=其他对象
obCatOtherControls=其他控件
obDiagLine=对角线
obRect=矩形
obRoundRect=圆角矩形
obEllipse=椭圆
obTrian=三角形
obDiamond=菱形
obLabel=标签控件
obEdit=编辑控件
obMemoC=备注控件
obButton=按钮控件
obChBoxC=复选框控件
obRButton=单选按钮控件
obLBox=列表框控件
obCBox=组合框控件
obDateEdit=日期编辑控件
obImageC=图像控件
obPanel=面板控件
obGrBox=群组框控件
obBBtn=位图按钮控件
obSBtn=快速按钮控件
obMEdit=掩码编辑控件
obChLB=复选列表框控件
obDBLookup=数据查找组合框
obBevel=斜面控件
obShape=形状控件
obText=文本对象
obSysText=系统文本
obLine=线条
obPicture=图片对象
obBand=带区
obDataBand=数据带
obSubRep=子报表对象
obDlgPage=对话框表单
obRepPage=报表页面
obReport=报表对象
obRich=RTF 对象
obOLE=OLE 对象
obChBox=复选框对象
obChart=图表对象
obBarC=条形码对象
obCross=交叉表对象
obDBCross=数据库交叉表对象
obGrad=渐变对象
obDMPText=点阵文本对象
obDMPLine=点阵线条对象
obDMPCmd=点阵命令对象
obBDEDB=BDE 数据库
obBDETb=BDE 表格
obBDEQ=BDE 查询
obBDEComps=BDE 组件
obIBXDB=IBX 数据库
obIBXTb=IBX 表格
obIBXQ=IBX 查询
obIBXComps=IBX 组件
obADODB=ADO 数据库
obADOTb=ADO 表格
obADOQ=ADO 查询
obADOComps=ADO 组件
obDBXDB=DBX 数据库
obDBXTb=DBX 表格
obDBXQ=DBX 查询
obDBXComps=DBX 组件
obFIBDB=FIB 数据库
obFIBTb=FIB 表格
obFIBQ=FIB 查询
obFIBComps=FIB 组件
ctString=字符串
ctDate=日期和时间
ctConv=转换
ctFormat=格式化
ctMath=数学
ctOther=其他
IntToStr=IntToStr(Value: Integer): String/将整数转换为字符串
FloatToStr=FloatToStr(Value: Extended): String/将浮点数转换为字符串
DateToStr=DateToStr(Value: DateTime): String/将日期转换为字符串
TimeToStr=TimeToStr(Value: DateTime): String/将时间转换为字符串
DateTimeToStr=DateTimeToStr(Value: DateTime): String/将日期时间转换为字符串
VarToStr=VarToStr(Value: Variant): String/将变体转换为字符串
StrToInt=StrToInt(s: String): Integer/将字符串转换为整数
StrToFloat=StrToFloat(s: String): Extended/将字符串转换为浮点数
StrToDate=StrToDate(s: String): DateTime/将字符串转换为日期
StrToTime=StrToTime(s: String): DateTime/将字符串转换为时间
StrToDateTime=StrToDateTime(s: String): DateTime/将字符串转换为日期时间
Format=Format(Fmt: String; Args: array): String/按格式字符串格式化参数
FormatFloat=FormatFloat(Fmt: String; Value: Extended): String/按格式字符串格式化浮点数
FormatDateTime=FormatDateTime(Fmt: String; Value: DateTime): String/按格式字符串格式化日期时间
FormatMaskText=FormatMaskText(EditMask: String; Value: String): String/按编辑掩码格式化字符串
EncodeDate=EncodeDate(Year, Month, Day: Integer): DateTime/由年、月、日组成日期
DecodeDate=DecodeDate(Date: DateTime; var Year, Month, Day: Integer)/将日期分解为年、月、日
EncodeTime=EncodeTime(Hour, Min, Sec, MSec: Integer): DateTime/由时、分、秒、毫秒组成时间
DecodeTime=DecodeTime(Time: DateTime; var Hour, Min, Sec, MSec: Integer)/将时间分解为时、分、秒、毫秒
Date=Date: DateTime/返回当前日期
Time=Time: DateTime/返回当前时间
Now=Now: DateTime/返回当前日期和时间
DayOfWeek=DayOfWeek(aDate: DateTime): Integer/返回星期几
IsLeapYear=IsLeapYear(Year: Word): Boolean/判断是否为闰年
DaysInMonth=DaysInMonth(nYear, nMonth: Integer): Integer/返回该月的天数
Length=Length(s: String): Integer/返回字符串的长度
Copy=Copy(s: String; Index, Count: Integer): String/返回字符串的一部分
Pos=Pos(substr, s: String): Integer/返回子字符串的位置
Delete=Delete(var s: String; Index, Count: Integer)/删除字符串的一部分
Insert=Insert(s: String; var s2: String; Index: Integer)/将字符串插入另一个字符串
Uppercase=Uppercase(s: String): String/将字符串转换为大写
Lowercase=Lowercase(s: String): String/将字符串转换为小写
Trim=Trim(s: String): String/去除字符串前后的空格
NameCase=NameCase(s: String): String/将每个单词的首字母转为大写
CompareText=CompareText(s, s1: String): Integer/不区分大小写比较两个字符串
Chr=Chr(i: Integer): Char/返回代码对应的字符
Ord=Ord(ch: Char): Integer/返回字符的代码
SetLength=SetLength(var S: String; L: Integer)/设置字符串的长度
Round=Round(d: Extended): Integer/四舍五入为整数
Trunc=Trunc(d: Extended): Integer/截去小数部分
Int=Int(e: Extended): Extended/返回整数部分
Frac=Frac(X: Extended): Extended/返回小数部分
Sqrt=Sqrt(e: Extended): Extended/返回平方根
Abs=Abs(e: Extended): Extended/返回绝对值
Sin=Sin(e: Extended): Extended/返回正弦值
Cos=Cos(e: Extended): Extended/返回余弦值
ArcTan=ArcTan(X: Extended): Extended/返回反正切值
Tan=Tan(X: Extended): Extended/返回正切值
Exp=Exp(X: Extended): Extended/返回指数值
Ln=Ln(X: Extended): Extended/返回自然对数
Pi=Pi: Extended/返回圆周率
Inc=Inc(var i: Integer; IncValue: Integer)/将变量增加
Dec=Dec(var i: Integer; DecValue: Integer)/将变量减少
RaiseException=RaiseException(Param: String)/引发异常
ShowMessage=ShowMessage(Msg: Variant)/显示信息框
Randomize=Randomize/初始化随机数生成器
Random=Random: Extended/返回随机数
ValidInt=ValidInt(cInt: String): Boolean/判断字符串是否为有效整数
ValidFloat=ValidFloat(cFlt: String): Boolean/判断字符串是否为有效浮点数
ValidDate=ValidDate(cDate: String): Boolean/判断字符串是否为有效日期
IIF=IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant/条件为真时返回第一个值，否则返回第二个值
Get=Get(Index: String): Variant/返回变量的值
Set=Set(Index: String; Value: Variant)/设置变量的值
InputBox=InputBox(ACaption, APrompt, ADefault: String): String/显示输入对话框
InputQuery=InputQuery(ACaption, APrompt: String; var Value: String): Boolean/显示输入对话框并返回是否确定
MessageDlg=MessageDlg(Msg: String; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; HelpCtx: Longint): Integer/显示信息对话框
CreateOleObject=CreateOleObject(ClassName: String): Variant/建立 OLE 对象
VarArrayCreate=VarArrayCreate(Bounds: Array; Typ: Integer): Variant/建立变体数组
VarType=VarType(V: Variant): Integer/返回变体的类型
DayOf=DayOf(Date: DateTime): Integer/返回日期中的日
MonthOf=MonthOf(Date: DateTime): Integer/返回日期中的月
YearOf=YearOf(Date: DateTime): Integer/返回日期中的年
wzDBConn=新增连接向导
wzDBTable=新增表格向导
wzDBQuery=新增查询向导

======== TrptConnEditorForm ========
5800=连接
5801=新增...
5802=删除
cpName=Name
cpConnStr=Connection string
ctAggregate=统计
Sum=SUM(<Expr>, <Band>, <Flags>)/计算数据带中表达式的总和
Avg=AVG(<Expr>, <Band>, <Flags>)/计算数据带中表达式的平均值
Min=MIN(<Expr>, <Band>, <Flags>)/计算数据带中表达式的最小值
Max=MAX(<Expr>, <Band>, <Flags>)/计算数据带中表达式的最大值
Count=COUNT(<Band>, <Flags>)/计算数据带中的行数
bvKeepHeader=保持标头在一起
)TABLE";

}  // namespace

// Returns the whole text table as one string with Windows line ends. Nothing is parsed here: group
// headings, blank lines, keys and values pass through in their order in the literal, and repeated
// keys are not looked for. Markers inside a value, such as the %s in dsReplace, the & in menu
// captions, the bars in file filters and the semicolon between sample and format in fkNumber2,
// also come out unchanged. To add or alter a text, edit the literal; this function needs no
// change.
const std::string& rptDesignerTextTable() {
  // The initializer runs on the first call only, and later calls find the finished string. The
  // language also makes other threads wait if they arrive while the first call is still building
  // it. Should the building throw, for instance for lack of memory, the variable counts as not
  // initialized and the next call tries again. Wrapping the loop in a lambda that is called on the
  // spot lets the result be const although it is put together step by step.
  static const std::string table = [] {
    // The + 1 relies on the opening delimiter being followed directly by a line break. If the
    // first heading were moved up onto the delimiter's line, its first character would be lost
    // instead. The constructor measures the literal up to its terminating zero, so a zero byte
    // inside the table would cut off everything after it. This copy lives only while the
    // initializer runs.
    std::string src(kDesignTextLines + 1);  // the line break after the opening delimiter
    // The result is built in a second string rather than by inserting into src, because each
    // insertion would shift the whole remaining text by one byte and would disturb the loop that
    // is reading it.
    std::string out;
    // Each line break grows from one byte to two, so the result is longer than src by exactly the
    // number of line breaks. The table has fewer than 1024 of them, so the space reserved here
    // holds the complete result and the appends below need not move the buffer. This is a matter
    // of speed only: with more lines than that the string would grow by itself and the text would
    // be the same.
    out.reserve(src.size() + 1024);
    // The loop works on bytes, not characters, which is enough even for the Chinese values. In
    // UTF-8 every byte of a multi-byte character is 0x80 or higher, so none of them can be taken
    // for a line feed, and such a character is copied across whole.
    for (char c : src) {
      // Turns each bare line feed into carriage return plus line feed. For example, the 9 bytes of
      // "a=1", line feed, "b=2", line feed and a blank line's line feed become 12. There is no
      // check for a carriage return that is already there, so one placed before a line feed in the
      // literal would come out doubled. The literal closes on a line of its own, so the last
      // entry, bvKeepHeader, ends with a line break like the others.
      if (c == '\n')
        out += "\r\n";
      else
        out += c;
    }
    // Returning the local string by name lets it be moved or built in place, so the text is not
    // copied once more on its way into the static variable.
    return out;
  }();
  // The caller gets a reference to the one shared string and does not own it. It stays valid until
  // static objects are destroyed at program end, so code that runs during that shutdown must not
  // depend on it. Storing the result in a plain std::string variable makes a full copy of the
  // table; binding it to a const reference does not.
  return table;
}

// Hands the designer's texts to the global resources once per process. Any number of callers may
// ask for this without coordinating: the first call does the work and the later ones return
// without touching the resources. It follows that a repeated call is no way to reload the texts,
// for example after something else has changed the global resources.
void rptInstallDesignerTexts() {
  // Counts the calls made so far. Being static inside the function, it starts at zero before the
  // first call, keeps its value between calls and cannot be reset from elsewhere, so the texts are
  // not loaded again for as long as the process runs.
  static int started = 0;
  // The postfix form matters, because the test sees the value from before the increment. The first
  // call compares 0, goes on and leaves 1; the second compares 1 and returns, leaving 2. With the
  // prefix form even the first call would return and no text would be loaded. Since the count goes
  // up before the load starts, a call made from within the load would also return at once instead
  // of starting a second one.
  if (started++ > 0) return;
  // Asking for the table here also builds it, unless someone has already called
  // rptDesignerTextTable. All groups go over in a single string, so numbered captions such as
  // 2000, short names such as oiProp and script function entries such as IntToStr are handed to
  // the same set of resources. The group headings do not become part of a key, so a new key has to
  // be distinct across the whole table and not just within its group.
  rptGlobalResources()->AddStrings(rptDesignerTextTable());
}
