// TIEDirectShow over the media graph: see iedshow.h.
#include "imaging/io/iedshow.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "imaging/core/iebitmap.h"
#include "imaging/io/iemediagraph.h"
#include "imaging/io/imageryio.h"
#include "platform/win/wingdi.h"
#include "platform/win/winuser.h"

// Plays a media file through a media graph held by one object and hands out its decoded frames, as
// bitmaps or drawn into a device context. Connect opens a new graph, hooks its callbacks and then
// stores it in FGraph; the playback, position and frame calls forward to that graph and do nothing
// or return an empty result while it is null. The callbacks post messages to the notify window
// instead of drawing, and RepaintVideo does the drawing later. Those messages can carry the
// object's address, so a locked set of existing objects lets the receiver test it with IsAlive
// first.
ORV_CLASS_IMPL(TIEDirectShow, TObject)

namespace {
// Every TIEDirectShow that exists.
std::mutex LiveLock;
// The set is built on first use, so it is ready even for an object constructed during static
// initialisation. Callers hold LiveLock while they use the reference.
std::set<const TIEDirectShow*>& Live() {
  static std::set<const TIEDirectShow*> live;
  return live;
}
}  // namespace

TIEDirectShow::TIEDirectShow() {
  std::lock_guard<std::mutex> lock(LiveLock);
  Live().insert(this);
}

TIEDirectShow::~TIEDirectShow() {
  {
    // The address leaves the set before the graph is stopped, so a message handled from here on
    // finds IsAlive false. The inner scope frees LiveLock before Disconnect runs.
    std::lock_guard<std::mutex> lock(LiveLock);
    Live().erase(this);
  }
  Disconnect();
}

// P is only compared as an address and never dereferenced, which is why a pointer to a freed
// object may be passed.
bool TIEDirectShow::IsAlive(const TIEDirectShow* P) {
  if (P == nullptr) return false;
  std::lock_guard<std::mutex> lock(LiveLock);
  return Live().count(P) != 0;
}

bool IEQueryV4L2Device(const std::string& Path, std::string& Name) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability cap{};
  const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
  ::close(fd);
  if (!ok) return false;
  // With V4L2_CAP_DEVICE_CAPS set, capabilities covers the whole physical device and device_caps
  // just this node, so a camera's non-capture nodes are told apart from its capture node.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE))) return false;
  const char* card = reinterpret_cast<const char*>(cap.card);
  // The length is bounded by the array, so a name that fills it without a terminating zero is not
  // read past its end.
  Name.assign(card, ::strnlen(card, sizeof(cap.card)));
  return true;
}

std::vector<std::string> IEListVideoCaptureDevices(const std::string& Dir, const TIEVideoDeviceQuery& Query) {
  std::vector<std::pair<long, std::string>> nodes;
  std::error_code ec;
  // With ec passed, a Dir that cannot be opened gives an empty list instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(Dir, ec)) {
    const std::string name = e.path().filename().string();
    // At least one and at most nine characters may follow "video". Nine digits reach 999999999,
    // which fits a 32-bit long, so std::stol below cannot overflow.
    if (name.size() <= 5 || name.compare(0, 5, "video") != 0 || name.size() > 14) continue;
    if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    nodes.emplace_back(std::stol(name.substr(5)), e.path().string());
  }
  // Sorting by the number puts video2 before video10, which sorting by path would not.
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> list;
  for (const auto& n : nodes) {
    std::string card;
    if (Query && Query(n.second, card)) list.push_back(card);
  }
  return list;
}

