// SPDX-License-Identifier: MIT
/* A program that does nothing: the cheapest program a spawn can start, the
   baseline of the menu's start-up and its passes. Linked statically. */
int main(void) { return 0; }
