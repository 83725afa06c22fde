#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the Debian changelog from NEWS.md on standard output: one entry per
# released version ("## 1.2.3 (YYYY-MM-DD)"), newest first, with its
# paragraphs and items as the entry's items.
#   scripts/changelog.sh [NEWS.md]
set -eu
news=${1:-$(dirname "$0")/../NEWS.md}
maintainer="the picktune authors <picktune@example.org>"
awk -v maintainer="$maintainer" '
  function finish_item() {
    if (item != "") { print wrap(item); item = "" }
  }
  # The item as changelog lines of at most 78 columns: "  * " then "    ".
  function wrap(text,   words, n, i, line, out, lead) {
    n = split(text, words, " ")
    line = ""; out = ""; lead = "  * "
    for (i = 1; i <= n; i++) {
      if (line != "" && length(lead line " " words[i]) > 78) {
        out = out lead line "\n"; line = ""; lead = "    "
      }
      line = line == "" ? words[i] : line " " words[i]
    }
    return out lead line
  }
  function finish_entry() {
    finish_item()
    if (version != "") {
      print ""
      cmd = "date -u -R -d " date " 2>/dev/null || date -u -R"
      cmd | getline stamp; close(cmd)
      print " -- " maintainer "  " stamp
      version = ""
    }
  }
  /^## / {
    finish_entry()
    if (match($0, /^## [0-9][^ ]* \([0-9-]+\)$/)) {
      version = $2; date = substr($3, 2, length($3) - 2)
      if (entries++ > 0) print ""
      print "picktune (" version ") unstable; urgency=medium"
      print ""
    }
    next
  }
  version == "" { next }
  /^- / { finish_item(); item = substr($0, 3); next }
  /^[ \t]*$/ { finish_item(); next }
  { sub(/^[ \t]+/, ""); item = item == "" ? $0 : item " " $0 }
  END { finish_entry() }
' "$news"
