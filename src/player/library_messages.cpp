// SPDX-License-Identifier: MIT
#include "player/library_messages.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <fluidsynth.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "system/fd.h"

namespace picktune::player {
namespace {

// The messages kept. Never destroyed: the thread that drains standard error
// may still store one while the process ends.
std::mutex& log_mutex = *new std::mutex;
std::string& last_message = *new std::string;

void keep_synth_message(int level, const char* message, void*) {
  if (level > FLUID_WARN || message == nullptr) return;
  std::lock_guard lock(log_mutex);
  last_message = message;
}

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

// GLib's messages, among them those of the libraries fluidsynth loads
// soundfonts with (a file that is no soundfont makes them complain).
GLogWriterOutput keep_glib_message(GLogLevelFlags level, const GLogField* fields, gsize field_count,
                                   gpointer) {
  if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
    for (gsize i = 0; i < field_count; ++i) {
      if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0) {
        std::lock_guard lock(log_mutex);
        last_message = static_cast<const char*>(fields[i].value);
      }
    }
  }
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void capture_library_messages() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) {
      fluid_set_log_function(level, keep_synth_message, nullptr);
    }
    snd_lib_error_set_handler(ignore_alsa_message);
    g_log_set_writer_func(keep_glib_message, nullptr, nullptr);
  });
}

std::string last_synth_message() {
  std::lock_guard lock(log_mutex);
  return last_message;
}

int capture_standard_error() {
  Fd saved(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!saved) return -1;
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  Fd read_end(pipe_fds[0]);
  const Fd write_end(pipe_fds[1]);
  ::dup2(write_end.get(), STDERR_FILENO);
  // Drains the pipe for as long as the player runs; the last line is kept.
  std::thread([fd = std::move(read_end)] {
    std::string pending;
    char buffer[1024];
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        if (end > 0) {
          std::lock_guard lock(log_mutex);
          last_message = pending.substr(0, end);
        }
        pending.erase(0, end + 1);
      }
      if (pending.size() > 4096) pending.clear();
    }
  }).detach();
  return saved.release();
}

}  // namespace picktune::player
