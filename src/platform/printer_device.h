// SPDX-License-Identifier: MIT
// The standard printer on Linux: the file, device or spooler command named by
// PICKTUNE_PRINTER (a value starting with "|" is a command that reads the
// echo on its standard input), else the system's lp spooler when installed.
#pragma once

#include <string>

#include "console/printer.h"
#include "system/fd.h"

namespace picktune {

class PrinterDevice : public Printer {
 public:
  // `setting` is the value of PICKTUNE_PRINTER ("" when unset).
  explicit PrinterDevice(std::string setting);
  ~PrinterDevice() override;
  PrinterDevice(const PrinterDevice&) = delete;
  PrinterDevice& operator=(const PrinterDevice&) = delete;

  // Opens the printer at the first write; NoPrinter when there is none,
  // WriteRefused when the system refuses the write.
  PrinterFailure write(std::uint8_t byte) override;

 private:
  bool open();

  std::string setting_;
  Fd fd_;
  int child_pid_ = -1;
  bool tried_ = false;
};

}  // namespace picktune
