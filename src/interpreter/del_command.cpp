// DEL: deletes one file of the current directory, named as DOS names it.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "dosnames/cp437_text.h"
#include "dosnames/short_names.h"
#include "interpreter/builtins.h"

namespace picktune {

int run_del(const BuiltinArguments& args, CommandOutput& out) {
  if (!args.switches.empty()) {
    out.line("Invalid switch - " + utf8_to_cp437_display(args.switches.front()));
    return 1;
  }
  if (args.words.empty()) {
    out.line("Required parameter missing");
    return 1;
  }
  if (args.words.size() > 1) {
    out.line("Too many parameters - " + utf8_to_cp437_display(args.words[1]));
    return 1;
  }
  const std::optional<std::string> name = resolve_dos_name(".", args.words.front());
  if (!name) {
    out.line("File not found");
    return 1;
  }
  struct stat info {};
  if (lstat(name->c_str(), &info) != 0) {
    out.line("File not found");
    return 1;
  }
  if (S_ISDIR(info.st_mode) || unlink(name->c_str()) != 0) {
    out.line("Access denied");
    return 1;
  }
  return 0;
}

}  // namespace picktune
