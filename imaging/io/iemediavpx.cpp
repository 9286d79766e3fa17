// The key frames of VP8, VP9 and AV1 streams as the media graph reads them while indexing (see
// iemediavpx.h).
#include "imaging/io/iemediavpx.h"

#include <memory>

namespace iemedia {

std::unique_ptr<TKeyHeaders> VpxKeys(TKeyCoding) { return nullptr; }

}  // namespace iemedia
