// Streams and text encodings (see iestreams.h).
#include "imaging/core/iestreams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

// Moves bytes between files, memory and encoded text. The buffered reader keeps a window of its
// source and reloads it at its own absolute position, so reading and seeking both come down to
// Refill. Opening by name goes through descriptor functions that report failure by -1 and errno,
// which TIEWideFileStream turns into exceptions; IEOpenFileForReading then chooses between that
// stream and a copy in memory. The encoders work in small groups and finish with padding or an end
// mark.
ORV_CLASS_IMPL(TNulStream, TStream)
ORV_CLASS_IMPL(TIEMemStream, TCustomMemoryStream)
ORV_CLASS_IMPL(TIEBufferedReadStream, TStream)
ORV_CLASS_IMPL(TIEWideFileStream, THandleStream)

// ---- TNulStream ----

int64_t TNulStream::Read(void*, int64_t Count) {
  // Claims the full Count but leaves the caller's buffer untouched. Reading past the end enlarges
  // the size just as writing does.
  FPosition += Count;
  FSize = std::max(FSize, FPosition);
  return Count;
}

int64_t TNulStream::Write(const void*, int64_t Count) {
  FPosition += Count;
  FSize = std::max(FSize, FPosition);
  return Count;
}

int64_t TNulStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning:
      FPosition = Offset;
      FSize = std::max(FSize, FPosition);
      break;
    case soCurrent:
      FPosition += Offset;
      FSize = std::max(FSize, FPosition);
      break;
    case soEnd:
      // Offset counts back from the end: with size 100, an Offset of 10 gives 90. This branch
      // leaves the size alone, while the other two raise it when they pass the end.
      FPosition = FSize - Offset;
      break;
  }
  return FPosition;
}

// ---- TIEMemStream ----

TIEMemStream::TIEMemStream(const void* Block, int64_t Size) { SetPointer(const_cast<void*>(Block), Size); }

// ---- TIEBufferedReadStream ----

TIEBufferedReadStream::TIEBufferedReadStream(TStream* Source, int BufferSize, bool Relative) : FSource(Source) {
  // Position, origin and size must be set before SetBufferSize, which already fills the buffer
  // from FPosition. The size is taken once, so bytes added to Source later are not seen.
  FPosition = Source->Position();
  FOrigin = Relative ? FPosition : 0;
  FSourceSize = Source->Size();
  SetBufferSize(BufferSize);
}

void TIEBufferedReadStream::SetBufferSize(int n) {
  // A buffer of at least one byte is needed for the loop in Read to advance. Changing the size in
  // mid-stream drops the buffered bytes and loads them again at FPosition, so the reading position
  // is kept.
  FBufferSize = std::max(n, 1);
  FBuffer.assign(FBufferSize, 0);
  Refill();
}

void TIEBufferedReadStream::Refill() {
  // Seeks each time to the reader's own absolute position, so other code may move Source between
  // refills without disturbing this stream.
  FSource->Seek(FPosition, soBeginning);
  const int64_t got = FSource->Read(FBuffer.data(), FBufferSize);
  (void)got;  // a shorter refill at the end of Source is expected; Read limits itself to SourceSize
  FBufferPos = 0;
  ++FRefills;
}

int64_t TIEBufferedReadStream::Read(void* Buffer, int64_t Count) {
  // Cuts the request to what Source still holds; at or past the end, or for a negative Count, the
  // result is below 1 and nothing is read. This also keeps old bytes behind a short refill from
  // being handed out.
  Count = std::min(Count, FSourceSize - FPosition);
  if (Count < 1) return 0;
  auto* dst = static_cast<uint8_t*>(Buffer);
  if (Count == 1) {
    // The refill waits until a byte is really wanted, so using up the buffer exactly at the end
    // costs no extra read.
    if (FBufferPos >= FBufferSize) Refill();
    *dst = FBuffer[FBufferPos++];
    ++FPosition;
    return 1;
  }
  int64_t total = 0;
  for (;;) {
    // With a buffer of 8 at index 6, a request for 12 is served as 2, 8 and 2 with two refills.
    // The chunk is 0 when the buffer was already used up. FPosition has to advance before Refill,
    // which loads from there.
    const int64_t chunk = std::min<int64_t>(Count, FBufferSize - FBufferPos);
    std::memcpy(dst, FBuffer.data() + FBufferPos, static_cast<size_t>(chunk));
    FBufferPos += static_cast<int>(chunk);
    FPosition += chunk;
    total += chunk;
    if (chunk == Count) return total;
    Refill();
    dst += chunk;
    Count -= chunk;
  }
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
  throw EIEException("TIEBufferedReadStream cannot write!");
}

