// The form skin engine's skin archive (".ssk"): the bytes as an archive file, loaded by the skin
// reader without a password and with the password "fuzz" (so encrypted entries are reached),
// then cut into the scroll-bar, progress-bar and tab pieces every skinned window draws with.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "fuzz/fuzz_common.h"
#include "skins/swskinfile.h"
#include "skins/swskinres.h"

namespace {

void LoadAndCut(const std::string& Path, const std::string& Password) {
  try {
    TswSkinReader reader;
    reader.Load(Path, Password);
    if (!reader.Loaded()) return;
    for (int i = 0; i < SkinKeyCount; ++i) {
      (void)reader.GetBitmap(i);
      (void)reader.GetColor(i);
      (void)reader.GetInteger(i);
      (void)reader.GetBool(i);
    }
    TswSkinScrollBtnRes scroll;
    scroll.SetReader(&reader);
    TswSkinProgressBarRes progress;
    progress.SetReader(&reader);
    TswSkinTabRes tabs;
    tabs.SetReader(&reader);
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  const std::string path = orvfuzz::WriteScratchFile("skin.ssk", Data, Size);
  LoadAndCut(path, "");
  LoadAndCut(path, "fuzz");
  try {
    (void)SkinArchiveExtract(path, "SKINDATA.SK2", orvfuzz::ScratchFolder() + "/skindata.sk2", "fuzz");
  } catch (const std::exception&) {
  }
  return 0;
}
