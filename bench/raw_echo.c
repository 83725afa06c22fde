/* SPDX-License-Identifier: MIT */
/* The baseline of the key echo: the least a program can do to echo a key.
   Standard input in raw mode, then each key read is written back at once
   (Backspace, 127, as "\b \b", which takes the character out again); q ends
   it, the terminal's modes given back. "raw" and a new line say that raw
   mode is on. Linked statically, as the menu is. */
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios saved;
  struct termios raw;
  if (tcgetattr(0, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  if (tcsetattr(0, TCSANOW, &raw) != 0) return 1;
  if (write(1, "raw\r\n", 5) != 5) return 1;
  for (;;) {
    char key;
    const ssize_t n = read(0, &key, 1);
    if (n <= 0 || key == 'q') break;
    if (key == 127) {
      if (write(1, "\b \b", 3) != 3) break;
    } else if (write(1, &key, 1) != 1) {
      break;
    }
  }
  tcsetattr(0, TCSANOW, &saved);
  return 0;
}