bool TIEDirectShow::Connect() {
  AcceptNextFrame = true;
  // The old graph goes before any check, so a failed Connect leaves the object unconnected rather
  // than on the previous file.
  Disconnect();
  FLastError.clear();
  VideoInputSources = IEListVideoCaptureDevices();
  if (!DVDInputPath.empty()) {
    FLastError = "No DVD drive is available";
    return false;
  }
  if (FileInput.empty()) {
    FLastError = "No input";
    return false;
  }
  auto graph = std::make_unique<TIEMediaGraph>();
  // The graph stays local until it is fully set up; when Open fails it is destroyed here and
  // FGraph remains null.
  if (!graph->Open(FileInput, FLastError)) return false;
  // The output's extension picks the container; any other writes nothing.
  const size_t dot = FileOutput.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : FileOutput.substr(dot);
  // "Clip.AVI" gives ".avi". The cast to unsigned char is needed because std::tolower is undefined
  // for negative values other than EOF.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".avi")
    graph->SetOutput(FileOutput, TIEMediaWriter::mwAVI);
  else if (ext == ".asf")
    graph->SetOutput(FileOutput, TIEMediaWriter::mwASF);
  // The graph's thread only reads the flag and the notify window and posts.
  FRenderer = RenderVideo;
  FRepaintPending = false;
  // The callback captures this copy, so it does not read the plain bool FRenderer, which the
  // owner's calls change.
  const bool render = FRenderer;
  graph->OnNewFrame = [this, render] {
    try {
      HWND w = FNotifyWindow.load();
      if (w && EnableSampleGrabber && AcceptNextFrame.load())
        PostMessage(w, FNewFrameMessage.load(), 0, reinterpret_cast<LPARAM>(this));
      // The renderer's window repaints the new frame; one request waits at a time.
      if (w && render && !FRepaintPending.exchange(true)) {
        if (!PostMessage(w, IEM_UPDATE, 0, 0)) FRepaintPending = false;
      }
    } catch (...) {
    }
  };
  graph->OnEvent = [this](long) {
    try {
      HWND w = FNotifyWindow.load();
      if (w) PostMessage(w, FEventMessage.load(), 0, reinterpret_cast<LPARAM>(this));
    } catch (...) {
    }
  };
  FGraph = std::move(graph);
  if (FRenderer) {
    HWND w = FNotifyWindow.load();
    if (w) InvalidateRect(w, nullptr, FALSE);
  }
  return true;
}

void TIEDirectShow::Disconnect() {
  if (!FGraph) return;
  FGraph->Stop();
  FGraph.reset();
  // The renderer's window no longer shows the video.
  if (FRenderer) {
    // FRenderer must still hold its old value here, so it is cleared only afterwards. IsWindow
    // covers a window destroyed before this object.
    HWND w = FNotifyWindow.load();
    if (w && IsWindow(w)) InvalidateRect(w, nullptr, FALSE);
  }
  FRenderer = false;
  FRendererRows.clear();
}

std::string TIEDirectShow::OutputError() const { return FGraph ? FGraph->OutputError() : std::string(); }

bool TIEDirectShow::IsConnected() const { return FGraph != nullptr; }

void TIEDirectShow::Run() {
  if (FGraph) FGraph->Run();
}

void TIEDirectShow::Pause() {
  if (FGraph) FGraph->Pause();
}

void TIEDirectShow::Stop() {
  if (FGraph) FGraph->Stop();
}

int TIEDirectShow::GetState() const { return FGraph ? static_cast<int>(FGraph->State()) : 0; }

void TIEDirectShow::SetTimeFormat(uint8_t Format) {
  // The chosen format outlives the graph: tfFrame set now still applies after the next Connect,
  // although GetTimeFormat reports tfNone in between.
  if (FGraph && (Format == tfFrame || Format == tfMediaTime)) FTimeFormat = Format;
}

uint8_t TIEDirectShow::GetTimeFormat() const { return FGraph ? FTimeFormat : static_cast<uint8_t>(tfNone); }

int64_t TIEDirectShow::GetDuration() const {
  if (!FGraph) return 0;
  return FTimeFormat == tfFrame ? FGraph->FrameCount() : FGraph->Duration();
}

int64_t TIEDirectShow::GetPosition() const {
  if (!FGraph) return 0;
  return FTimeFormat == tfFrame ? FGraph->CurrentFrame() : FGraph->CurrentTime();
}

// In media time the position is first mapped to a frame index, so the seek lands on a frame, not
// on the exact time. A position equal to the duration already counts as past the end.
bool TIEDirectShow::SetPosition(int64_t Position) {
  if (!FGraph || Position < 0) return false;
  bool ok;
  if (FTimeFormat == tfFrame)
    ok = FGraph->SeekFrame(Position);
  else
    ok = Position < FGraph->Duration() && FGraph->SeekFrame(FGraph->FrameAtTime(Position));
  if (ok) FLastError.clear();
  else if (FTimeFormat != tfFrame && Position >= FGraph->Duration()) FLastError = "The position is past the end of " + FileInput;
  else FLastError = FGraph->SeekError();
  // The renderer's window shows the frame sought.
  if (ok && FRenderer) {
    HWND w = FNotifyWindow.load();
    if (w) InvalidateRect(w, nullptr, FALSE);
  }
  return ok;
}

void TIEDirectShow::GetCurrentVideoFormat(int& Width, int& Height, std::string& Format) const {
  Width = Height = 0;
  Format.clear();
  if (!FGraph) return;
  Width = FGraph->Width();
  Height = FGraph->Height();
  // Through the sample grabber the frames arrive as 24-bit RGB.
  Format = EnableSampleGrabber ? "RGB24" : FGraph->FormatName();
}

