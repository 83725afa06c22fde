// SPDX-License-Identifier: MIT
// Where the text screen's cells are shown. The program flushes the model to
// the display whenever it waits: for a key, for a command, in the pause, at
// the end.
#pragma once

namespace picktune {

class TextScreen;

class Display {
 public:
  virtual ~Display() = default;
  // Makes the display show the screen model as it stands now (cells,
  // cursor, pending beeps).
  virtual void present(TextScreen& screen) = 0;
};

}  // namespace picktune
