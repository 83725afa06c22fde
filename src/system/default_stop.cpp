// SPDX-License-Identifier: MIT
#include "system/default_stop.h"

#include <pthread.h>
#include <signal.h>

namespace picktune {

// Sets SIGTSTP's default action before unblocking it, and puts the mask back before the handler,
// so a caller that had it blocked does not run the handler in between.
void stop_with_default_action(int stop, bool (*called_off)()) {
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &deflt, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigset_t mask;
  ::pthread_sigmask(SIG_UNBLOCK, &tstp, &mask);
  // A SIGTSTP left pending has acted at the unblocking, before `called_off` is asked.
  if (called_off == nullptr || !called_off()) ::raise(stop);
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace picktune