int64_t TIEDirectShow::GetFrameDuration() const {
  if (!FGraph) return 0;
  if (FGraph->AvgTimePerFrame() > 0) return FGraph->AvgTimePerFrame();
  // Without an average, frames at 0 and 400000 give 400000, which is 25 frames per second. The
  // count is checked first so that frame 1 is not asked for when it does not exist.
  return FGraph->FrameCount() > 1 ? FGraph->FrameTime(1) - FGraph->FrameTime(0) : 0;
}

bool TIEDirectShow::GetSample(TIEBitmap* Bitmap) {
  if (!FGraph || !EnableSampleGrabber || !Bitmap) return false;
  const int w = FGraph->Width(), h = FGraph->Height();
  if (Bitmap->Location() == ieFile) Bitmap->SetLocation(ieMemory);
  // A bitmap that already has the right format and size keeps its memory, so repeated grabs do not
  // reallocate.
  if (Bitmap->PixelFormat() != ie24RGB || Bitmap->Width() != w || Bitmap->Height() != h)
    if (!Bitmap->Allocate(w, h, ie24RGB)) return false;
  return FGraph->CopyFrameRows([Bitmap](int Row) { return static_cast<uint8_t*>(Bitmap->GetScanline(Row)); });
}

void TIEDirectShow::SetNotifyWindow(HWND Window, UINT NewFrameMessage, UINT EventMessage) {
  FNewFrameMessage = NewFrameMessage;
  FEventMessage = EventMessage;
  // The window is stored last, so a graph thread that sees the new handle also sees the message
  // numbers meant for it.
  FNotifyWindow = Window;
}

void TIEDirectShow::SetVideoPosition(const RECT& Source, const RECT& Destination) {
  // Without a renderer the rectangles are dropped, not remembered, so this has to follow a Connect
  // made with RenderVideo set.
  if (!HasVideoRenderer()) return;
  FVideoSource = Source;
  FVideoDest = Destination;
}

void TIEDirectShow::GetNativeVideoSize(int& Width, int& Height) const {
  Width = Height = 0;
  if (!HasVideoRenderer()) return;
  Width = FGraph->Width();
  Height = FGraph->Height();
}

void TIEDirectShow::RepaintVideo(HWND, HDC DC) {
  // Cleared before the early returns and before the frame is copied: a frame arriving during the
  // drawing can then ask for another repaint, and a call that draws nothing does not block later
  // requests.
  FRepaintPending = false;
  if (!HasVideoRenderer() || DC == nullptr) return;
  const int w = FGraph->Width(), h = FGraph->Height();
  const int dw = FVideoDest.right - FVideoDest.left, dh = FVideoDest.bottom - FVideoDest.top;
  if (w <= 0 || h <= 0 || dw <= 0 || dh <= 0) return;
  // The source rectangle within the frame; an empty one means the whole frame.
  RECT s = FVideoSource;
  // Emptiness is tested before clipping, so an empty source means the whole frame, while one lying
  // wholly outside the frame becomes empty below and draws nothing.
  if (s.right <= s.left || s.bottom <= s.top) s = RECT{0, 0, w, h};
  s.left = std::max<LONG>(s.left, 0);
  s.top = std::max<LONG>(s.top, 0);
  s.right = std::min<LONG>(s.right, w);
  s.bottom = std::min<LONG>(s.bottom, h);
  if (s.right <= s.left || s.bottom <= s.top) return;
  // DIB rows are padded to a multiple of 4 bytes: a width of 638 needs 1914 bytes and gets a
  // stride of 1916.
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
  FRendererRows.resize(stride * static_cast<size_t>(h));
  uint8_t* base = FRendererRows.data();
  if (!FGraph->CopyFrameRows([base, stride](int Row) { return base + stride * static_cast<size_t>(Row); })) return;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = w;
  bmi.bmiHeader.biHeight = -h;  // top row first
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 24;
  bmi.bmiHeader.biCompression = BI_RGB;
  // The clipped source still fills the whole destination: in a 640-wide frame, a source from 600
  // to 700 is cut to 600 to 640 and those 40 columns are stretched over dw.
  StretchDIBits(DC, FVideoDest.left, FVideoDest.top, dw, dh, s.left, s.top, s.right - s.left, s.bottom - s.top, base,
                &bmi, DIB_RGB_COLORS, SRCCOPY);
}
