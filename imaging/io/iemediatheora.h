// The key frames of Theora as the media graph reads them while indexing (see iemediaintra.h): each
// data packet's frame header read, and the parts of its frame before the coefficients' tokens
// walked (the coded flags of super blocks and blocks, the macro blocks' modes and motion vectors,
// the blocks' quantiser indices), with the tables the stream's headers (its extra data) give.
// Its decoder refuses a packet (no frame out: the frames after it in a reading from the first
// packet are one on) that is empty, a header packet, or one whose runs of flags run past their
// count or whose bits run out before the choice of the AC tables that follows its DC tokens (all
// found by decoding packets changed every way); a header packet that names the stream's setup or
// identity (0x80, 0x82) makes it take the stream anew, refusing every packet after where it does
// not read. A packet whose tokens run out of bits
// or run past a block's last coefficient it decodes without a word, the blocks it did not reach
// left as the memory it reuses held; so the tokens of each packet a decoder started at a key frame
// is sent are walked too (DecodesWhole). An intra frame's picture is its own packet's and the
// headers' alone: a decoder started there gives the pictures a reading from the first packet
// gives. Streams of version 3.2.0 its decoder reads as those of 3.2.1 (the same frames, damaged
// or not, of every chroma format); those of a version before 3.2 it reads otherwise (one
// quantiser index a frame, an intra frame's coding type and two bits it passes over after it, an
// identification header of fewer fields), which no encoder at hand writes: they are not read
// here. Internal to the media graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// What a Theora stream's headers say that its frames' structure depends on: the frame's size in
// macro blocks, its chroma format, the blocks of each super block in coded order, and the 80
// Huffman tables of the coefficients' tokens. Read false where the headers do not read (or are not
// of the version read here, 3.2).
struct TTheoraStream {
  bool Read = false;
  int MbWidth = 0, MbHeight = 0;
  int Format = 0;  // 0 4:2:0, 2 4:2:2, 3 4:4:4
  // Per super block in coded order (the luma plane's, then each chroma plane's): its blocks, and
  // for a luma super block its macro blocks (each four blocks, in coded order).
  std::vector<uint8_t> SuperBlocks;
  std::vector<uint8_t> MacroBlocks;
  int LumaSuperBlocks = 0;
  int LumaBlocks = 0, Blocks = 0;
  // Each Huffman table as a tree, its root the first node: per node the next node of a 0 and a 1
  // bit (a leaf -1 - token); a table of one token has no node. And its codes of up to eight bits
  // by their first eight bits: 0x8000 | length << 8 | token (0 for a longer code).
  struct TNode {
    int16_t Next[2] = {0, 0};
  };
  std::vector<TNode> Trees[80];
  uint16_t Fast[80][256] = {};
};

// The stream of the extra data Extra (the three headers, each after its 16-bit length, as the Ogg
// demuxer gives them, or Xiph-laced, as Matroska keeps them); Read false where it does not read.
TTheoraStream TheoraStream(const uint8_t* Extra, size_t ExtraSize);

// What a Theora packet says of its frame.
struct TTheoraFrame {
  bool Header = false;       // a header packet (its first bit set)
  int HeaderType = -1;       // its first byte
  bool Intra = false;
  // Its frame header, everything before its tokens and its DC tokens read within the packet, no
  // run past its count: its decoder decodes the frame.
  bool Whole = false;
  // With Tokens: the tokens of every coded block walk within the packet, none past a block's last
  // coefficient (the decoder reaches every block). TokensEnd the bit after the last token.
  bool TokensWalk = false;
  size_t TokensEnd = 0;
};
// The frame of the data packet Data (Size bytes) of Stream; with Tokens its tokens walked too.
TTheoraFrame TheoraFrame(const TTheoraStream& Stream, const uint8_t* Data, size_t Size, bool Tokens);

// The reader of a Theora stream whose extra data is Extra; nil where its headers do not read.
std::unique_ptr<TKeyHeaders> TheoraKeys(const uint8_t* Extra, size_t ExtraSize);

}  // namespace iemedia