int64_t TIEBufferedReadStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target = FPosition;
  switch (Origin) {
    case soBeginning: target = FOrigin + Offset; break;
    case soCurrent: target = FPosition + Offset; break;
    case soEnd: target = FSourceSize - Offset; break;
  }
  // Seeking to the current position keeps the buffer, so asking for the position is cheap. Any
  // other target reloads it, even one whose bytes are already buffered.
  if (target != FPosition) {
    FPosition = target;
    Refill();
  }
  return FPosition - FOrigin;
}

// ---- TIEWideFileStream ----

int IEWideFileCreate(const std::string& FileName) {
  return ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int IEWideFileOpen(const std::string& FileName, uint16_t Mode) {
  const int access = Mode & 3, share = (Mode & 0xF0) >> 4;
  // Refuses access value 3 and sharing values above 4 before any system call. Mode 0x20 passes as
  // read access with share 2 and takes no lock below.
  if (access > 2 || (Mode & 0xF0) > 0x40) return -1;
  const int flags = access == 0 ? O_RDONLY : (access == 1 ? O_WRONLY : O_RDWR);
  int fd = ::open(FileName.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return -1;
  // Sharing among the processes of this system: exclusive unless reading is shared.
  if (share <= 1 || share == 3) {
    // LOCK_NB makes a file locked elsewhere fail at once instead of waiting. flock is advisory: it
    // holds off only those who ask for the lock too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // close may overwrite errno, and the constructor builds its message from the reason the lock
      // failed.
      const int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
  }
  return fd;
}

namespace {
std::string ExpandName(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) return name;
  return std::string(cwd) + "/" + name;
}
}  // namespace

TIEWideFileStream::TIEWideFileStream(const std::string& FileName, uint16_t Mode) {
  // Cleared so that a mode refused without a system call is told apart: errno is then still 0 and
  // the message uses EINVAL.
  errno = 0;
  FHandle = Mode == 65535 ? IEWideFileCreate(FileName) : IEWideFileOpen(FileName, Mode);
  if (FHandle >= 0) return;
  const std::string reason = std::strerror(errno ? errno : EINVAL);
  if (Mode == 65535) throw EFCreateError("Cannot create file \"" + ExpandName(FileName) + "\". " + reason);
  throw EFOpenError("Cannot open file \"" + ExpandName(FileName) + "\". " + reason);
}

TIEWideFileStream::~TIEWideFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

namespace {

// A small file's bytes, read whole: a memory stream over a buffer of the file's size that is not
// cleared first (the read fills the bytes it holds), so a small file (an icon) costs no clearing
// of a buffer rounded up to whole pages.
class TIEWholeFileStream final : public TCustomMemoryStream {
public:
  // The size starts at 0 because the buffer is uninitialised; SetHeld makes bytes visible once
  // they have been read.
  explicit TIEWholeFileStream(size_t Room) : FBytes(new uint8_t[Room]) { SetPointer(FBytes.get(), 0); }
  uint8_t* Bytes() { return FBytes.get(); }
  void SetHeld(int64_t Count) { SetPointer(FBytes.get(), Count); }

private:
  std::unique_ptr<uint8_t[]> FBytes;
};

}  // namespace

std::unique_ptr<TStream> IEOpenFileForReading(const std::string& FileName, uint16_t Mode) {
  auto file = std::make_unique<TIEWideFileStream>(FileName, Mode);
  struct stat st;
  // Pipes, devices and files above the limit stay as the open stream, since their size is unknown
  // or too large to hold.
  if (::fstat(file->Handle(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kIEWholeReadBytes) return file;
  // one byte more tells a file that grew since fstat
  auto whole = std::make_unique<TIEWholeFileStream>(static_cast<size_t>(st.st_size) + 1);
  uint8_t* at = whole->Bytes();
  int64_t got = 0;
  // For a file of 1000 bytes the first read asks for 1001 and gets 1000, which ends the loop. An
  // interrupted read is repeated; a file that has shrunk ends it early with fewer bytes.
  while (got < st.st_size + 1) {
    const size_t want = static_cast<size_t>(st.st_size + 1 - got);
    const ssize_t n = ::read(file->Handle(), at + got, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
    // a regular file's read comes back short only at its end: with the bytes fstat gave, the
    // probe byte not there, it has not grown (no further call to be told so)
    if (static_cast<size_t>(n) < want && got >= st.st_size) break;
  }
  // The probe byte was filled, so the size from fstat is out of date. The position is put back to
  // the start because the reads above moved it.
  if (got > st.st_size) {  // it grew: read it as the file it now is
    file->Seek(0, soBeginning);
    return file;
  }
  whole->SetHeld(got);
  return whole;
}

// ---- strings and lines ----

void IEWriteStringToStream(TStream* Stream, const std::string& Text) {
  const uint32_t n = static_cast<uint32_t>(Text.size());
  // The length is written low byte first whatever the machine's byte order: 300 becomes 2C 01 00
  // 00. Lengths from 2^31 up would read back as negative and be refused by IEReadStringFromStream.
  const uint8_t len[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                          static_cast<uint8_t>(n >> 24)};
  Stream->WriteBuffer(len, 4);
  if (n) Stream->WriteBuffer(Text.data(), n);
}

bool IEReadStringFromStream(TStream* Stream, std::string& Text) {
  Text.clear();
  const int64_t start = Stream->Position();
  uint8_t len[4];
  if (Stream->Read(len, 4) != 4) {
    Stream->Seek(start, soBeginning);
    return false;
  }
  // The top byte is widened to unsigned before the shift, so a value of 128 or more does not
  // overflow int; it then shows up as a negative n.
  const int32_t n = static_cast<int32_t>(len[0] | (len[1] << 8) | (len[2] << 16) | (static_cast<uint32_t>(len[3]) << 24));
  const int64_t left = Stream->Size() - Stream->Position();
  if (n < 0 || n > left) {
    Stream->Seek(start, soBeginning);
    return false;
  }
  std::string s(static_cast<size_t>(n), '\0');
  if (n && Stream->Read(s.data(), n) != n) {
    Stream->Seek(start, soBeginning);
    return false;
  }
  // Text is assigned only after the full read succeeded, so each failure path leaves it empty.
  Text = std::move(s);
  return true;
}

void IEWriteLine(TStream* Stream, const std::string& Text) {
  if (!Text.empty()) Stream->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  Stream->WriteBuffer("\r\n", 2);
}

// ---- encodings ----

void IEBase64EncodeGroup(const uint8_t* Bytes, char* Output, int Count) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Missing bytes count as zero and are not read from Bytes. "Ma" is 0x4D6100, whose sextets 19,
  // 22 and 4 give "TWE", and the fourth place becomes "=".
  const uint32_t v = (uint32_t(Bytes[0]) << 16) | (uint32_t(Count > 1 ? Bytes[1] : 0) << 8) | (Count > 2 ? Bytes[2] : 0);
  Output[0] = alphabet[(v >> 18) & 63];
  Output[1] = alphabet[(v >> 12) & 63];
  Output[2] = Count < 2 ? '=' : alphabet[(v >> 6) & 63];
  Output[3] = Count < 3 ? '=' : alphabet[v & 63];
}

void IEStreamToBase64Text(TStream* Stream, TStream* Output, int LineLength) {
  // Rounds up to whole groups: 76 gives 19 groups, and 0 or less still gives one. The line break
  // is not counted.
  const int groupsPerLine = std::max(1, (LineLength + 3) / 4);
  std::string line;
  int groups = 0;
  uint8_t b[3];
  for (;;) {
    const int64_t n = Stream->Read(b, 3);
    if (n <= 0) break;
    char out[4];
    IEBase64EncodeGroup(b, out, static_cast<int>(n));
    line.append(out, 4);
    if (++groups >= groupsPerLine) {
      line += "\r\n";
      Output->WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
      line.clear();
      groups = 0;
    }
    // A short read is taken as the end of the data, so Stream must deliver full groups of three
    // until then.
    if (n < 3) break;
  }
  // Full lines have been written already, so an exact multiple gets no blank line and empty input
  // writes nothing.
  if (groups > 0) {
    line += "\r\n";
    Output->WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
  }
}

int IEASCII85Encode(const uint8_t*& Source, int Count, char*& Destination, int& GroupCharacters) {
  int written = 0, lineLen = 0;
  auto put = [&](char c) {
    *Destination++ = c;
    ++written;
  };
  while (Count > 0) {
    const int n = std::min(Count, 4);
    uint8_t g[4] = {0, 0, 0, 0};
    std::memcpy(g, Source, n);
    Source += n;
    Count -= n;
    const uint32_t v = (uint32_t(g[0]) << 24) | (uint32_t(g[1]) << 16) | (uint32_t(g[2]) << 8) | g[3];
    int chars;
    // Only a complete group of four zero bytes shrinks to 'z'; a shorter zero group is written as
    // '!' characters, so its length can be recovered.
    if (n == 4 && v == 0) {
      put('z');
      chars = 1;
    } else {
      char c[5];
      uint32_t t = v;
      // Digits come out lowest first, hence the backward fill: "Man " is 0x4D616E20 and gives
      // "9jqo^". A last group of n bytes keeps its first n + 1 digits.
      for (int i = 4; i >= 0; --i) {
        c[i] = static_cast<char>('!' + t % 85);
        t /= 85;
      }
      chars = n + 1;
      for (int i = 0; i < chars; ++i) put(c[i]);
    }
    // Added to the caller's value without a reset, so it can sum several calls; line breaks and
    // the end mark are left out.
    GroupCharacters += chars;
    lineLen += chars;
    // The break comes after the group that reaches 75, so a group is not split across lines.
    if (lineLen > 74) {
      put('\r');
      put('\n');
      lineLen = 0;
    }
  }
  put('~');
  put('>');
  put('\r');
  put('\n');
  return written;
}

int IERunLengthEncode(const uint8_t* Source, int Count, uint8_t* Destination) {
  int i = 0, out = 0;
  while (i < Count) {
    if (i + 1 < Count && Source[i + 1] == Source[i]) {
      int n = 2;
      while (i + n < Count && n < 128 && Source[i + n] == Source[i]) ++n;
      // Runs of 2 to 128 give codes 255 down to 129, and literals of 1 to 128 give 0 to 127, which
      // leaves 128 free as the end mark. AA AA AA 01 02 becomes 254 AA, 1 01 02, 128.
      Destination[out++] = static_cast<uint8_t>(257 - n);
      Destination[out++] = Source[i];
      i += n;
    } else {
      // Literal run: extends while each byte differs from the one before it (so it takes the
      // first byte of a following pair of equal bytes).
      int n = 1;
      while (i + n < Count && n < 128 && Source[i + n] != Source[i + n - 1]) ++n;
      Destination[out++] = static_cast<uint8_t>(n - 1);
      std::memcpy(Destination + out, Source + i, n);
      out += n;
      i += n;
    }
  }
  Destination[out++] = 128;
  return out;
}
