// The random draws of the read-budget tables: declared sides from 2^10 to 2^31 pixels and coded
// data from 17 bytes to 1 MB, from a fixed seed, so the picture readers' table and the skins'
// table cover the same grid of sizes.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

namespace budgetdraw {

struct TBudgetDraw {
  std::mt19937 Rng;
  explicit TBudgetDraw(uint32_t Seed) : Rng(Seed) {}
  // A side of 2^10 to 2^31 pixels (held below 2^32 for 32-bit fields).
  uint32_t Side() {
    const int k = std::uniform_int_distribution<int>(10, 31)(Rng);
    return k == 31 ? 0x7FFFFFFFu : (1u << k) + std::uniform_int_distribution<uint32_t>(0, 7)(Rng);
  }
  // 17 bytes to 1 MB, spread evenly over the powers of two.
  uint32_t Data() {
    const double e = std::uniform_real_distribution<double>(std::log2(17.0), 20.0)(Rng);
    return static_cast<uint32_t>(std::exp2(e));
  }
  int Upto(int N) { return std::uniform_int_distribution<int>(1, N)(Rng); }
  bool Coin() { return std::uniform_int_distribution<int>(0, 1)(Rng) == 1; }
};

}  // namespace budgetdraw
