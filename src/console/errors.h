// SPDX-License-Identifier: MIT
// The program's one failure convention: a service that fails raises a
// numbered error, and nothing resumes after it. RaiseError unwinds to the
// run-time supervisor, which prints the fatal report and ends the program;
// the unwinding is how "never returns" is carried out without leaving the
// terminal or any open file behind.
#pragma once

#include <cstdint>

namespace picktune {

// Numbers of the errors this program can meet.
enum class ErrorNumber : int {
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  SubscriptOutOfRange = 9,
  TypeMismatch = 13,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  FileAlreadyOpen = 55,
  DeviceIoError = 57,
  InputPastEndOfFile = 62,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// What travels from the failing service to the supervisor.
struct FatalError {
  int number = 0;
};

// Raises fatal error `number`; never returns to its caller.
[[noreturn]] inline void RaiseError(int number) { throw FatalError{number}; }
[[noreturn]] inline void RaiseError(ErrorNumber number) { RaiseError(static_cast<int>(number)); }

}  // namespace picktune
