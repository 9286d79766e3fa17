// TImageryIO's video frames: media files and AVI files through TIEDirectShow, and the parameter
// set of live video.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ieview.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/imageryio.h"

namespace {




// A graph over FileName with its sample grabber, connected and paused; nil when it cannot play.
std::unique_ptr<TIEDirectShow> OpenGraph(const std::string& FileName) {
  auto graph = std::make_unique<TIEDirectShow>();
  graph->FileInput = FileName;
  graph->EnableSampleGrabber = true;
  if (!graph->Connect()) return nullptr;
  graph->Pause();
  return graph;
}

}  // namespace

TIEDirectShow* TImageryIO::GetDShowParams() {
  if (!FDShowParams) {
    FDShowParams = std::make_unique<TIEDirectShow>();
    UpdateDShowNotifyWindow();
  }
  return FDShowParams.get();
}

// The view's window when it has one (a view outside any window has none to post to).
void TImageryIO::UpdateDShowNotifyWindow() {
  if (FAttachedImagery == nullptr || !FDShowParams) return;
  HWND w = FAttachedImagery->HandleAllocated() ? FAttachedImagery->Handle() : nullptr;
  if (w != FDShowParams->NotifyWindow()) FDShowParams->SetNotifyWindow(w, IEM_DSHOWNEWFRAME, IEM_DSHOWEVENT);
}

// Seeks Graph to Position and copies that frame into the target with its parameters.
bool TImageryIO::LoadVideoFrame(TIEDirectShow* Graph, int64_t Position) {
  if (FIEBitmap == nullptr || !Graph->SetPosition(Position)) return false;
  if (!Graph->GetSample(FIEBitmap)) return false;
  Params->BitsPerSample = 8;
  Params->SamplesPerPixel = 3;
  Params->Width = Params->OriginalWidth = FIEBitmap->Width();
  Params->Height = Params->OriginalHeight = FIEBitmap->Height();
  Params->SetDpiX(IEDefaultDpiX);
  Params->SetDpiY(IEDefaultDpiY);
  Params->SetColorMap(nullptr, 0);
  return true;
}

int TImageryIO::OpenMediaFile(const std::string& FileName) {
  CloseMediaFile();
  Aborting = true;
  FMediaFile = OpenGraph(FileName);
  if (!FMediaFile) return 0;
  FMediaFile->SetTimeFormat(tfMediaTime);
  const int64_t d = FMediaFile->GetDuration();
  if (d == 0) return 0;
  FMediaFile->SetTimeFormat(tfFrame);
  int64_t f = FMediaFile->GetDuration();
  const int64_t t = FMediaFile->GetFrameDuration();
  if (FMediaFile->GetTimeFormat() != tfFrame || f == d) {
    // No frame format: positions stay in media time, one frame every t units.
    FMediaFile->SetTimeFormat(tfMediaTime);
    if (t == 0) {
      FMediaMultiplier = 1;
      f = d;
    } else {
      f = d / t;
      FMediaMultiplier = static_cast<int32_t>(t);
    }
  } else {
    FMediaMultiplier = 1;
  }
  FMediaRate = f > 0 ? static_cast<double>(d) / 10000000.0 / static_cast<double>(f) * 1000.0 : 0;
  Aborting = false;
  Params->SetImageCount(static_cast<int32_t>(f));  // every image count of the set together
  Params->FileType = 0;
  Params->FileName = FileName;
  int w = 0, h = 0;
  std::string name;
  FMediaFile->GetCurrentVideoFormat(w, h, name);
  Params->Width = Params->OriginalWidth = w;
  Params->Height = Params->OriginalHeight = h;
  return static_cast<int>(f);
}

void TImageryIO::LoadFromMediaFile(int Index) {
  if (!FMediaFile) {
    Aborting = true;
    return;
  }
  Aborting = false;
  Params->SetImageIndex(Index);
  // Positions past the last frame are refused by the graph: never the previous frame again.
  if (Index < 0 || Index >= Params->MEDIAFILE_FrameCount ||
      !LoadVideoFrame(FMediaFile.get(), static_cast<int64_t>(Index) * FMediaMultiplier)) {
    Aborting = true;
    return;
  }
  Params->MEDIAFILE_FrameDelayTime = static_cast<int32_t>(std::lround(FMediaRate));
  Update();
}

void TImageryIO::CloseMediaFile() { FMediaFile.reset(); }

int TImageryIO::OpenAVIFile(const std::string& FileName) {
  Aborting = false;
  CloseAVIFile();
  Params->SetImageCount(0);
  Params->FileName = FileName;
  Params->FileType = 0;
  FAVIFile = OpenGraph(FileName);
  if (!FAVIFile) {
    Aborting = true;
    return 0;
  }
  FAVIFile->SetTimeFormat(tfFrame);
  Params->SetImageCount(static_cast<int32_t>(FAVIFile->GetDuration()));
  Params->AVI_FrameDelayTime = 0;
  return Params->AVI_FrameCount;
}

void TImageryIO::LoadFromAVI(int Index) {
  Aborting = false;
  if (FIEBitmap == nullptr || !FAVIFile || Index < 0 || Index >= Params->AVI_FrameCount) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  if (!LoadVideoFrame(FAVIFile.get(), Index)) {
    Aborting = true;
    DoFinishWork();
    return;
  }
  Params->SetImageCount(static_cast<int32_t>(FAVIFile->GetDuration()));
  const int64_t t = FAVIFile->GetFrameDuration();
  Params->AVI_FrameDelayTime = t > 0 ? static_cast<int32_t>(t / 10000) : 0;
  Params->FileType = ioAVI;
  Update();
  DoFinishWork();
}

void TImageryIO::CloseAVIFile() { FAVIFile.reset(); }
