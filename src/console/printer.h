// SPDX-License-Identifier: MIT
// The standard printer, for the print echo.
#pragma once

#include <cstdint>

namespace picktune {

enum class PrinterFailure { None, NoPrinter, WriteRefused };

class Printer {
 public:
  virtual ~Printer() = default;
  // Writes one byte to the printer.
  virtual PrinterFailure write(std::uint8_t byte) = 0;
};

}  // namespace picktune
