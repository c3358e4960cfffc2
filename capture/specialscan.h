// Where the KISS special bytes (FEND, FESC) lie in a block, as two
// bitmaps: bit i of word w is set when byte 64 * w + i is that byte. The AVX2
// and SSE2 versions give identical bitmaps; SpecialScan() picks the best one
// the processor offers, once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "capture/kissbytes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTROVA_X86 1
#endif

namespace kestrova {

// Fills fend[0 .. (n + 63) / 64) and fesc[...] for data[0 .. n); bits past n are 0.
using SpecialScanFn = void (*)(const std::uint8_t* data, std::size_t n, std::uint64_t* fend, std::uint64_t* fesc);

namespace scan_detail {
inline void Tail(const std::uint8_t* data, std::size_t n, std::uint64_t& fend, std::uint64_t& fesc) {
  fend = fesc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    fend |= std::uint64_t{data[i] == FEND} << i;
    fesc |= std::uint64_t{data[i] == FESC} << i;
  }
}
}  // namespace scan_detail

// Byte by byte: the reference every other version must match.
inline void ScanSpecialsPlain(const std::uint8_t* data, std::size_t n, std::uint64_t* fend, std::uint64_t* fesc) {
  for (std::size_t w = 0; w * 64 < n; ++w) {
    const std::size_t len = n - w * 64 < 64 ? n - w * 64 : 64;
    scan_detail::Tail(data + w * 64, len, fend[w], fesc[w]);
  }
}

#if defined(KESTROVA_X86)
inline void ScanSpecialsSse2(const std::uint8_t* data, std::size_t n, std::uint64_t* fend, std::uint64_t* fesc) {
  const __m128i cfend = _mm_set1_epi8(static_cast<char>(FEND));
  const __m128i cfesc = _mm_set1_epi8(static_cast<char>(FESC));
  std::size_t w = 0;
  for (; (w + 1) * 64 <= n; ++w) {
    std::uint64_t e = 0, s = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + w * 64 + 16 * static_cast<std::size_t>(k)));
      e |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cfend)))} << (16 * k);
      s |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cfesc)))} << (16 * k);
    }
    fend[w] = e;
    fesc[w] = s;
  }
  if (w * 64 < n) scan_detail::Tail(data + w * 64, n - w * 64, fend[w], fesc[w]);
}

__attribute__((target("avx2"))) inline void ScanSpecialsAvx2(const std::uint8_t* data, std::size_t n,
                                                             std::uint64_t* fend, std::uint64_t* fesc) {
  const __m256i cfend = _mm256_set1_epi8(static_cast<char>(FEND));
  const __m256i cfesc = _mm256_set1_epi8(static_cast<char>(FESC));
  std::size_t w = 0;
  for (; (w + 1) * 64 <= n; ++w) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + w * 64));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + w * 64 + 32));
    const std::uint32_t elo = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, cfend)));
    const std::uint32_t ehi = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, cfend)));
    const std::uint32_t slo = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, cfesc)));
    const std::uint32_t shi = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, cfesc)));
    fend[w] = std::uint64_t{elo} | std::uint64_t{ehi} << 32;
    fesc[w] = std::uint64_t{slo} | std::uint64_t{shi} << 32;
  }
  if (w * 64 < n) scan_detail::Tail(data + w * 64, n - w * 64, fend[w], fesc[w]);
}

inline bool HaveAvx2() { return __builtin_cpu_supports("avx2"); }
#endif

// The best scan this processor runs.
inline SpecialScanFn SpecialScan() {
#if defined(KESTROVA_X86)
  static const SpecialScanFn best = HaveAvx2() ? &ScanSpecialsAvx2 : &ScanSpecialsSse2;
  return best;
#else
  return &ScanSpecialsPlain;
#endif
}

}  // namespace kestrova
