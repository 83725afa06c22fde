/* SPDX-License-Identifier: MIT */
/* The least a listing of the current folder can do: its entries read with
   readdir, one fstatat a file, and a line a regular file in DIR's layout
   ("BASE     EXT          size mm-dd-yy hh:mmp long name", CR LF; the base
   and extension cut from the name as they are, no 8.3 aliases, no sort)
   written to FILE in large writes. A baseline of DIR.
     min_lister FILE */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static char buffer[1 << 20];
static size_t used = 0;

static int flush_to(int out) {
  if (used > 0 && write(out, buffer, used) != (ssize_t)used) return -1;
  used = 0;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  DIR* dir = opendir(".");
  if (dir == NULL) return 1;
  const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return 1;
  const int fd = dirfd(dir);
  const struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    struct stat st;
    if (fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    const char* name = entry->d_name;
    const char* dot = strrchr(name, '.');
    const int base_length = dot != NULL ? (int)(dot - name) : (int)strlen(name);
    struct tm local;
    localtime_r(&st.st_mtime, &local);
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    if (sizeof buffer - used < 512 && flush_to(out) != 0) return 1;
    const int n = snprintf(
        buffer + used, sizeof buffer - used,
        "%-8.*s %-3.3s %13lld %02d-%02d-%02d %2d:%02d%c %s\r\n", base_length < 8 ? base_length : 8,
        name, dot != NULL ? dot + 1 : "", (long long)st.st_size, local.tm_mon + 1, local.tm_mday,
        local.tm_year % 100, hour12, local.tm_min, local.tm_hour < 12 ? 'a' : 'p', name);
    if (n > 0) used += (size_t)n;
  }
  closedir(dir);
  if (flush_to(out) != 0) return 1;
  return close(out) == 0 ? 0 : 1;
}
