// Shared pieces of the file-writer tests: small record stores and write
// targets that fail even for root.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/capture_builder.h"
#include "support/files_and_programs.h"
#include "telemetry/records.h"

namespace kestrova::testing {

inline Bytes Body(std::size_t size, std::initializer_list<std::pair<int, Bytes>> fields) {
  Bytes body(size, 0);
  for (const auto& [position, bytes] : fields) Put(body, position, bytes);
  return body;
}

// A type-1 body with a spread of fields: big, negative, scaled, rounded.
inline Bytes MixedType1Body() {
  return Body(Type1BodyLen, {{19, {0x00, 0x01, 0x02}},        // ch 0 = 258
                             {22, {0xFF}},                    // ch 1 = 255
                             {23, {0xFF, 0xFF, 0xFF, 0xFF}},  // ch 2 = 2^32 - 1
                             {29, {0x39, 0x30, 0x00}},        // ch 5 = 0.12345
                             {32, {0xC7, 0xCF, 0xFF}},        // ch 6 = -0.12345
                             {49, {0x01, 0x04}},              // ch 12 = 102.5
                             {51, {0x9C, 0xFF}},              // ch 13 = -10
                             {57, {0x01, 0x04}},              // ch 16 = 10.25
                             {81, {0x03, 0x00}},              // ch 27 = 0.3
                             {87, {0x00, 0x80}}});            // ch 30 = -32768
}

}  // namespace kestrova::testing
