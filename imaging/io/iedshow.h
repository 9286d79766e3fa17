// TIEDirectShow: plays a media file through the media graph (iemediagraph.h) and takes its
// decoded frames as TIEBitmaps. The owner sets FileInput (and the sample grabber flag), calls
// Connect, then Run / Pause / SetPosition and GetSample; Disconnect (also by the destructor)
// releases the graph. With a notify window set, each frame a running graph shows posts the
// new-frame message (wParam 0, lParam this object) while AcceptNextFrame is true, and graph
// events (the end of the stream) post the event message with this object as lParam.
//
// With FileOutput ending in ".avi" (uncompressed 24-bit frames) or ".asf" (Windows Media Video 8
// frames), in any letter case, the frames a running graph shows are also written to that file,
// from the frame current at Run; Stop and Disconnect finish it. Other extensions write nothing.
//
// With RenderVideo set at Connect the graph has a video renderer: it draws the current frame into
// a device context at the video position (RepaintVideo, the source rectangle of the frame scaled
// to the destination), and asks the notify window to repaint (message 8024, at most one waiting)
// whenever a running graph shows a new frame. Without it the renderer calls do nothing.
//
// DVD graphs are not available: Connect with a DVD input path builds nothing. VideoInputSources
// lists the video capture devices the system has (IEListVideoCaptureDevices); none of them can be
// played.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/win/windef.h"

class TIEBitmap;
class TIEMediaGraph;

// Time formats of positions and durations.
enum : uint8_t {
  tfNone = 0,
  tfFrame = 1,
  tfSample = 2,
  tfField = 3,
  tfByte = 4,
  tfMediaTime = 5  // 100-nanosecond units
};

// Asks the device node Path whether it captures video; true with its name (the driver's card
// name) when it does.
using TIEVideoDeviceQuery = std::function<bool(const std::string& Path, std::string& Name)>;
// The query of a video device node (V4L2): false for anything that is not a capture device.
bool IEQueryV4L2Device(const std::string& Path, std::string& Name);
// The names of the video capture devices among the nodes "video<n>" of Dir, in the order of n.
std::vector<std::string> IEListVideoCaptureDevices(const std::string& Dir = "/dev",
                                                   const TIEVideoDeviceQuery& Query = IEQueryV4L2Device);

class TIEDirectShow : public TObject {
  ORV_CLASS(TIEDirectShow, TObject)
public:
  TIEDirectShow();
  ~TIEDirectShow() override;

  // True while P is a TIEDirectShow that exists (posted messages carry the object's address and
  // may arrive after it was freed).
  static bool IsAlive(const TIEDirectShow* P);

  std::string FileInput;
  std::string FileOutput;
  bool EnableSampleGrabber = false;
  bool RenderAudio = false;
  bool RenderVideo = false;
  std::u16string DVDInputPath;
  // The video capture devices of the system, refilled by every Connect.
  std::vector<std::string> VideoInputSources;
  // Frames of a running graph post the new-frame message only while this is true.
  std::atomic<bool> AcceptNextFrame{true};

  // Builds the graph over FileInput; true when connected. A file that cannot be played (not a
  // media file, no video, damaged before its first frame) leaves it unconnected, with the reason
  // in LastError.
  bool Connect();
  void Disconnect();
  bool IsConnected() const;
  const std::string& LastError() const { return FLastError; }
  // Why FileOutput could not be written (empty while it is fine).
  std::string OutputError() const;

  void Run();
  void Pause();
  void Stop();
  // 0 stopped, 1 paused, 2 running.
  int GetState() const;

  // Frame and media time are available; any other format leaves the current one.
  void SetTimeFormat(uint8_t Format);
  uint8_t GetTimeFormat() const;
  int64_t GetDuration() const;
  int64_t GetPosition() const;
  // Absolute seek in the current time format; the frame at that position becomes the current
  // sample. False (current frame unchanged) when the position is outside the file or its frame
  // does not decode within the graph's time bound, with the reason in LastError (cleared by a
  // seek that succeeds).
  bool SetPosition(int64_t Position);
  void GetCurrentVideoFormat(int& Width, int& Height, std::string& Format) const;
  // One frame's duration in 100-nanosecond units: the stream's average, else the distance of
  // the first two frames (0 for a single frame).
  int64_t GetFrameDuration() const;
  // Copies the current frame into Bitmap as ie24RGB of the video's size (kept when it already is).
  // False without a connected graph with the sample grabber.
  bool GetSample(TIEBitmap* Bitmap);

  void SetNotifyWindow(HWND Window, UINT NewFrameMessage, UINT EventMessage);
  HWND NotifyWindow() const { return FNotifyWindow; }
  UINT NewFrameMessage() const { return FNewFrameMessage; }
  UINT EventMessage() const { return FEventMessage; }

  // Video renderer services; without a renderer (RenderVideo off at Connect, or no graph) they do
  // nothing and the native size is 0 x 0.
  // Source is a rectangle of the frame (an empty one means the whole frame, and it is clipped to
  // the frame); Destination the rectangle of the window it is drawn to (empty: nothing is drawn).
  void SetVideoPosition(const RECT& Source, const RECT& Destination);
  void GetNativeVideoSize(int& Width, int& Height) const;
  // Draws the current frame into DC at the video position. Window is the window DC belongs to.
  void RepaintVideo(HWND Window, HDC DC);
  bool HasVideoRenderer() const { return FGraph != nullptr && FRenderer; }

private:
  std::unique_ptr<TIEMediaGraph> FGraph;
  uint8_t FTimeFormat = tfMediaTime;
  std::string FLastError;
  std::atomic<HWND> FNotifyWindow{nullptr};
  std::atomic<UINT> FNewFrameMessage{0}, FEventMessage{0};
  bool FRenderer = false;
  RECT FVideoSource{0, 0, 0, 0}, FVideoDest{0, 0, 0, 0};
  // A repaint request posted by the graph's thread and not yet served by RepaintVideo.
  std::atomic<bool> FRepaintPending{false};
  std::vector<uint8_t> FRendererRows;  // the frame as a top-down 24-bit DIB
};
