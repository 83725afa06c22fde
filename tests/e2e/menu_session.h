// SPDX-License-Identifier: MIT
// What the end-to-end tests of the menu share: how the menu is started in a
// folder, and the texts and states they wait for.
#pragma once

#include <string>
#include <string_view>

#include "e2e/harness.h"

namespace picktune::e2e {

// The page question as it stands on row 6, with "? " after the prompt.
inline constexpr std::string_view kQuestion =
    "WHICH PAGE TO VIEW??? 1, 2, or (Return to quit)...? ";

// The built picktune in `folder`, with the interpreter it ships and no printer.
inline SessionOptions menu_in(const ScratchDir& folder, std::string term = "xterm-256color") {
  SessionOptions options;
  options.argv = {build_path("picktune")};
  options.term = std::move(term);
  options.working_dir = folder.path();
  options.unset_env = {"COMSPEC", "PICKTUNE_PRINTER"};
  return options;
}

}  // namespace picktune::e2e
